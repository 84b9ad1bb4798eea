import { describe, expect, it } from 'vitest';
import { pageAspect, readAnalysis, readNormBox } from './analysis';
import { analysisRecord } from './test/fixtures';

describe('analysis readers', () => {
  it('needs both halves', () => {
    expect(readAnalysis({ inspection: {} })).toBeNull();
    expect(readAnalysis(null)).toBeNull();
    expect(readAnalysis(analysisRecord())).not.toBeNull();
  });

  it('tolerates absent optional keys with one meaning each', () => {
    const a = readAnalysis({ inspection: { pageCount: 2 }, validation: {} })!;
    expect(a.inspection.formFields).toEqual([]);
    expect(a.inspection.hasFormFields).toBe(false);
    expect(a.inspection.scannedPages).toEqual([]);
    expect(a.inspection.untaggedTotalCount).toBe(0);
    expect(a.inspection.pdfUaPart).toBe('');
    expect(a.validation.issues).toEqual([]);
    expect(a.validation.pageIssueCounts).toEqual({});
  });

  it.each([
    [[0, 0, 1, 1], [0, 0, 1, 1]],
    [[0, 0, 1], null],
    [[0, 0, 1, 'x'], null],
    [[0, 0, 1, Infinity], null],
    [undefined, null],
  ])('normBox %j reads as %j', (v, expected) => {
    expect(readNormBox(v)).toEqual(expected);
  });

  it('reads ids, spans and defaults', () => {
    const a = readAnalysis(
      analysisRecord({
        inspection: {
          untaggedItems: [{ untaggedId: 'u-p1-0', page: 1, kind: 'text', preview: 'x' }],
          tables: [{ tableId: 't', rows: [[{ cellId: 'c', rowSpan: 0 }]] }],
          formFields: [{ fieldId: 'w1' }],
          pdfUaPart: 1,
        },
        validation: { issues: [{ id: 7, title: 'T' }, { title: 'U' }] },
      }),
    )!;
    expect(a.inspection.untaggedTotalCount).toBe(1);
    expect(a.inspection.tables[0].rows[0][0].rowSpan).toBe(1);
    expect(a.inspection.formFields[0].fieldGroupKey).toBe('w1');
    expect(a.inspection.formFields[0].sharedWidgetCount).toBe(1);
    expect(a.inspection.pdfUaPart).toBe('1');
    expect(a.validation.issues.map((i) => i.id)).toEqual(['7', 'issue-1']);
  });

  it('page aspect falls back to US Letter', () => {
    const sizes = [{ page: 1, widthPt: 842, heightPt: 595 }, { page: 2, widthPt: 0, heightPt: 10 }];
    expect(pageAspect(sizes, 1)).toBeCloseTo(595 / 842);
    expect(pageAspect(sizes, 2)).toBeCloseTo(792 / 612);
    expect(pageAspect(sizes, 9)).toBeCloseTo(792 / 612);
  });
});
