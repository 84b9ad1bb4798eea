import { describe, expect, it } from 'vitest';
import {
  batchCounts,
  checksCell,
  declaredPartSummary,
  effectivelyCompliant,
  effortFill,
  elapsedSeconds,
  filterRows,
  findingsCell,
  percentOf,
  type FindingsCell,
  progressPercent,
  progressStatusText,
  rowDeclaredPart,
  sortRows,
  staleProfile,
  tierLook,
  type BatchFilter,
  type BatchSort,
} from './batchLogic';
import type { BatchFileSummary } from '../protocol';
import { batchReport, batchRow } from './fixtures';

const names = (list: BatchFileSummary[]) => list.map((r) => r.relPath);
const pass = (name: string, effort = 0) =>
  batchRow(name, { compliant: true, failedChecks: 0, triageTier: 'pass', effortScore: effort });

describe('batch row facts', () => {
  it('tier labels, badges and bar colours; an unknown tier is a manual fix without a bar', () => {
    expect(
      ['pass', 'quick_win', 'needs_ocr', 'manual_review', 'incomplete', 'error', 'weird', 'constructor'].map((t) => {
        const l = tierLook(t);
        return [l.label, l.badge, l.bar];
      }),
    ).toEqual([
      ['Machine Pass', 'pass', '#16a34a'],
      ['Quick Win', 'accent', '#0ea5e9'],
      ['Needs OCR', 'warn', '#d97706'],
      ['Manual Fix', 'fail', '#dc2626'],
      ['Incomplete', 'warn', '#64748b'],
      ['Error', 'warn', '#64748b'],
      ['Manual Fix', 'fail', null],
      ['Manual Fix', 'fail', null],
    ]);
  });

  it.each([
    [7, 9, 78],
    [1, 8, 13],
    [1, 200, 1],
    [1, 201, 0],
    [0, 0, 0],
    [5, 0, 0],
  ])('%i of %i is %i percent, halves up', (part, whole, expected) => {
    expect(percentOf(part, whole)).toBe(expected);
  });

  it('progress: percent capped at 100, the status text per job and without an empty name', () => {
    expect(progressPercent({ job: 'autofix', current: 3, total: 7, fileName: '', cancelled: false })).toBe(43);
    expect(progressPercent({ job: 'scan', current: 9, total: 7, fileName: '', cancelled: false })).toBe(100);
    expect(progressPercent({ job: 'scan', current: 0, total: 0, fileName: '', cancelled: false })).toBe(0);
    expect(progressStatusText({ job: 'autofix', current: 3, total: 7, fileName: 'a.pdf', cancelled: false })).toBe(
      'Auto-Fixing 3/7 · a.pdf…',
    );
    expect(progressStatusText({ job: 'scan', current: 1, total: 2, fileName: '', cancelled: false })).toBe(
      'Scanning 1/2…',
    );
    expect(progressStatusText({ job: 'ocr', current: 2, total: 2, fileName: 'b.pdf', cancelled: false })).toBe(
      'Offline OCR 2/2 · b.pdf…',
    );
  });

  it('seconds with one decimal, effort bars, checks and findings cells', () => {
    expect(elapsedSeconds(12345)).toBe('12.3');
    expect(elapsedSeconds(0)).toBe('0.0');
    expect(effortFill(batchRow('a', { effortScore: 3 }))).toBe(8);
    expect(effortFill(pass('b'))).toBe(0);
    expect(effortFill(batchRow('c', { effortScore: 3, afterCompliant: true }))).toBe(3);

    expect(checksCell(batchRow('a', { failedChecks: 5, afterFailedChecks: 0 }))).toEqual({
      text: '5 → 0',
      changed: true,
    });
    expect(checksCell(batchRow('a', { failedChecks: 5, afterFailedChecks: 5 }))).toEqual({ text: '5', changed: false });
    expect(checksCell(batchRow('a', { failedChecks: 5 }))).toEqual({ text: '5', changed: false });

    expect(findingsCell(batchRow('a', { error: 'bad xref', topIssues: ['x'] }))).toEqual({
      kind: 'error',
      text: 'bad xref',
    });
    expect(
      findingsCell(batchRow('a', { afterCompliant: true, actionsApplied: ['[A] a', '[B] b', '[C] c', '[D] d'] })),
    ).toEqual({
      kind: 'fixed',
      text: 'Fixed: [A] a · [B] b · [C] c · Human review required',
    });
    expect(findingsCell(batchRow('a', { topIssues: ['one', 'two', 'three'], actionsApplied: ['[A] a'] }))).toEqual({
      kind: 'issues',
      text: 'one · two',
    });
    expect(findingsCell(pass('a'))).toEqual({ kind: 'none', text: '0 automated errors · Human review required' });
  });

  it('after a job a row tells what its copy has, and says so; a failing row never reads as 0 errors', () => {
    const copy = { describes: 'output', fixedOutputPath: '/out/a_PDFUA_Fixed.pdf' } as const;
    const cases: [string, Partial<BatchFileSummary>, FindingsCell][] = [
      [
        'issues left in the copy',
        { ...copy, afterCompliant: false, topIssues: ['[06-001] Title (1x)'] },
        { kind: 'issues', text: 'In the fixed copy: [06-001] Title (1x)' },
      ],
      [
        'a clean copy without actions',
        { ...copy, afterCompliant: true },
        { kind: 'none', text: '0 automated errors in the fixed copy · Human review required' },
      ],
      [
        'a copy whose check did not complete',
        {
          ...copy,
          afterCompliant: false,
          validationIncomplete: true,
          validationError: 'the copy could not be checked',
        },
        {
          kind: 'incomplete',
          text: 'Validation of the fixed copy did not complete: the copy could not be checked. Zero failures here are not a result.',
        },
      ],
      ['failing, no issue listed', { compliant: false }, { kind: 'issues', text: 'Failing checks not listed' }],
    ];
    for (const [name, over, cell] of cases) expect(findingsCell(batchRow('a', over)), name).toEqual(cell);
  });

  it('a validation that did not complete is never a pass, a clean count or "0 errors"', () => {
    const unread = { validationIncomplete: true, failedChecks: 0, triageTier: 'incomplete', effortScore: 100 };
    const cases = [
      ['loop, as scanned', batchRow('a', { ...unread, validationError: 'Page tree loop found' }), '?'],
      // A page from an older core says compliant: the mark still wins.
      ['claims a pass', batchRow('a', { ...unread, compliant: true }), '?'],
      [
        'its copy unread',
        batchRow('a', { ...unread, failedChecks: 4, afterCompliant: true, afterFailedChecks: 4 }),
        '4 → ?',
      ],
    ] as const;
    for (const [name, row, checks] of cases) {
      expect(effectivelyCompliant(row), name).toBe(false);
      expect(checksCell(row).text, name).toBe(checks);
      expect(findingsCell(row).kind, name).toBe('incomplete');
      expect(batchCounts(batchReport([row])).pass, name).toBe(0);
      expect(names(filterRows([row], 'compliant')), name).toEqual([]);
    }
    expect(findingsCell(cases[0][1]).text).toBe(
      'Validation did not complete: Page tree loop found. Zero failures here are not a result.',
    );
  });
});

describe('batch counts, filters and sorting', () => {
  const rows = [
    batchRow('b.pdf', { effortScore: 15 }),
    pass('z.pdf'),
    batchRow('scan-ok.pdf', { compliant: true, isLikelyScanned: true, triageTier: 'pass', effortScore: 0 }),
    batchRow('scan.pdf', { isLikelyScanned: true, triageTier: 'needs_ocr', effortScore: 50, failedChecks: 9 }),
    batchRow('err.pdf', {
      error: 'broken',
      hasStructTree: false,
      triageTier: 'error',
      effortScore: 100,
      failedChecks: 0,
    }),
    batchRow('a.pdf', { effortScore: 15, failedChecks: 5, afterFailedChecks: 1 }),
    pass('c.pdf'),
    batchRow('fixed.pdf', { effortScore: 20, afterCompliant: true, afterFailedChecks: 0 }),
    batchRow('hard.pdf', { triageTier: 'manual_review', effortScore: 60, failedChecks: 30 }),
  ];

  it('counts: the scanned chip counts only OCR-eligible rows while the filter lists every scanned or untagged row', () => {
    expect(batchCounts(batchReport(rows))).toEqual({ rows: 9, ocr: 1, quickWins: 2, needsFix: 5, pass: 4 });
    const filtered: Record<BatchFilter, string[]> = {
      all: names(rows),
      quick_win: ['b.pdf', 'a.pdf'],
      failing: ['b.pdf', 'scan.pdf', 'err.pdf', 'a.pdf', 'hard.pdf'],
      compliant: ['z.pdf', 'scan-ok.pdf', 'c.pdf', 'fixed.pdf'],
      scanned: ['scan-ok.pdf', 'scan.pdf', 'err.pdf'],
    };
    for (const [f, expected] of Object.entries(filtered))
      expect(names(filterRows(rows, f as BatchFilter)), f).toEqual(expected);
  });

  it('sorts stably by each key', () => {
    const sorted: Record<BatchSort, string[]> = {
      // Compliant rows last in name order; equal effort by name.
      quick_wins: ['a.pdf', 'b.pdf', 'scan.pdf', 'hard.pdf', 'err.pdf', 'c.pdf', 'fixed.pdf', 'scan-ok.pdf', 'z.pdf'],
      hardest: ['err.pdf', 'hard.pdf', 'scan.pdf', 'fixed.pdf', 'b.pdf', 'a.pdf', 'scan-ok.pdf', 'z.pdf', 'c.pdf'],
      // a.pdf sorts by its current checks (1), not the scan's 5.
      checks_desc: ['hard.pdf', 'scan.pdf', 'b.pdf', 'scan-ok.pdf', 'a.pdf', 'err.pdf', 'fixed.pdf', 'z.pdf', 'c.pdf'],
      name_asc: ['a.pdf', 'b.pdf', 'c.pdf', 'err.pdf', 'fixed.pdf', 'hard.pdf', 'scan-ok.pdf', 'scan.pdf', 'z.pdf'],
    };
    for (const [s, expected] of Object.entries(sorted))
      expect(names(sortRows(rows, s as BatchSort)), s).toEqual(expected);
    expect(names(rows)[0]).toBe('b.pdf');
  });
});

describe('profiles: the part a file declares and results from another profile', () => {
  const rows = [
    batchRow('ua2-a.pdf', { pdfUaPart: '2' }),
    batchRow('ua2-b.pdf', { pdfUaPart: ' 2 ' }),
    batchRow('ua1.pdf', { pdfUaPart: '1' }),
    batchRow('none.pdf', { pdfUaPart: '' }),
    batchRow('part3.pdf', { pdfUaPart: '3' }),
    batchRow('unread.pdf', { pdfUaPart: '2', error: 'Not a PDF' }),
  ];

  it('rows say which part they declare when it is not the report profile part; the summary offers that profile', () => {
    const cases: [string, string[], string | null, number][] = [
      ['ua1', ['ua2-a.pdf', 'ua2-b.pdf'], 'ua2', 2],
      ['ua2', ['ua1.pdf'], 'ua1', 1],
      // WCAG checks no PDF/UA part: nothing to compare.
      ['wcag22', [], null, 0],
      ['UA1', [], null, 0],
    ];
    for (const [flavour, declaring, to, files] of cases) {
      const report = batchReport(rows, { flavour });
      expect(names(rows.filter((r) => rowDeclaredPart(r, report))), flavour).toEqual(declaring);
      const summary = declaredPartSummary(report);
      expect(summary?.to.to ?? null, flavour).toBe(to);
      expect(summary?.files ?? 0, flavour).toBe(files);
    }
    expect(declaredPartSummary(batchReport(rows))?.to).toMatchObject({
      declared: '2',
      from: 'PDF/UA-1',
      label: 'Check Against PDF/UA-2',
    });
  });

  it('results from another profile than the selected one are stale', () => {
    expect(staleProfile(batchReport(rows, { flavour: 'ua1' }), 'ua1')).toBe(false);
    expect(staleProfile(batchReport(rows, { flavour: 'ua1' }), 'ua2')).toBe(true);
    expect(staleProfile(batchReport(rows, { flavour: 'wcag22' }), 'ua1')).toBe(true);
  });
});
