import { describe, expect, it } from 'vitest';
import { inspection, issue } from '../test/records';
import { bannerText, docFacts, filterCounts, issueRoutes, ocrButtonLabel, passesFilter } from './auditLogic';

describe('document class and OCR button', () => {
  it.each([
    // hasStructTree, isLikelyScanned, scannedPages, pageCount, class, needsOcr, button (rebuild off)
    [true, false, [], 3, 'scanned', false, 'Run Offline OCR & Auto-Tag'],
    [true, true, [], 3, 'scanned', true, 'Run Offline OCR & Auto-Tag'],
    [true, false, [2, 3], 3, 'mixed', true, 'OCR Scanned Pages (2)'],
    [true, false, [1, 2, 3], 3, 'scanned', true, 'Run Offline OCR & Auto-Tag'],
    [false, false, [], 3, 'untagged-digital', true, 'Run Native Vector Auto-Tag'],
    [false, false, [2], 3, 'hybrid', true, 'Vector Auto-Tag + OCR (1p)'],
    [false, true, [1, 2, 3], 3, 'scanned', true, 'Run Offline OCR & Auto-Tag'],
  ] as const)('struct %s scanned-flag %s pages %j of %i → %s', (tree, likely, pages, count, cls, needs, button) => {
    const f = docFacts(
      inspection({ hasStructTree: tree, isLikelyScanned: likely, scannedPages: [...pages], pageCount: count }),
      1,
    );
    expect(f.docClass).toBe(cls);
    expect(f.needsOcr).toBe(needs);
    expect(ocrButtonLabel(f.docClass, f.scanned, false)).toBe(button);
  });

  it('a mixed document rebuilding every page runs the full OCR', () => {
    expect(ocrButtonLabel('mixed', 2, true)).toBe('Run Offline OCR & Auto-Tag');
  });

  it('the scanned banner names no pages when none are listed', () => {
    expect(bannerText('scanned', []).heading).toBe('Scanned Image-Only PDF Detected (Pages: )');
    expect(bannerText('mixed', [2, 5]).heading).toBe('Mixed Tagged + Scanned PDF (Scanned Pages: 2, 5)');
  });

  it('counts untagged items in the document and on the current page', () => {
    const ins = inspection({
      untaggedTotalCount: 250,
      untaggedItems: [
        { untaggedId: 'u-p1-0', page: 1, kind: 'text', preview: 'x' },
        { untaggedId: 'u-p2-0', page: 2, kind: 'text', preview: 'y' },
        { untaggedId: 'u-p2-1', page: 2, kind: 'image', preview: 'z' },
      ],
    });
    expect(docFacts(ins, 2)).toMatchObject({ untaggedTotal: 250, untaggedOnPage: 2 });
    expect(docFacts(inspection({ untaggedItems: [{ untaggedId: 'u-p1-0', page: 1 }] }), 3).untaggedTotal).toBe(1);
  });
});

describe('issue filter', () => {
  it('counts each category and keeps unknown categories under All only', () => {
    const issues = [
      issue({ id: 'a', fixCategory: 'tier1_auto' }),
      issue({ id: 'b', fixCategory: 'tier2_visual' }),
      issue({ id: 'c', fixCategory: 'tier2_visual' }),
      issue({ id: 'd', fixCategory: 'something_else' }),
    ];
    expect(filterCounts(issues)).toEqual({ all: 4, tier1_auto: 1, tier2_visual: 2, source_required: 0 });
    expect(passesFilter(issues[3], 'all')).toBe(true);
    expect(passesFilter(issues[3], 'tier2_visual')).toBe(false);
  });
});

describe('issue routing', () => {
  const rich = inspection({
    tables: [{ tableId: 't1', rows: [] }],
    formFields: [{ fieldId: 'f1', fieldType: 'Tx' }],
    readingOrder: [{ nodeId: 'n1', parentId: 'root', tag: 'P', mappedTag: 'P' }],
    untaggedItems: [{ untaggedId: 'u-p1-0', page: 1 }],
    untaggedTotalCount: 4,
  });
  const bare = inspection({ hasStructTree: false });
  const labels = (code: string, clause: string, test: number, ins = rich) =>
    issueRoutes(issue({ matterhornCode: code, clause, testNumber: test }), ins).map((r) =>
      r.kind === 'untagged' ? r.highlightLabel : r.label,
    );

  it.each([
    ['15-002', '7.2', 1, ['Open Tables Tab']],
    ['15-003', '7.2', 1, ['Open Tables Tab']],
    ['15-004', '7.2', 1, ['Open Tables Tab']],
    ['', '7.5.1', 1, []],
    ['28-002', '7.2', 1, ['Open Forms Tab']],
    ['', '7.18.2', 1, []],
    ['06-001', '7.2', 1, ['Edit Metadata']],
    ['07-001', '7.2', 1, ['Edit Metadata']],
    ['07-002', '7.2', 1, ['Edit Metadata']],
    ['01-001', '7.2', 1, ['Open Reading Order']],
    ['x09-004', '7.2', 1, []],
    ['', '7.5', 1, ['Open Tables Tab']],
    ['13-004', '7.3', 1, ['Open Alt-Text Drawer']],
    ['28-010', '7.2', 1, ['Open Forms Tab']],
    ['', '7.18.4', 2, ['Open Forms Tab']],
    ['', '7.18.4.1', 2, ['Open Forms Tab']],
    ['', '7.18.1', 1, ['Open Forms Tab']],
    ['', '7.18.10', 1, []],
    ['06-002', '7.1', 1, ['Edit Metadata']],
    ['11-001', '7.2', 1, ['Edit Metadata']],
    ['09-004', '7.4', 1, ['Open Reading Order']],
    ['14-003', '7.4', 1, ['Open Reading Order']],
    ['01-005', '7.1', 3, ['Open Reading Order', 'Highlight Untagged (1)']],
    ['', '7.1', 3, ['Highlight Untagged (1)']],
    ['', '7.1', 2, []],
    ['x01-005', '7.2', 1, ['Highlight Untagged (1)']],
    ['02-001', '7.2', 1, []],
  ] as const)('code %s clause %s-%i → %j', (code, clause, test, expected) => {
    expect(labels(code, clause, test)).toEqual(expected);
  });

  it.each([
    ['15-003', '7.5', 1],
    ['28-002', '7.18.1', 1],
    ['09-004', '7.4', 1],
    ['01-005', '7.1', 3],
  ] as const)('%s needs its editor to have something to edit', (code, clause, test) => {
    expect(labels(code, clause, test, bare)).toEqual([]);
  });

  it('routes to the alt-text drawer and the metadata editor with nothing to list', () => {
    expect(labels('13-004', '7.3', 1, bare)).toEqual(['Open Alt-Text Drawer']);
    expect(labels('07-001', '7.1', 1, bare)).toEqual(['Edit Metadata']);
  });

  it('one card can carry several routes in the fixed order', () => {
    const routes = issueRoutes(issue({ matterhornCode: '15-003 13-004 06-001', clause: '7.18.1' }), rich);
    expect(routes.map((r) => r.kind === 'tab' ? r.tab : r.kind)).toEqual(['tables', 'alt-text', 'forms', 'metadata']);
  });
});
