// Every command the front end sends to the core and every event it receives, typed in one place.
// Shapes of the analysis record itself live in analysis.ts.

export type Flavour = 'ua1' | 'ua2' | 'wcag22';

/** How the core would make the document searchable and tagged (its plan decides; the page only names it). */
export type OcrWay = 'skip' | 'vector' | 'hybrid' | 'ocr';

export interface Session {
  displayName: string;
  originalPath: string;
  analysis: unknown;
  canUndo: boolean;
  canRedo: boolean;
  revision: number;
  snapshotId: string;
  /** The way OCR-and-tag would take, keeping the existing tags or rebuilding them. */
  ocrWay: { keepTags: OcrWay; rebuildAll: OcrWay };
  editSummary?: Record<string, unknown>;
}

export interface RenderedPage {
  page: number;
  width: number;
  height: number;
  dataUrl: string;
  [key: string]: unknown;
}

export interface VisualDiffReport {
  zeroPixelDiff: boolean;
  pagesCompared: number;
  totalChangedPixels: number;
  maxPageRmse: number;
  [key: string]: unknown;
}

export interface AutofixResult {
  beforeFailedChecks: number;
  afterFailedChecks: number;
  actionsApplied: string[];
  warnings: string[];
  [key: string]: unknown;
}

export interface AutofixResponse {
  session: Session;
  autofix: AutofixResult;
  visualDiff: VisualDiffReport | null;
}

export interface OcrTagResponse {
  session: Session;
  ocrEngine: string;
  totalLines: number;
  detectedLanguage: string;
  detectedLayout: string;
  ocrTag: Record<string, unknown> | null;
  visualDiff: VisualDiffReport | null;
  [key: string]: unknown;
}

/**
 * An open's copy of the file is ready to draw while the engine still analyses it: render_page with `openSeq` draws
 * its pages. `path` is the path the open was asked for.
 */
export interface DocumentStaged {
  openSeq: number;
  path: string;
  displayName: string;
}

export interface ExternalOpenItem {
  id: number;
  path: string;
}

export interface SearchMatch {
  page: number;
  snippetBefore: string;
  matchText: string;
  snippetAfter: string;
}

export interface SearchResult {
  query: string;
  matches: SearchMatch[];
  truncated: boolean;
}

export interface UpdateInfo {
  available: boolean;
  version?: string;
  notes?: string;
  date?: string;
}

export interface OcrProgress {
  currentPage: number;
  phase: string;
  totalPages: number;
}

type WithFlavour = { flavour?: Flavour | null };

/** The application's commands: name -> [arguments, reply]. */
export interface Commands {
  engine_ping: [Record<string, never>, unknown];
  open_document: [{ path: string } & WithFlavour, Session];
  create_sample_document: [WithFlavour, Session];
  revalidate: [{ flavour: Flavour }, Session];
  search_document_text: [{ query: string; caseSensitive?: boolean; maxMatches?: number }, SearchResult];
  render_page: [{ page: number; width?: number; viewSeq?: number; openSeq?: number }, RenderedPage];
  render_thumbnails: [{ pages: number[]; width?: number; viewSeq?: number }, RenderedPage[]];
  set_pages_in_view: [{ area: 'pages' | 'thumbnails'; seq: number; pages: number[] }, null];
  render_figure_crop: [{ page: number; normBox: number[] }, string];
  mark_node_as_artifact: [{ nodeId: string } & WithFlavour, Session];
  mark_nodes_as_artifact: [{ nodeIds: string[] } & WithFlavour, Session];
  change_node_tag: [{ nodeId: string; newTag: string } & WithFlavour, Session];
  reorder_nodes: [{ parentId: string; orderedChildIds: string[] } & WithFlavour, Session];
  update_table_cells: [{ updates: unknown[] } & WithFlavour, Session];
  unwrap_layout_table: [{ tableId: string } & WithFlavour, Session];
  update_figures: [{ updates: unknown[] } & WithFlavour, Session];
  update_form_fields: [{ updates: unknown[] } & WithFlavour, Session];
  update_metadata: [
    { title?: string | null; language?: string | null; displayDocTitle?: boolean | null } & WithFlavour,
    Session,
  ];
  mark_untagged_as_artifact: [{ page?: number | null } & WithFlavour, Session];
  run_autofix: [{ options?: unknown } & WithFlavour, AutofixResponse];
  undo_edit: [WithFlavour, Session];
  redo_edit: [WithFlavour, Session];
  export_pdf: [{ destPath: string }, string];
  peek_pending_open_files: [Record<string, never>, ExternalOpenItem[]];
  ack_pending_open_files: [{ upToId: number }, null];
  take_pending_open_files: [Record<string, never>, string[]];
  run_offline_ocr_and_tag: [
    { langHint?: string | null; layoutMode?: string | null; rebuildAll?: boolean | null } & WithFlavour,
    OcrTagResponse,
  ];
  cancel_batch_job: [Record<string, never>, null];
  batch_scan_folder: [{ folderPath: string; recursive?: boolean } & WithFlavour, BatchScanReport];
  batch_autofix_folder: [{ report: BatchScanReport; outputDir: string }, BatchScanReport];
  batch_ocr_folder: [
    { report: BatchScanReport; outputDir: string; langHint?: string | null; layoutMode?: string | null },
    BatchScanReport,
  ];
  export_compliance_report: [
    { destPath: string; format: string; reportTitle: string; flavour: string; rows: BatchFileSummary[] },
    string,
  ];
  export_single_audit_report: [{ destPath: string; format: string } & WithFlavour, string];
}

/** One PDF of an audited folder; optional fields arrive as null when unset. */
export interface BatchFileSummary {
  filePath: string;
  relPath: string;
  fileName: string;
  pageCount: number;
  title: string;
  language: string;
  pdfUaPart: string;
  isLikelyScanned: boolean;
  hasStructTree: boolean;
  compliant: boolean;
  profileName: string;
  failedRules: number;
  failedChecks: number;
  autoFixableChecks: number;
  manualChecks: number;
  triageTier: string;
  effortScore: number;
  topIssues: string[];
  error: string | null;
  fixedOutputPath: string | null;
  afterCompliant: boolean | null;
  afterFailedRules: number | null;
  afterFailedChecks: number | null;
  actionsApplied: string[];
  ocrLinesAdded: number | null;
  visualDiffZero: boolean | null;
  visualDiffChangedPixels: number | null;
  /** The validator could not read the file or stopped before a verdict: its zero failures say nothing. */
  validationIncomplete: boolean;
  validationError: string | null;
  /**
   * The file the findings describe: the scanned file, or the copy a job made (which the user keeps; failedRules,
   * failedChecks and compliant stay the scanned file's).
   */
  describes: 'input' | 'output';
}

/** A folder audit: totals and one row per PDF. The front end keeps it and sends it back whole. */
export interface BatchScanReport {
  folderPath: string;
  flavour: string;
  totalFiles: number;
  compliantFiles: number;
  failingFiles: number;
  errorFiles: number;
  scannedFiles: number;
  totalFailedChecks: number;
  totalAutoFixableChecks: number;
  elapsedMs: number;
  cancelled: boolean;
  files: BatchFileSummary[];
}

export type BatchJob = 'scan' | 'autofix' | 'ocr';

/** One "batch-progress" event: a file about to be processed, or the stop on a cancel request. */
export interface BatchProgress {
  job: BatchJob;
  current: number;
  total: number;
  fileName: string;
  cancelled: boolean;
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C][0];
export type ReplyOf<C extends CommandName> = Commands[C][1];

/** Each argument key of a command's arguments: 'required', or 'optional' when it may be left out. */
type ArgPresence<A> = string extends keyof A
  ? Record<string, never>
  : { [K in keyof A]-?: object extends Pick<A, K> ? 'optional' : 'required' };

// Every command's arguments once more as a value, for the check against the contracts table; the type makes the
// compiler refuse a command, an argument or a presence that Commands does not have, and a missing one.
export const COMMAND_ARGS = {
  engine_ping: {},
  open_document: { path: 'required', flavour: 'optional' },
  create_sample_document: { flavour: 'optional' },
  revalidate: { flavour: 'required' },
  search_document_text: { query: 'required', caseSensitive: 'optional', maxMatches: 'optional' },
  render_page: { page: 'required', width: 'optional', viewSeq: 'optional', openSeq: 'optional' },
  render_thumbnails: { pages: 'required', width: 'optional', viewSeq: 'optional' },
  set_pages_in_view: { area: 'required', seq: 'required', pages: 'required' },
  render_figure_crop: { page: 'required', normBox: 'required' },
  mark_node_as_artifact: { nodeId: 'required', flavour: 'optional' },
  mark_nodes_as_artifact: { nodeIds: 'required', flavour: 'optional' },
  change_node_tag: { nodeId: 'required', newTag: 'required', flavour: 'optional' },
  reorder_nodes: { parentId: 'required', orderedChildIds: 'required', flavour: 'optional' },
  update_table_cells: { updates: 'required', flavour: 'optional' },
  unwrap_layout_table: { tableId: 'required', flavour: 'optional' },
  update_figures: { updates: 'required', flavour: 'optional' },
  update_form_fields: { updates: 'required', flavour: 'optional' },
  update_metadata: { title: 'optional', language: 'optional', displayDocTitle: 'optional', flavour: 'optional' },
  mark_untagged_as_artifact: { page: 'optional', flavour: 'optional' },
  run_autofix: { options: 'optional', flavour: 'optional' },
  undo_edit: { flavour: 'optional' },
  redo_edit: { flavour: 'optional' },
  export_pdf: { destPath: 'required' },
  peek_pending_open_files: {},
  ack_pending_open_files: { upToId: 'required' },
  take_pending_open_files: {},
  run_offline_ocr_and_tag: {
    langHint: 'optional',
    layoutMode: 'optional',
    rebuildAll: 'optional',
    flavour: 'optional',
  },
  cancel_batch_job: {},
  batch_scan_folder: { folderPath: 'required', recursive: 'optional', flavour: 'optional' },
  batch_autofix_folder: { report: 'required', outputDir: 'required' },
  batch_ocr_folder: { report: 'required', outputDir: 'required', langHint: 'optional', layoutMode: 'optional' },
  export_compliance_report: {
    destPath: 'required',
    format: 'required',
    reportTitle: 'required',
    flavour: 'required',
    rows: 'required',
  },
  export_single_audit_report: { destPath: 'required', format: 'required', flavour: 'optional' },
} satisfies { [C in CommandName]: ArgPresence<ArgsOf<C>> };

/** Commands that take the validation profile and reply with the document's new session. */
export type SessionCommand = {
  [C in CommandName]: Commands[C][1] extends Session ? (Commands[C][0] extends WithFlavour ? C : never) : never;
}[CommandName];

/** A session command's own arguments; the frame adds its current profile. */
export type SessionArgs<C extends SessionCommand> = Omit<ArgsOf<C>, 'flavour'>;

export type DragDropPayload = {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  position?: { x: number; y: number };
};

/** Events from the native side: name -> payload. */
export interface Events {
  'open-external-pdf': unknown;
  'menu-action': string;
  'document-staged': DocumentStaged;
  'ocr-progress': OcrProgress;
  'batch-progress': BatchProgress;
  'shell:close-requested': Record<string, never>;
  'shell:drag-drop': DragDropPayload;
}

export type EventName = keyof Events;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface MessageOptions {
  title?: string;
  message: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'ok' | 'ok_cancel' | 'yes_no';
}

/** Facilities the host answers itself. */
export interface ShellFacilities {
  'shell:open_dialog': [OpenDialogOptions, string | string[] | null];
  'shell:save_dialog': [SaveDialogOptions, string | null];
  'shell:message': [MessageOptions, boolean];
  'shell:set_title': [{ title: string }, null];
  'shell:close_window': [Record<string, never>, null];
  'shell:app_version': [Record<string, never>, string];
  'shell:check_update': [Record<string, never>, UpdateInfo];
  'shell:install_update': [Record<string, never>, null | string];
  'shell:restart': [Record<string, never>, null];
  'shell:frontend_ready': [Record<string, never>, null];
}

// Every facility once more as a value, for the check against the contracts table; the type makes the compiler
// refuse a name missing here or one ShellFacilities does not have.
const FACILITY_SET = {
  'shell:frontend_ready': true,
  'shell:set_title': true,
  'shell:close_window': true,
  'shell:app_version': true,
  'shell:message': true,
  'shell:open_dialog': true,
  'shell:save_dialog': true,
  'shell:check_update': true,
  'shell:install_update': true,
  'shell:restart': true,
} satisfies Record<keyof ShellFacilities, true>;

export const SHELL_FACILITY_NAMES: readonly string[] = Object.keys(FACILITY_SET);

export type MenuActionId =
  | 'file_open'
  | 'file_sample'
  | 'file_batch'
  | 'file_export_pdf'
  | 'file_export_report'
  | 'edit_autofix'
  | 'edit_undo'
  | 'edit_redo'
  | 'edit_find'
  | 'view_goto_page'
  | 'view_fit_width'
  | 'view_fit_page'
  | 'view_zoom_in'
  | 'view_zoom_out'
  | 'view_zoom_reset'
  | 'app_check_updates';
