import { describe, expect, it } from 'vitest';
import type { EditorName } from '../../analysis';
import { inspection, issue } from '../test/records';
import {
  bannerText,
  docFacts,
  filterCounts,
  issueProfileSwitch,
  issueRoutes,
  ocrButtonLabel,
  passesFilter,
} from './auditLogic';
import { declaredPartSwitch } from '../../profiles';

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
  const labels = (editors: EditorName[], ins = rich) =>
    issueRoutes(issue({ editors }), ins).map((r) => (r.kind === 'untagged' ? r.highlightLabel : r.label));

  it.each<[EditorName[], string[]]>([
    [['tables'], ['Open Tables Tab']],
    [['alt-text'], ['Open Alt-Text Drawer']],
    [['forms'], ['Open Forms Tab']],
    [['metadata'], ['Edit Metadata']],
    [['reading-order'], ['Open Reading Order']],
    [['untagged'], ['Highlight Untagged (1)']],
    [[], []],
  ])('editors %j → %j', (editors, expected) => {
    expect(labels(editors)).toEqual(expected);
  });

  it.each<[EditorName, string]>([
    ['tables', 'no tables'],
    ['forms', 'no form fields'],
    ['reading-order', 'an empty reading order'],
    ['untagged', 'no structure tree'],
  ])('%s has no button for a document with %s', (editor) => {
    expect(labels([editor], bare)).toEqual([]);
  });

  it('untagged content needs some to highlight', () => {
    expect(labels(['untagged'], inspection({ untaggedItems: [], untaggedTotalCount: 0 }))).toEqual([]);
  });

  it('routes to the alt-text drawer and the metadata editor with nothing to list', () => {
    expect(labels(['alt-text', 'metadata'], bare)).toEqual(['Open Alt-Text Drawer', 'Edit Metadata']);
  });

  it('one card can carry several routes, always in the fixed order', () => {
    const editors: EditorName[] = ['untagged', 'metadata', 'forms', 'alt-text', 'tables', 'reading-order'];
    const routes = issueRoutes(issue({ editors }), rich);
    expect(routes.map((r) => (r.kind === 'tab' ? r.tab : r.kind))).toEqual([
      'tables',
      'alt-text',
      'forms',
      'metadata',
      'reading-order',
      'untagged',
    ]);
  });
});

describe('switching to the profile of the declared part', () => {
  it.each([
    // declared part, active profile, switch to (null: none)
    ['2', 'ua1', 'ua2'],
    ['1', 'ua2', 'ua1'],
    [' 2 ', 'ua1', 'ua2'],
    ['2', 'ua2', null],
    ['1', 'ua1', null],
    ['', 'ua1', null],
    ['3', 'ua1', null],
    ['2', 'wcag22', null],
  ] as const)('declares %j under %s: %s', (part, flavour, to) => {
    const s = declaredPartSwitch(inspection({ pdfUaPart: part }), flavour);
    expect(s?.to ?? null).toBe(to);
    if (to) expect(s?.label).toBe(`Check Against PDF/UA-${to.slice(2)}`);
  });

  it.each([
    // issue id, PDF version, declared part, active profile, switch to
    ['ISO_14289_1:6.1-1', '2.0', '2', 'ua1', 'ua2'],
    ['ISO_14289_1:6.1-1', '2.0', '', 'ua1', 'ua2'],
    ['ISO_14289_1:6.1-1', '1.7', '', 'ua1', null],
    ['ISO_14289_1:6.1-1', '2.0', '2', 'wcag22', null],
    ['ISO_14289_1:5-2', '2.0', '2', 'ua1', 'ua2'],
    ['ISO_14289_2:5-2', '1.7', '1', 'ua2', 'ua1'],
    ['ISO_14289_1:5-2', '1.7', '1', 'ua1', null],
    ['ISO_14289_1:5-1', '2.0', '2', 'ua1', null],
  ] as const)('card %s on PDF %s declaring %j under %s: %s', (id, pdfVersion, part, flavour, to) => {
    const s = issueProfileSwitch(issue({ id }), inspection({ pdfVersion, pdfUaPart: part }), flavour);
    expect(s?.to ?? null).toBe(to);
  });
});
