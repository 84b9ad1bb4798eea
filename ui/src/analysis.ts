// Typed readers for the analysis record inside a Session, as the engine writes it. A key the engine always writes
// is required: when it is missing or of another type the record does not read, and the error names the key, so a
// renamed key shows as an error rather than as 0 or an empty list. Keys the engine writes only sometimes are
// optional, each with one meaning when absent.

export type NormBox = [number, number, number, number];

export interface IssueLocation {
  page: number;
  errorMessage?: string;
  context: string;
}

/** The editors a rule can route to, in the order the audit shows their buttons. */
export const EDITORS = ['tables', 'alt-text', 'forms', 'metadata', 'reading-order', 'untagged'] as const;
export type EditorName = (typeof EDITORS)[number];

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
  /** The editors that can fix the rule, from the engine's rule table. */
  editors: EditorName[];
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
  formFields: FormFieldInfo[];
  title?: string;
  language?: string;
  /** For a document without a language: what its text reads as, and whether that is sure enough to set unasked. */
  languageGuess?: string;
  languageGuessConfident: boolean;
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

/** The record does not have the shape the readers need; the message names the key. */
export class AnalysisError extends Error {}

function isObj(v: unknown): v is Obj {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
const absent = (v: unknown): v is null | undefined => v === undefined || v === null;
const isStr = (v: unknown): v is string => typeof v === 'string';
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';
const isList = (v: unknown): v is unknown[] => Array.isArray(v);
const isEditor = (v: unknown): v is EditorName => (EDITORS as readonly unknown[]).includes(v);

/**
 * One object of the record, read key by key. Every key read is remembered, so that the keys no reader knows can
 * be listed (`unknown`, when given); the front end itself ignores them.
 */
class Fields {
  private readonly seen = new Set<string>();

  private constructor(
    private readonly o: Obj,
    private readonly path: string,
    private readonly unknown: string[] | undefined,
  ) {}

  /** Reads one object with `read`, then lists the keys `read` did not touch. */
  static read<T>(v: unknown, path: string, unknown: string[] | undefined, read: (f: Fields) => T): T {
    if (!isObj(v)) throw new AnalysisError(`${path} ${absent(v) ? 'is missing' : 'is not an object'}`);
    const f = new Fields(v, path, unknown);
    const out = read(f);
    if (unknown) for (const k of Object.keys(v)) if (!f.seen.has(k)) unknown.push(`${path}.${k}`);
    return out;
  }

  private take(key: string): unknown {
    this.seen.add(key);
    return this.o[key];
  }

  private need<T>(key: string, what: string, ok: (v: unknown) => v is T): T {
    const v = this.take(key);
    if (!ok(v)) throw new AnalysisError(`${this.path}.${key} ${absent(v) ? 'is missing' : `is not ${what}`}`);
    return v;
  }

  private may<T>(key: string, what: string, ok: (v: unknown) => v is T): T | undefined {
    const v = this.take(key);
    if (absent(v)) return undefined;
    if (!ok(v)) throw new AnalysisError(`${this.path}.${key} is not ${what}`);
    return v;
  }

  str(key: string): string {
    return this.need(key, 'text', isStr);
  }
  optStr(key: string): string | undefined {
    return this.may(key, 'text', isStr);
  }
  num(key: string): number {
    return this.need(key, 'a number', isNum);
  }
  optNum(key: string): number | undefined {
    return this.may(key, 'a number', isNum);
  }
  bool(key: string): boolean {
    return this.need(key, 'true or false', isBool);
  }
  optBool(key: string): boolean | undefined {
    return this.may(key, 'true or false', isBool);
  }
  /** A list whose entries each pass `ok`. */
  listOf<T>(key: string, what: string, ok: (v: unknown) => v is T): T[] {
    const list = this.need(key, 'a list', isList);
    list.forEach((e, i) => {
      if (!ok(e)) throw new AnalysisError(`${this.path}.${key}[${i}] is not ${what}`);
    });
    return list as T[];
  }
  /** A list of objects, each read with `read`. */
  list<T>(key: string, read: (f: Fields) => T): T[] {
    return this.need(key, 'a list', isList).map((e, i) =>
      Fields.read(e, `${this.path}.${key}[${i}]`, this.unknown, read),
    );
  }
  /** A list of lists of objects. */
  grid<T>(key: string, read: (f: Fields) => T): T[][] {
    return this.need(key, 'a list', isList).map((row, i) => {
      if (!isList(row)) throw new AnalysisError(`${this.path}.${key}[${i}] is not a list`);
      return row.map((e, j) => Fields.read(e, `${this.path}.${key}[${i}][${j}]`, this.unknown, read));
    });
  }
  /** An object whose values are all numbers, keyed by data rather than by name. */
  counts(key: string): Record<string, number> {
    const o = this.need(key, 'an object', isObj);
    const out: Record<string, number> = {};
    for (const [k, c] of Object.entries(o)) {
      if (!isNum(c)) throw new AnalysisError(`${this.path}.${key}.${k} is not a number`);
      out[k] = c;
    }
    return out;
  }
  /** A region is drawable only with exactly four finite numbers; anything else, or none, is no region. */
  normBox(key: string): NormBox | null {
    return readNormBox(this.take(key));
  }
  raw(key: string): unknown {
    return this.take(key);
  }
  /** Keys the engine writes that the front end has no use for. */
  unused(...keys: string[]): void {
    for (const k of keys) this.seen.add(k);
  }
}

/** A region is drawable only with exactly four finite numbers. */
export function readNormBox(v: unknown): NormBox | null {
  if (!Array.isArray(v) || v.length !== 4) return null;
  if (!v.every(isNum)) return null;
  return [v[0], v[1], v[2], v[3]];
}

function readLocation(f: Fields): IssueLocation {
  // Without a page the location is on none (0): veraPDF could not place it.
  return { page: f.optNum('page') ?? 0, errorMessage: f.optStr('errorMessage'), context: f.str('context') };
}

function readIssue(f: Fields): ValidationIssue {
  f.unused('specification');
  return {
    id: f.str('id'),
    title: f.str('title'),
    failedChecks: f.num('failedChecks'),
    matterhornCode: f.str('matterhornCode'),
    clause: f.str('clause'),
    testNumber: f.num('testNumber'),
    fixCategory: f.str('fixCategory'),
    explanation: f.str('explanation'),
    howToFix: f.str('howToFix'),
    affectedPages: f.listOf('affectedPages', 'a number', isNum),
    locations: f.list('locations', readLocation),
    editors: f.listOf('editors', 'an editor the front end knows', isEditor),
  };
}

function readValidationFields(f: Fields): Validation {
  f.unused('validatorVersion');
  return {
    compliant: f.bool('compliant'),
    profileName: f.str('profileName'),
    totalRulesChecked: f.num('totalRulesChecked'),
    durationMs: f.num('durationMs'),
    failedRules: f.num('failedRules'),
    failedChecks: f.num('failedChecks'),
    autoFixableCheckCount: f.num('autoFixableCheckCount'),
    issues: f.list('issues', readIssue),
    parserFailed: f.optBool('parserFailed') ?? false,
    parserError: f.optStr('parserError'),
    validationIncomplete: f.optBool('validationIncomplete') ?? false,
    validationError: f.optStr('validationError'),
    pageIssueCounts: f.counts('pageIssueCounts'),
  };
}

function readUntagged(f: Fields): UntaggedItem {
  return {
    untaggedId: f.str('untaggedId'),
    page: f.num('page'),
    normBox: f.normBox('normBox'),
    kind: f.str('kind'),
    preview: f.str('preview'),
  };
}

function readNode(f: Fields): ReadingOrderNode {
  return {
    nodeId: f.str('nodeId'),
    parentId: f.str('parentId'),
    parentTag: f.optStr('parentTag'),
    tag: f.str('tag'),
    mappedTag: f.str('mappedTag'),
    page: f.num('page'),
    textPreview: f.str('textPreview'),
    warnings: f.listOf('warnings', 'text', isStr),
    normBox: f.normBox('normBox'),
    isHeading: f.bool('isHeading'),
    headingLevel: f.num('headingLevel'),
  };
}

function readScreenReaderItem(f: Fields): ScreenReaderItem {
  return {
    nodeId: f.str('nodeId'),
    tag: f.str('tag'),
    mappedTag: f.str('mappedTag'),
    roleLabel: f.str('roleLabel'),
    meta: f.optStr('meta'),
    depth: f.num('depth'),
    page: f.num('page'),
    text: f.str('text'),
    altText: f.optStr('altText'),
    warning: f.optStr('warning'),
    normBox: f.normBox('normBox'),
  };
}

function readCell(f: Fields): TableCell {
  // A span below one would hide the cell; it covers at least its own slot.
  const span = (key: string) => Math.max(1, f.num(key));
  return {
    cellId: f.str('cellId'),
    tag: f.str('tag'),
    scope: f.str('scope'),
    rowSpan: span('rowSpan'),
    colSpan: span('colSpan'),
    rowIndex: f.num('rowIndex'),
    colIndex: f.num('colIndex'),
    text: f.str('text'),
  };
}

function readTable(f: Fields): TableInfo {
  return {
    tableId: f.str('tableId'),
    page: f.num('page'),
    normBox: f.normBox('normBox'),
    rowCount: f.num('rowCount'),
    colCount: f.num('colCount'),
    isRegular: f.bool('isRegular'),
    missingHeaderScopeCount: f.num('missingHeaderScopeCount'),
    rows: f.grid('rows', readCell),
  };
}

function readFigure(f: Fields): FigureInfo {
  return {
    figureId: f.str('figureId'),
    page: f.num('page'),
    normBox: f.normBox('normBox'),
    altText: f.optStr('altText'),
    hasAlt: f.bool('hasAlt'),
    hasBBox: f.bool('hasBBox'),
  };
}

function readFormField(f: Fields): FormFieldInfo {
  return {
    fieldId: f.str('fieldId'),
    fieldGroupKey: f.str('fieldGroupKey'),
    fieldName: f.optStr('fieldName'),
    fieldType: f.str('fieldType'),
    page: f.num('page'),
    annotIndex: f.num('annotIndex'),
    tooltip: f.optStr('tooltip'),
    hasTooltip: f.bool('hasTooltip'),
    isTaggedInForm: f.bool('isTaggedInForm'),
    sharedWidgetCount: f.num('sharedWidgetCount'),
    normBox: f.normBox('normBox'),
  };
}

function readPageSize(f: Fields): PageSize {
  // How often the engine recovered from damaged content on the page: diagnostics the screens do not show.
  f.unused('contentRecoveries');
  return { page: f.num('page'), widthPt: f.num('widthPt'), heightPt: f.num('heightPt') };
}

function readOutline(f: Fields): OutlineEntry {
  return { title: f.str('title'), page: f.num('page'), depth: f.num('depth') };
}

/** The claimed PDF/UA part as text, "" when none (older records wrote it as a number, 0 for none). */
function pdfUaPartText(v: unknown): string {
  if (typeof v === 'number') return v === 0 ? '' : String(v);
  return typeof v === 'string' ? v : '';
}

function readInspectionFields(f: Fields): Inspection {
  return {
    pageCount: Math.max(0, Math.floor(f.num('pageCount'))),
    hasStructTree: f.bool('hasStructTree'),
    isLikelyScanned: f.bool('isLikelyScanned'),
    scannedPages: f.listOf('scannedPages', 'a number', isNum),
    untaggedItems: f.list('untaggedItems', readUntagged),
    untaggedTotalCount: f.num('untaggedTotalCount'),
    missingToUnicodeFonts: f.listOf('missingToUnicodeFonts', 'text', isStr),
    readingOrder: f.list('readingOrder', readNode),
    screenReaderItems: f.list('screenReaderItems', readScreenReaderItem),
    tables: f.list('tables', readTable),
    figures: f.list('figures', readFigure),
    formFields: f.list('formFields', readFormField),
    title: f.optStr('title'),
    language: f.optStr('language'),
    languageGuess: f.optStr('languageGuess'),
    languageGuessConfident: f.optBool('languageGuessConfident') ?? false,
    displayDocTitle: f.bool('displayDocTitle'),
    pdfUaPart: pdfUaPartText(f.raw('pdfUaPart')),
    marked: f.bool('marked'),
    pdfVersion: f.str('pdfVersion'),
    fileSizeBytes: f.num('fileSizeBytes'),
    pageSizes: f.list('pageSizes', readPageSize),
    outline: f.list('outline', readOutline),
  };
}

/** The inspection half; throws an AnalysisError naming the first key that does not read. */
export function readInspection(v: unknown, unknown?: string[]): Inspection {
  return Fields.read(v, 'inspection', unknown, readInspectionFields);
}

/** The validation half; throws an AnalysisError naming the first key that does not read. */
export function readValidation(v: unknown, unknown?: string[]): Validation {
  return Fields.read(v, 'validation', unknown, readValidationFields);
}

/**
 * The whole record; throws an AnalysisError naming the first key that does not read. With `unknown`, also lists
 * (by path) every key the record has that no reader knows.
 */
export function parseAnalysis(v: unknown, unknown?: string[]): Analysis {
  return Fields.read(v, 'analysis', unknown, (f) => ({
    inspection: readInspection(f.raw('inspection'), unknown),
    validation: readValidation(f.raw('validation'), unknown),
  }));
}

type Outcome = { analysis: Analysis; problem: null } | { analysis: null; problem: string };
const cache = new WeakMap<object, Outcome>();

function outcome(v: unknown): Outcome {
  if (!isObj(v)) return { analysis: null, problem: 'the analysis is not an object' };
  let o = cache.get(v);
  if (!o) {
    try {
      o = { analysis: parseAnalysis(v), problem: null };
    } catch (e) {
      if (!(e instanceof AnalysisError)) throw e;
      o = { analysis: null, problem: e.message };
    }
    cache.set(v, o);
  }
  return o;
}

/** The record read, or null when it does not read (the welcome screen shows then). */
export function readAnalysis(analysis: unknown): Analysis | null {
  return outcome(analysis).analysis;
}

/** Why the record does not read (the key and what is wrong with it), or null when it reads. */
export function analysisProblem(analysis: unknown): string | null {
  return outcome(analysis).problem;
}

/**
 * Whether the validator read the whole file and reached a verdict. A file its parser could not read, or a run that
 * stopped early, has passed nothing: zero failures then say nothing about the file.
 */
export function validationCompleted(v: Pick<Validation, 'parserFailed' | 'validationIncomplete'>): boolean {
  return !v.parserFailed && !v.validationIncomplete;
}

/** A pass the user may be shown as one: compliant, from a validation that completed. */
export function validationPassed(v: Pick<Validation, 'compliant' | 'parserFailed' | 'validationIncomplete'>): boolean {
  return v.compliant && validationCompleted(v);
}

/** Aspect ratio (height / width) of a page; US Letter when unknown. */
export function pageAspect(pageSizes: PageSize[], page: number): number {
  const s = pageSizes.find((p) => p.page === page);
  if (s && s.widthPt > 0 && s.heightPt > 0) return s.heightPt / s.widthPt;
  return 792 / 612;
}
