import { describe, expect, it } from 'vitest';
import { readAnalysis } from '../analysis';
import { analysisRecord } from '../test/fixtures';
import {
  buildPageIssueMap,
  canStep,
  issuePages,
  issuesOnlyTarget,
  nextIssuePage,
  parsePageText,
  stepTarget,
} from './pageNav';

function mapFor(inspection: Record<string, unknown>, validation: Record<string, unknown> = {}) {
  return buildPageIssueMap(
    readAnalysis(
      analysisRecord({
        inspection: { pageCount: 10, ...inspection },
        validation: { pageIssueCounts: {}, ...validation },
      }),
    ),
  );
}

describe('page issue map', () => {
  it.each([
    [
      'counts beyond the last page or not numeric add nothing',
      {},
      { pageIssueCounts: { '11': 2, abc: 3, '': 1, '4': 2, '5': 0 } },
      [[4, 2]],
    ],
    [
      'a figure without alt adds one',
      {
        figures: [
          { figureId: 'f', page: 3, hasAlt: false },
          { figureId: 'g', page: 3, hasAlt: true },
        ],
      },
      {},
      [[3, 1]],
    ],
    [
      'a layout table with 3 unscoped headers adds 4',
      { tables: [{ tableId: 't', page: 2, isRegular: false, missingHeaderScopeCount: 3 }] },
      {},
      [[2, 4]],
    ],
    [
      'form fields lacking tooltip or Form tag add one each',
      {
        formFields: [
          { fieldId: 'a', page: 1, hasTooltip: false, isTaggedInForm: true },
          { fieldId: 'b', page: 1, hasTooltip: true, isTaggedInForm: false },
          { fieldId: 'c', page: 1, hasTooltip: true, isTaggedInForm: true },
        ],
      },
      {},
      [[1, 2]],
    ],
    [
      'reading-order warnings add their number',
      { readingOrder: [{ nodeId: 'n', page: 6, warnings: ['a', 'b'] }] },
      {},
      [[6, 2]],
    ],
    [
      'a scanned page with issues keeps its count, one without counts 1',
      { scannedPages: [2, 7, 0, 12] },
      { pageIssueCounts: { '2': 5 } },
      [
        [2, 5],
        [7, 1],
      ],
    ],
  ])('%s', (_name, inspection, validation, expected) => {
    expect(
      [...mapFor(inspection as Record<string, unknown>, validation as Record<string, unknown>).entries()].sort(
        (a, b) => a[0] - b[0],
      ),
    ).toEqual(expected);
  });

  it('lists issue pages ascending', () => {
    const m = new Map([
      [5, 1],
      [2, 3],
    ]);
    expect(issuePages(m, 10)).toEqual([2, 5]);
  });
});

describe('stepping', () => {
  const shown = [2, 5, 8];
  it.each([
    [5, -1, 2],
    [5, 1, 8],
    [8, 1, null],
    [2, -1, null],
    [6, 1, 8],
    [6, -1, 5],
    [9, 1, 2], // wraps to the first when none lies above
    [1, -1, 8], // wraps to the last when none lies below
  ] as const)('from %i by %i goes to %s', (cur, d, target) => {
    expect(stepTarget([...shown], cur, d)).toBe(target);
  });

  it.each([
    [[2, 5, 8], 2, -1, false],
    [[2, 5, 8], 2, 1, true],
    [[2, 5, 8], 1, -1, false],
    [[2, 5, 8], 9, -1, true],
    [[], 1, 1, false],
  ] as const)('can step %j from %i by %i: %s', (list, cur, d, ok) => {
    expect(canStep([...list], cur, d)).toBe(ok);
  });

  it('next issue page and the issues-only target', () => {
    expect(nextIssuePage([2, 5], 5)).toBe(2);
    expect(nextIssuePage([2, 5], 3)).toBe(5);
    expect(nextIssuePage([], 3)).toBeNull();
    expect(issuesOnlyTarget([2, 5], 3)).toBe(5);
    expect(issuesOnlyTarget([2, 5], 6)).toBe(2);
    expect(issuesOnlyTarget([2, 5], 5)).toBeNull();
  });

  it.each([
    ['12', 12],
    ['0', 0],
    ['', null],
    ['1a', null],
    ['99999999999999999999', Number.MAX_SAFE_INTEGER],
    ['9'.repeat(400), Number.MAX_SAFE_INTEGER],
  ])('page text %j reads as %s', (t, n) => {
    expect(parsePageText(t)).toBe(n);
  });
});
