import { describe, expect, it } from 'vitest';
import { analysisProblem, pageAspect, parseAnalysis, readAnalysis, readNormBox } from './analysis';
import { readContract } from './test/contracts';
import { analysisRecord } from './test/fixtures';

type Rec = { inspection: Record<string, unknown>; validation: Record<string, unknown> };
const record = (change: (r: Rec) => void = () => undefined): Rec => {
  const r = analysisRecord() as Rec;
  change(r);
  return r;
};
const table = { tableId: 't', page: 1, rowCount: 1, colCount: 1, isRegular: true, missingHeaderScopeCount: 0 };
const analysisIssue = (
  analysisRecord({ validation: { issues: [{ id: 'i' }] } }).validation.issues as unknown[]
)[0] as object;
const cell = { cellId: 'c', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, rowIndex: 0, colIndex: 0, text: '' };

describe('analysis readers', () => {
  it('need both halves', () => {
    expect(readAnalysis(record())).not.toBeNull();
    expect(readAnalysis(null)).toBeNull();
    const half = { inspection: record().inspection };
    expect(readAnalysis(half)).toBeNull();
    expect(analysisProblem(half)).toBe('validation is missing');
  });

  it.each<[string, (r: Rec) => void, string]>([
    ['a required key is missing', (r) => delete r.inspection.pageCount, 'inspection.pageCount is missing'],
    [
      'a key was renamed',
      (r) => {
        r.validation.failedRule = r.validation.failedRules;
        delete r.validation.failedRules;
      },
      'validation.failedRules is missing',
    ],
    ['a key has another type', (r) => (r.inspection.pageCount = '3'), 'inspection.pageCount is not a number'],
    ['a required key is null', (r) => (r.inspection.hasStructTree = null), 'inspection.hasStructTree is missing'],
    ['an optional key has another type', (r) => (r.inspection.title = 7), 'inspection.title is not text'],
    ['an entry lacks a key', (r) => (r.inspection.tables = [table]), 'inspection.tables[0].rows is missing'],
    ['an entry is not an object', (r) => (r.inspection.figures = ['f']), 'inspection.figures[0] is not an object'],
    [
      'a table cell lacks a key',
      (r) => (r.inspection.tables = [{ ...table, rows: [[{ ...cell, cellId: undefined }]] }]),
      'inspection.tables[0].rows[0][0].cellId is missing',
    ],
    [
      'a row is not a list',
      (r) => (r.inspection.tables = [{ ...table, rows: [cell] }]),
      'inspection.tables[0].rows[0] is not a list',
    ],
    [
      'a list holds another type',
      (r) => (r.inspection.scannedPages = ['1']),
      'inspection.scannedPages[0] is not a number',
    ],
    [
      'an issue names an editor the front end does not know',
      (r) => (r.validation.issues = [{ ...analysisIssue, editors: ['ocr'] }]),
      'validation.issues[0].editors[0] is not an editor the front end knows',
    ],
    [
      'a page count is not a number',
      (r) => (r.validation.pageIssueCounts = { '2': '3' }),
      'validation.pageIssueCounts.2 is not a number',
    ],
  ])('does not read when %s', (_name, change, problem) => {
    const r = record(change);
    expect(readAnalysis(r)).toBeNull();
    expect(analysisProblem(r)).toBe(problem);
  });

  it('absent optional keys have one meaning each', () => {
    const a = readAnalysis(
      record((r) => {
        delete r.inspection.title;
        r.inspection.language = null;
        delete r.inspection.pdfUaPart;
        r.inspection.readingOrder = [
          {
            nodeId: 'n',
            parentId: 'root',
            tag: 'P',
            mappedTag: 'P',
            page: 1,
            textPreview: '',
            warnings: [],
            isHeading: false,
            headingLevel: 0,
          },
        ];
        r.validation.issues = [
          {
            id: 'UA1:7.1-3',
            title: 'T',
            failedChecks: 1,
            matterhornCode: '',
            clause: '7.1',
            testNumber: 3,
            fixCategory: 'tier2_visual',
            explanation: '',
            howToFix: '',
            affectedPages: [],
            locations: [{ context: 'root' }],
            editors: [],
          },
        ];
      }),
    )!;
    expect(a.inspection).toMatchObject({ title: undefined, language: undefined, pdfUaPart: '' });
    expect(a.inspection.readingOrder[0]).toMatchObject({ parentTag: undefined, normBox: null });
    expect(a.validation).toMatchObject({
      parserFailed: false,
      validationIncomplete: false,
      validationError: undefined,
    });
    expect(a.validation.issues[0].locations).toEqual([{ page: 0, errorMessage: undefined, context: 'root' }]);
  });

  it('lists the keys no reader knows, by path, and still reads the record', () => {
    const unknown: string[] = [];
    const r = record((x) => {
      x.inspection.pageCountt = 3;
      x.inspection.outline = [{ title: 'A', page: 1, depth: 0, level: 1 }];
    });
    parseAnalysis({ ...r, extra: true }, unknown);
    expect(unknown).toEqual(['inspection.outline[0].level', 'inspection.pageCountt', 'analysis.extra']);
    expect(readAnalysis(r)).not.toBeNull();
  });

  it.each([
    [
      [0, 0, 1, 1],
      [0, 0, 1, 1],
    ],
    [[0, 0, 1], null],
    [[0, 0, 1, 'x'], null],
    [[0, 0, 1, Infinity], null],
    [undefined, null],
  ])('normBox %j reads as %j', (v, expected) => {
    expect(readNormBox(v)).toEqual(expected);
  });

  it('gives a span below one its own slot and the PDF/UA part as text', () => {
    const a = readAnalysis(
      analysisRecord({ inspection: { tables: [{ ...table, rows: [[{ ...cell, rowSpan: 0 }]] }], pdfUaPart: 1 } }),
    )!;
    expect(a.inspection.tables[0].rows[0][0].rowSpan).toBe(1);
    expect(a.inspection.pdfUaPart).toBe('1');
  });

  it('page aspect falls back to US Letter', () => {
    const sizes = [
      { page: 1, widthPt: 842, heightPt: 595 },
      { page: 2, widthPt: 0, heightPt: 10 },
    ];
    expect(pageAspect(sizes, 1)).toBeCloseTo(595 / 842);
    expect(pageAspect(sizes, 2)).toBeCloseTo(792 / 612);
    expect(pageAspect(sizes, 9)).toBeCloseTo(792 / 612);
  });
});

describe("the engine's record of the sample document", () => {
  const golden = readContract('analysis.golden.json');

  it('reads with every key the readers need and none they do not know', () => {
    const unknown: string[] = [];
    parseAnalysis(golden, unknown);
    expect(unknown).toEqual([]);
  });

  it('reads as the sample document', () => {
    const { inspection: i, validation: v } = parseAnalysis(golden);
    expect(i).toMatchObject({ pageCount: 3, hasStructTree: true, marked: true });
    expect(i.pageSizes.map((s) => [s.widthPt, s.heightPt])).toEqual([
      [612, 792],
      [612, 792],
      [612, 792],
    ]);
    expect(i.outline.length).toBeGreaterThan(0);
    expect(i.readingOrder.length).toBeGreaterThan(0);
    expect(i.tables[0].rows.flat().length).toBeGreaterThan(0);
    expect(i.figures.length).toBeGreaterThan(0);
    expect(i.formFields.length).toBeGreaterThan(0);
    expect(i.untaggedItems.length).toBeGreaterThan(0);
    expect(v.issues.length).toBe(v.failedRules);
    expect(v.issues.every((x) => x.id !== '' && x.clause !== '' && x.title !== '')).toBe(true);
    expect(Object.keys(v.pageIssueCounts).length).toBeGreaterThan(0);
  });
});
