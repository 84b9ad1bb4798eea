import { describe, expect, it } from 'vitest';
import { readAnalysis } from '../analysis';
import { analysisRecord } from '../test/fixtures';
import { buildOverlaysByPage } from './overlays';

const a = readAnalysis(
  analysisRecord({
    inspection: {
      readingOrder: [
        { nodeId: 'n1', mappedTag: 'H1', page: 1, normBox: [0.1, 0.1, 0.5, 0.1] },
        { nodeId: 'n2', mappedTag: 'P', page: 1, normBox: [0.1, 0.2] },
        { nodeId: 'n3', mappedTag: 'P', page: 2, normBox: [0.1, 0.2, 0.3, 0.1] },
      ],
      tables: [{ tableId: 't1', page: 2, rowCount: 3, colCount: 4, normBox: [0, 0, 1, 1] }],
      figures: [
        { figureId: 'f1', page: 1, hasAlt: true, normBox: [0, 0, 0.2, 0.2] },
        { figureId: 'f2', page: 3, hasAlt: false, normBox: [0, 0, 0.2, 0.2] },
      ],
      formFields: [
        { fieldId: 'w1', page: 1, fieldType: 'Tx', hasTooltip: true, isTaggedInForm: true, normBox: [0, 0, 0.1, 0.1] },
        {
          fieldId: 'w2',
          page: 1,
          fieldType: 'Btn',
          hasTooltip: false,
          isTaggedInForm: true,
          normBox: [0, 0, 0.1, 0.1],
        },
      ],
      untaggedItems: [
        {
          untaggedId: 'u-p1-0',
          page: 1,
          kind: 'text',
          preview: 'A very long stray line of text that goes on',
          normBox: [0, 0, 0.1, 0.1],
        },
        { untaggedId: 'u-p1-1', page: 1, kind: 'path', preview: '', normBox: [0, 0, 0.1, 0.1] },
      ],
      screenReaderItems: [
        { nodeId: 'n9', mappedTag: 'Link', roleLabel: 'link', page: 3, normBox: [0.5, 0.5, 0.1, 0.1] },
      ],
    },
  }),
);

const labels = (m: ReturnType<typeof buildOverlaysByPage>, page: number) =>
  (m.get(page) ?? []).map((o) => `${o.kind}:${o.label}${o.badge ? `#${o.badge}` : ''}`);

describe('overlays by page', () => {
  it('zones number every reading-order node and skip malformed boxes', () => {
    const m = buildOverlaysByPage(a, 'zones', 'audit', null);
    expect(labels(m, 1)).toEqual(['zone:H1#1']);
    expect(labels(m, 2)).toEqual(['zone:P#3']);
  });

  it('tables and figures also bring the form fields', () => {
    const m = buildOverlaysByPage(a, 'tables-figures', 'audit', null);
    expect(labels(m, 2)).toEqual(['table:Table #1 (3×4)']);
    expect(labels(m, 3)).toEqual(['figure-missing:Figure #2 · Missing Alt']);
    expect(labels(m, 1)).toEqual(['figure:Figure #1', 'form:Field #1 (Tx)', 'form-missing:Field #2 · Needs Fix']);
  });

  it('untagged items are labelled by kind with the first 28 characters and an ellipsis', () => {
    const m = buildOverlaysByPage(a, 'untagged', 'audit', null);
    expect(labels(m, 1)).toEqual([
      'untagged:Untagged Text: A very long stray line of te…#U1',
      'untagged:Untagged Vector Path#U2',
    ]);
  });

  it('clean overlays with the Forms tab active still draw form fields', () => {
    const m = buildOverlaysByPage(a, 'off', 'forms', null);
    expect(labels(m, 1)).toEqual(['form:Field #1 (Tx)', 'form-missing:Field #2 · Needs Fix']);
  });

  it.each([
    ['f2', 3, 'selected:Figure'],
    ['n9', 3, 'selected:Link · link'],
    ['u-p1-0', 1, 'untagged:Untagged · A very long stray line of te…'],
  ])('a selection %s not otherwise drawn is added to page %i', (id, page, label) => {
    const m = buildOverlaysByPage(a, 'zones', 'audit', id);
    expect(labels(m, page)).toContain(label);
  });

  it('a selection already drawn is not added twice', () => {
    const m = buildOverlaysByPage(a, 'zones', 'audit', 'n1');
    expect(labels(m, 1)).toEqual(['zone:H1#1']);
  });
});
