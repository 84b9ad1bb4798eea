// Typed readers for the analysis record inside a Session. The record comes from the external engine, so every
// reader tolerates absent or mistyped keys and returns one stable meaning per key.

export type NormBox = [number, number, number, number];

export interface IssueLocation {
  page: number;
  errorMessage?: string;
  context: string;
}

export interface ValidationIssue {
  id: string;
  title: string;
  failedChecks: number;
  matterhornCode: string;
  clause: string;
  testNumber: number;
  fixCategory: string;
  explanation: string;
  howToFix: string;
  affectedPages: number[];
  locations: IssueLocation[];
}

export interface Validation {
  compliant: boolean;
  profileName: string;
  totalRulesChecked: number;
  durationMs: number;
  failedRules: number;
  failedChecks: number;
  autoFixableCheckCount: number;
  issues: ValidationIssue[];
  parserFailed: boolean;
  parserError?: string;
  /** veraPDF stopped early or gave no reason for its verdict: the counts are not a verdict. */
  validationIncomplete: boolean;
  validationError?: string;
  pageIssueCounts: Record<string, number>;
}

export interface UntaggedItem {
  untaggedId: string;
  page: number;
  normBox: NormBox | null;
  kind: string;
  preview: string;
}

export interface ReadingOrderNode {
  nodeId: string;
  parentId: string;
  parentTag?: string;
  tag: string;
  mappedTag: string;
  page: number;
  textPreview: string;
  warnings: string[];
  normBox: NormBox | null;
  isHeading: boolean;
  headingLevel: number;
}

export interface ScreenReaderItem {
  nodeId: string;
  tag: string;
  mappedTag: string;
  roleLabel: string;
  meta?: string;
  depth: number;
  page: number;
  text: string;
  altText?: string;
  warning?: string;
  normBox: NormBox | null;
}

export interface TableCell {
  cellId: string;
  tag: string;
  scope: string;
  rowSpan: number;
  colSpan: number;
  rowIndex: number;
  colIndex: number;
  text: string;
}

export interface TableInfo {
  tableId: string;
  page: number;
  normBox: NormBox | null;
  rowCount: number;
  colCount: number;
  isRegular: boolean;
  missingHeaderScopeCount: number;
  rows: TableCell[][];
}

export interface FigureInfo {
  figureId: string;
  page: number;
  normBox: NormBox | null;
  altText?: string;
  hasAlt: boolean;
  hasBBox: boolean;
}

export interface FormFieldInfo {
  fieldId: string;
  fieldGroupKey: string;
  fieldName?: string;
  fieldType: string;
  page: number;
  annotIndex: number;
  tooltip?: string;
  hasTooltip: boolean;
  isTaggedInForm: boolean;
  sharedWidgetCount: number;
  normBox: NormBox | null;
}

export interface PageSize {
  page: number;
  widthPt: number;
  heightPt: number;
}

export interface OutlineEntry {
  title: string;
  page: number;
  depth: number;
}

export interface Inspection {
  pageCount: number;
  hasStructTree: boolean;
  isLikelyScanned: boolean;
  scannedPages: number[];
  untaggedItems: UntaggedItem[];
  untaggedTotalCount: number;
  missingToUnicodeFonts: string[];
  readingOrder: ReadingOrderNode[];
  screenReaderItems: ScreenReaderItem[];
  tables: TableInfo[];
  figures: FigureInfo[];
  /** Absent in the record means no form fields; kept distinct for readers that care. */
  formFields: FormFieldInfo[];
  hasFormFields: boolean;
  title?: string;
  language?: string;
  displayDocTitle: boolean;
  /** The claimed PDF/UA part as text; "" when none. */
  pdfUaPart: string;
  marked: boolean;
  pdfVersion: string;
  fileSizeBytes: number;
  pageSizes: PageSize[];
  outline: OutlineEntry[];
}

export interface Analysis {
  inspection: Inspection;
  validation: Validation;
}

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : null;
}
function str(v: unknown, dflt = ''): string {
  return typeof v === 'string' ? v : dflt;
}
function optStr(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}
function num(v: unknown, dflt = 0): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : dflt;
}
function bool(v: unknown, dflt = false): boolean {
  return typeof v === 'boolean' ? v : dflt;
}
function arr(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}
function list<T>(v: unknown, read: (o: Obj) => T): T[] {
  const out: T[] = [];
  for (const e of arr(v)) {
    const o = obj(e);
    if (o) out.push(read(o));
  }
  return out;
}
function numList(v: unknown): number[] {
  return arr(v).filter((x): x is number => typeof x === 'number' && Number.isFinite(x));
}

/** A region is drawable only with exactly four finite numbers. */
export function readNormBox(v: unknown): NormBox | null {
  if (!Array.isArray(v) || v.length !== 4) return null;
  if (!v.every((x) => typeof x === 'number' && Number.isFinite(x))) return null;
  return [v[0], v[1], v[2], v[3]];
}

function readLocation(o: Obj): IssueLocation {
  return { page: num(o.page), errorMessage: optStr(o.errorMessage), context: str(o.context) };
}

function readIssue(o: Obj, index: number): ValidationIssue {
  const id = typeof o.id === 'number' || typeof o.id === 'string' ? String(o.id) : `issue-${index}`;
  return {
    id,
    title: str(o.title),
    failedChecks: num(o.failedChecks),
    matterhornCode: str(o.matterhornCode),
    clause: str(o.clause),
    testNumber: num(o.testNumber),
    fixCategory: str(o.fixCategory),
    explanation: str(o.explanation),
    howToFix: str(o.howToFix),
    affectedPages: numList(o.affectedPages),
    locations: list(o.locations, readLocation),
  };
}

export function readValidation(v: unknown): Validation | null {
  const o = obj(v);
  if (!o) return null;
  const counts: Record<string, number> = {};
  const pic = obj(o.pageIssueCounts);
  if (pic) {
    for (const [k, c] of Object.entries(pic)) if (typeof c === 'number' && Number.isFinite(c)) counts[k] = c;
  }
  let i = 0;
  return {
    compliant: bool(o.compliant),
    profileName: str(o.profileName),
    totalRulesChecked: num(o.totalRulesChecked),
    durationMs: num(o.durationMs),
    failedRules: num(o.failedRules),
    failedChecks: num(o.failedChecks),
    autoFixableCheckCount: num(o.autoFixableCheckCount),
    issues: list(o.issues, (x) => readIssue(x, i++)),
    parserFailed: bool(o.parserFailed),
    parserError: optStr(o.parserError),
    validationIncomplete: bool(o.validationIncomplete),
    validationError: optStr(o.validationError),
    pageIssueCounts: counts,
  };
}

function readUntagged(o: Obj): UntaggedItem {
  return {
    untaggedId: str(o.untaggedId),
    page: num(o.page),
    normBox: readNormBox(o.normBox),
    kind: str(o.kind),
    preview: str(o.preview),
  };
}

function readNode(o: Obj): ReadingOrderNode {
  return {
    nodeId: str(o.nodeId),
    parentId: str(o.parentId, 'root'),
    parentTag: optStr(o.parentTag),
    tag: str(o.tag),
    mappedTag: str(o.mappedTag),
    page: num(o.page),
    textPreview: str(o.textPreview),
    warnings: arr(o.warnings).filter((w): w is string => typeof w === 'string'),
    normBox: readNormBox(o.normBox),
    isHeading: bool(o.isHeading),
    headingLevel: num(o.headingLevel),
  };
}

function readScreenReaderItem(o: Obj): ScreenReaderItem {
  return {
    nodeId: str(o.nodeId),
    tag: str(o.tag),
    mappedTag: str(o.mappedTag),
    roleLabel: str(o.roleLabel),
    meta: optStr(o.meta),
    depth: num(o.depth),
    page: num(o.page),
    text: str(o.text),
    altText: optStr(o.altText),
    warning: optStr(o.warning),
    normBox: readNormBox(o.normBox),
  };
}

function readCell(o: Obj): TableCell {
  const span = (v: unknown) => {
    const n = num(v, 1);
    return n < 1 ? 1 : n;
  };
  return {
    cellId: str(o.cellId),
    tag: str(o.tag, 'TD'),
    scope: str(o.scope),
    rowSpan: span(o.rowSpan),
    colSpan: span(o.colSpan),
    rowIndex: num(o.rowIndex),
    colIndex: num(o.colIndex),
    text: str(o.text),
  };
}

function readTable(o: Obj): TableInfo {
  return {
    tableId: str(o.tableId),
    page: num(o.page),
    normBox: readNormBox(o.normBox),
    rowCount: num(o.rowCount),
    colCount: num(o.colCount),
    isRegular: bool(o.isRegular, true),
    missingHeaderScopeCount: num(o.missingHeaderScopeCount),
    rows: arr(o.rows).map((r) => list(r, readCell)),
  };
}

function readFigure(o: Obj): FigureInfo {
  return {
    figureId: str(o.figureId),
    page: num(o.page),
    normBox: readNormBox(o.normBox),
    altText: optStr(o.altText),
    hasAlt: bool(o.hasAlt),
    hasBBox: bool(o.hasBBox),
  };
}

function readFormField(o: Obj): FormFieldInfo {
  const fieldId = str(o.fieldId);
  return {
    fieldId,
    fieldGroupKey: str(o.fieldGroupKey, fieldId),
    fieldName: optStr(o.fieldName),
    fieldType: str(o.fieldType),
    page: num(o.page),
    annotIndex: num(o.annotIndex),
    tooltip: optStr(o.tooltip),
    hasTooltip: bool(o.hasTooltip),
    isTaggedInForm: bool(o.isTaggedInForm),
    sharedWidgetCount: num(o.sharedWidgetCount, 1),
    normBox: readNormBox(o.normBox),
  };
}

function readPageSize(o: Obj): PageSize {
  return { page: num(o.page), widthPt: num(o.widthPt), heightPt: num(o.heightPt) };
}

function readOutline(o: Obj): OutlineEntry {
  return { title: str(o.title), page: num(o.page), depth: num(o.depth) };
}

export function readInspection(v: unknown): Inspection | null {
  const o = obj(v);
  if (!o) return null;
  const untaggedItems = list(o.untaggedItems, readUntagged);
  const pdfUa = o.pdfUaPart;
  return {
    pageCount: Math.max(0, Math.floor(num(o.pageCount))),
    hasStructTree: bool(o.hasStructTree),
    isLikelyScanned: bool(o.isLikelyScanned),
    scannedPages: numList(o.scannedPages),
    untaggedItems,
    untaggedTotalCount: num(o.untaggedTotalCount, untaggedItems.length),
    missingToUnicodeFonts: arr(o.missingToUnicodeFonts).filter((x): x is string => typeof x === 'string'),
    readingOrder: list(o.readingOrder, readNode),
    screenReaderItems: list(o.screenReaderItems, readScreenReaderItem),
    tables: list(o.tables, readTable),
    figures: list(o.figures, readFigure),
    formFields: list(o.formFields, readFormField),
    hasFormFields: Array.isArray(o.formFields),
    title: optStr(o.title),
    language: optStr(o.language),
    displayDocTitle: bool(o.displayDocTitle),
    pdfUaPart:
      typeof pdfUa === 'number' ? (pdfUa === 0 ? '' : String(pdfUa)) : typeof pdfUa === 'string' ? pdfUa : '',
    marked: bool(o.marked),
    pdfVersion: str(o.pdfVersion),
    fileSizeBytes: num(o.fileSizeBytes),
    pageSizes: list(o.pageSizes, readPageSize),
    outline: list(o.outline, readOutline),
  };
}

const cache = new WeakMap<object, Analysis | null>();

/** Both halves, or null when the record lacks either (the welcome screen shows then). */
export function readAnalysis(analysis: unknown): Analysis | null {
  const o = obj(analysis);
  if (!o) return null;
  if (cache.has(o)) return cache.get(o) ?? null;
  const inspection = readInspection(o.inspection);
  const validation = readValidation(o.validation);
  const result = inspection && validation ? { inspection, validation } : null;
  cache.set(o, result);
  return result;
}

/** Aspect ratio (height / width) of a page; US Letter when unknown. */
export function pageAspect(pageSizes: PageSize[], page: number): number {
  const s = pageSizes.find((p) => p.page === page);
  if (s && s.widthPt > 0 && s.heightPt > 0) return s.heightPt / s.widthPt;
  return 792 / 612;
}
