// Analysis and session records for tests. The analysis starts from the engine's own record of the sample document
// (contracts/analysis.golden.json), so it carries every key the engine writes; its lists are emptied and the few
// facts the tests name are set, and each test adds what it looks at. List entries a test writes in part are
// completed with plain values, so a test names only the keys that matter to it.
import type { OcrTagResponse, Session } from '../protocol';
import { readContract } from './contracts';

type Obj = Record<string, unknown>;

const golden = readContract('analysis.golden.json') as { inspection: Obj; validation: Obj };

/** The golden record's keys with every list emptied. */
function withoutLists(o: Obj): Obj {
  return Object.fromEntries(Object.entries(o).map(([k, v]) => [k, Array.isArray(v) ? [] : v]));
}

const BASE_INSPECTION: Obj = {
  ...withoutLists(golden.inspection),
  pageCount: 3,
  hasStructTree: true,
  isLikelyScanned: false,
  untaggedTotalCount: 0,
  displayDocTitle: true,
  marked: true,
  pdfVersion: '1.7',
  fileSizeBytes: 20480,
  language: 'en-US',
  title: 'Syllabus',
  pageSizes: [
    { page: 1, widthPt: 612, heightPt: 792 },
    { page: 2, widthPt: 612, heightPt: 792 },
    { page: 3, widthPt: 842, heightPt: 595 },
  ],
};

const BASE_VALIDATION: Obj = {
  ...withoutLists(golden.validation),
  compliant: false,
  profileName: 'PDF/UA-1',
  totalRulesChecked: 100,
  durationMs: 42,
  failedRules: 2,
  failedChecks: 5,
  autoFixableCheckCount: 3,
  pageIssueCounts: { '2': 3 },
};

/** Plain values for the keys a test leaves out of a list entry. */
const ENTRY: Record<string, Obj> = {
  untaggedItems: { untaggedId: '', page: 0, kind: '', preview: '' },
  readingOrder: {
    nodeId: '',
    parentId: 'root',
    tag: '',
    mappedTag: '',
    page: 0,
    textPreview: '',
    warnings: [],
    isHeading: false,
    headingLevel: 0,
  },
  screenReaderItems: { nodeId: '', tag: '', mappedTag: '', roleLabel: '', depth: 0, page: 0, text: '' },
  tables: { tableId: '', page: 0, rowCount: 0, colCount: 0, isRegular: true, missingHeaderScopeCount: 0, rows: [] },
  figures: { figureId: '', page: 0, hasAlt: false, hasBBox: false },
  formFields: { fieldType: '', page: 0, annotIndex: 0, hasTooltip: false, isTaggedInForm: false, sharedWidgetCount: 1 },
  outline: { title: '', page: 0, depth: 0 },
  issues: {
    id: '',
    title: '',
    failedChecks: 0,
    matterhornCode: '',
    clause: '',
    testNumber: 0,
    fixCategory: '',
    explanation: '',
    howToFix: '',
    affectedPages: [],
    locations: [],
    editors: [],
  },
};
const CELL: Obj = { cellId: '', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, rowIndex: 0, colIndex: 0, text: '' };

function completeEntry(list: string, entry: Obj): Obj {
  const out: Obj = { ...ENTRY[list], ...entry };
  // A field without a group is its own group.
  if (list === 'formFields' && out.fieldGroupKey === undefined) out.fieldGroupKey = out.fieldId;
  if (list === 'tables' && Array.isArray(out.rows)) {
    out.rows = out.rows.map((row) => (Array.isArray(row) ? row.map((c) => ({ ...CELL, ...(c as Obj) })) : row));
  }
  return out;
}

function complete(over: Obj): Obj {
  const out: Obj = {};
  for (const [k, v] of Object.entries(over)) {
    out[k] = ENTRY[k] && Array.isArray(v) ? v.map((e) => completeEntry(k, e as Obj)) : v;
  }
  return out;
}

export function analysisRecord(over: { inspection?: Obj; validation?: Obj } = {}) {
  const inspection = complete(over.inspection ?? {});
  // Untagged items listed without a total are the whole of them.
  if (Array.isArray(inspection.untaggedItems) && inspection.untaggedTotalCount === undefined) {
    inspection.untaggedTotalCount = inspection.untaggedItems.length;
  }
  return {
    inspection: { ...BASE_INSPECTION, ...inspection },
    validation: { ...BASE_VALIDATION, ...complete(over.validation ?? {}) },
  };
}

export function session(over: Partial<Session> = {}, analysis: unknown = analysisRecord()): Session {
  return {
    displayName: 'Syllabus.pdf',
    originalPath: '/docs/Syllabus.pdf',
    analysis,
    canUndo: false,
    canRedo: false,
    revision: 0,
    snapshotId: 'a'.repeat(32),
    // As the core plans it for the default analysis: tagged, every page digital.
    ocrWay: { keepTags: 'skip', rebuildAll: 'vector' },
    ...over,
  };
}

/** A reply of the OCR-and-tag command: one page set tagged through a text layer without a changed pixel. */
export function ocrTagResponse(over: Partial<OcrTagResponse> = {}): OcrTagResponse {
  return {
    session: session(),
    ocrEngine: 'Tesseract',
    totalLines: 4,
    detectedLanguage: 'en',
    detectedLayout: 'single_column',
    ocrTag: { pagesTagged: 3, fontUsed: 'GlyphLessFont' },
    visualDiff: { zeroPixelDiff: true, pagesCompared: 3, totalChangedPixels: 0, maxPageRmse: 0 },
    ...over,
  };
}
