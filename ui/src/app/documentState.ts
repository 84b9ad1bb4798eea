// The document session: the open document, what the user is looking at in it, and the activity strips, changed
// only by the actions below. An open resets the view in one step, so no reply can land in a half-reset state.
import { analysisProblem } from '../analysis';
import type { RenderedPageState } from '../components/SingleView';
import type { OverlayMode } from '../logic/overlays';
import { setDraftFlag, type DraftFlags, type TabKey } from '../logic/tabs';
import type { RenderCheck } from '../logic/scrollRender';
import type { MetadataDraft } from '../panels/types';
import { DEFAULT_PROFILE } from '../profiles';
import { docKey } from '../logic/frame';
import type { AutofixResult, DocumentStaged, Flavour, Session, VisualDiffReport } from '../protocol';
import type { Store } from './store';

export type WorkspaceMode = 'single' | 'batch';

export interface MetadataEditor extends MetadataDraft {
  open: boolean;
}

export interface OcrOptions {
  langHint: string;
  layoutMode: string;
  rebuildAll: boolean;
}

/**
 * An open from a file in flight. Once the core has copied the file (`staged`), the page view shows its first page
 * while the analysis runs; the audit follows with the open's reply. A failed or superseded open leaves nothing.
 */
export interface Opening {
  /** The path the open was asked for. */
  path: string;
  staged: DocumentStaged | null;
  /** Page 1 of the staged copy, keyed by previewKey. */
  page: RenderedPageState | null;
}

/** The key of the images of an open that has no session yet. */
export function previewKey(staged: DocumentStaged): string {
  return `opening::${staged.openSeq}`;
}

export interface DocumentState {
  workspaceMode: WorkspaceMode;
  session: Session | null;
  flavour: Flavour;
  exportedSnapshotId: string | null;
  /**
   * The snapshot an open started from: page images are cached per open, so re-opening a file that changed on
   * disk (same path, same page count) never shows the old pages, while edits within one open keep them.
   */
  openSnapshotId: string;
  draftFlags: DraftFlags;
  activeTab: TabKey;
  overlayMode: OverlayMode;
  currentPage: number;
  /** Moves on every request to bring the current page into view. */
  jumpToken: number;
  issuesOnly: boolean;
  selectedNodeId: string | null;
  meta: MetadataEditor;
  renderedPage: RenderedPageState | null;
  renderError: string | null;
  /** Whether the document as opened renders: unknown until a page render of it ends. */
  openRender: RenderCheck;
  lastAutofix: AutofixResult | null;
  lastVisualDiff: VisualDiffReport | null;
  ocr: OcrOptions;
  opening: Opening | null;
  busy: boolean;
  statusText: string;
  errorText: string | null;
  noticeText: string | null;
}

const EMPTY_FLAGS: DraftFlags = new Map();

export const INITIAL_DOCUMENT: DocumentState = {
  workspaceMode: 'single',
  session: null,
  flavour: DEFAULT_PROFILE,
  exportedSnapshotId: null,
  openSnapshotId: '',
  draftFlags: EMPTY_FLAGS,
  activeTab: 'audit',
  overlayMode: 'zones',
  currentPage: 1,
  jumpToken: 0,
  issuesOnly: false,
  selectedNodeId: null,
  meta: { open: false, title: '', language: '', displayDocTitle: true },
  renderedPage: null,
  renderError: null,
  openRender: 'pending',
  lastAutofix: null,
  lastVisualDiff: null,
  ocr: { langHint: 'auto', layoutMode: 'auto', rebuildAll: false },
  opening: null,
  busy: false,
  statusText: '',
  errorText: null,
  noticeText: null,
};

export type DocumentAction =
  /** An open from a file starts: its first page may be shown before its reply. */
  | { type: 'open-start'; path: string }
  /** The core copied a file an open asked for; only the open in flight for that path takes it. */
  | { type: 'staged'; staged: DocumentStaged }
  /** Page 1 of the staged copy of open `openSeq`. */
  | { type: 'preview-rendered'; openSeq: number; page: RenderedPageState }
  /** A document was opened from a file or made as the sample. */
  | { type: 'opened'; session: Session; from: 'file' | 'sample' }
  /** The reply of an edit, undo or redo. */
  | { type: 'session'; session: Session }
  | { type: 'revalidated'; session: Session; flavour: Flavour }
  | { type: 'autofixed'; session: Session; autofix: AutofixResult | null; visualDiff: VisualDiffReport | null }
  | { type: 'ocr-tagged'; session: Session; visualDiff: VisualDiffReport | null }
  | { type: 'exported'; snapshotId: string }
  | { type: 'flavour'; flavour: Flavour }
  | { type: 'workspace'; mode: WorkspaceMode }
  | { type: 'tab'; tab: TabKey }
  /** A tab chosen from an issue card: the overlays switch to what that tab edits. */
  | { type: 'jump-tab'; tab: TabKey }
  | { type: 'overlay-mode'; mode: OverlayMode }
  /** Makes a page current and brings it into view. */
  | { type: 'show-page'; page: number }
  /** Makes a page current without moving the view (it is already in view). */
  | { type: 'current-page'; page: number }
  | { type: 'issues-only'; on: boolean }
  | { type: 'select'; nodeId: string | null }
  /** An overlay clicked on a page: selects its node, and its page and tab when given. */
  | { type: 'select-overlay'; nodeId: string; page?: number; tab?: TabKey }
  /** Untagged content was wrapped: a selected untagged item no longer exists. */
  | { type: 'untagged-gone' }
  | { type: 'metadata-open'; draft: MetadataDraft }
  | { type: 'metadata-close' }
  | { type: 'metadata-draft'; draft: Partial<MetadataDraft> }
  | { type: 'draft-flag'; key: string; dirty: boolean }
  | { type: 'render-start'; docKey: string; page: number }
  | { type: 'rendered'; page: RenderedPageState }
  | { type: 'render-failed'; text: string }
  /** A page render of the scroll view ended: `error` is null when the page rendered. */
  | { type: 'page-render'; error: string | null }
  | { type: 'ocr-options'; options: Partial<OcrOptions> }
  /** A command starts: busy with this status text; the error strip (and the notice, when asked) cleared. */
  | { type: 'begin'; statusText: string; clearNotice: boolean }
  | { type: 'end' }
  | { type: 'status'; text: string }
  | { type: 'error'; text: string | null }
  | { type: 'notice'; text: string | null };

/**
 * A new snapshot empties the draft flags: the drafts were made against the old one. An analysis that does not read
 * leaves the workspace closed and says which key is wrong.
 */
function withSession(s: DocumentState, session: Session): DocumentState {
  const draftFlags = s.session?.snapshotId === session.snapshotId ? s.draftFlags : EMPTY_FLAGS;
  const problem = analysisProblem(session.analysis);
  const errorText = problem ? `Could not read the engine's analysis of this document: ${problem}` : s.errorText;
  return { ...s, session, draftFlags, errorText };
}

/** The first page render decides; a later failure still does (a page that cannot be drawn fails a repair's check). */
function renderCheck(now: RenderCheck, error: string | null): RenderCheck {
  if (typeof now === 'object') return now;
  if (error !== null) return { failed: error };
  return 'renders';
}

export function documentReducer(s: DocumentState, a: DocumentAction): DocumentState {
  switch (a.type) {
    case 'open-start':
      return { ...s, opening: { path: a.path, staged: null, page: null } };
    case 'staged': {
      const o = s.opening;
      if (!o || o.path !== a.staged.path || (o.staged && o.staged.openSeq >= a.staged.openSeq)) return s;
      return { ...s, opening: { ...o, staged: a.staged, page: null } };
    }
    case 'preview-rendered':
      return s.opening?.staged?.openSeq === a.openSeq ? { ...s, opening: { ...s.opening, page: a.page } } : s;
    case 'opened':
      return {
        ...withSession(s, a.session),
        // The first page drawn before the analysis stays on screen: it is the same file.
        renderedPage: a.from === 'file' && s.opening?.page ? { ...s.opening.page, docKey: docKey(a.session) } : null,
        opening: null,
        renderError: null,
        openRender: 'pending',
        exportedSnapshotId: a.session.snapshotId,
        openSnapshotId: a.session.snapshotId,
        workspaceMode: 'single',
        currentPage: 1,
        issuesOnly: false,
        jumpToken: 0,
        selectedNodeId: null,
        meta: { ...s.meta, open: false },
        ocr: a.from === 'file' ? { ...s.ocr, rebuildAll: false } : s.ocr,
        lastAutofix: null,
        lastVisualDiff: null,
        activeTab: 'audit',
      };
    case 'session':
      return withSession(s, a.session);
    case 'revalidated':
      return { ...withSession(s, a.session), flavour: a.flavour };
    case 'autofixed':
      return { ...withSession(s, a.session), lastAutofix: a.autofix, lastVisualDiff: a.visualDiff };
    case 'ocr-tagged':
      return { ...withSession(s, a.session), lastAutofix: null, lastVisualDiff: a.visualDiff };
    case 'exported':
      return { ...s, exportedSnapshotId: a.snapshotId };
    case 'flavour':
      return { ...s, flavour: a.flavour };
    case 'workspace':
      return { ...s, workspaceMode: a.mode };
    case 'tab':
      return { ...s, activeTab: a.tab };
    case 'jump-tab': {
      const overlayMode =
        a.tab === 'tables' || a.tab === 'alt-text'
          ? 'tables-figures'
          : a.tab === 'reading-order'
            ? 'zones'
            : s.overlayMode;
      return { ...s, activeTab: a.tab, overlayMode };
    }
    case 'overlay-mode':
      return { ...s, overlayMode: a.mode };
    case 'show-page':
      return { ...s, currentPage: a.page, jumpToken: s.jumpToken + 1 };
    case 'current-page':
      return { ...s, currentPage: a.page };
    case 'issues-only':
      return { ...s, issuesOnly: a.on };
    case 'select':
      return { ...s, selectedNodeId: a.nodeId };
    case 'select-overlay':
      return {
        ...s,
        selectedNodeId: a.nodeId,
        currentPage: a.page ?? s.currentPage,
        activeTab: a.tab ?? s.activeTab,
      };
    case 'untagged-gone':
      return s.selectedNodeId?.startsWith('u-p') ? { ...s, selectedNodeId: null } : s;
    case 'metadata-open':
      return { ...s, meta: { open: true, ...a.draft } };
    case 'metadata-close':
      return { ...s, meta: { ...s.meta, open: false } };
    case 'metadata-draft':
      return { ...s, meta: { ...s.meta, ...a.draft } };
    case 'draft-flag': {
      const draftFlags = setDraftFlag(s.draftFlags, a.key, a.dirty);
      return draftFlags === s.draftFlags ? s : { ...s, draftFlags };
    }
    case 'render-start': {
      const rp = s.renderedPage;
      const keep = rp && rp.docKey === a.docKey && rp.page === a.page ? rp : null;
      return { ...s, renderError: null, renderedPage: keep };
    }
    case 'rendered':
      return { ...s, renderError: null, renderedPage: a.page, openRender: renderCheck(s.openRender, null) };
    case 'render-failed':
      return {
        ...s,
        renderedPage: null,
        renderError: a.text,
        errorText: `PDFium render error: ${a.text}`,
        openRender: renderCheck(s.openRender, a.text),
      };
    case 'page-render': {
      const openRender = renderCheck(s.openRender, a.error);
      return openRender === s.openRender ? s : { ...s, openRender };
    }
    case 'ocr-options':
      return { ...s, ocr: { ...s.ocr, ...a.options } };
    case 'begin':
      return {
        ...s,
        busy: true,
        statusText: a.statusText,
        errorText: null,
        noticeText: a.clearNotice ? null : s.noticeText,
      };
    case 'end':
      return { ...s, busy: false, statusText: '', opening: null };
    case 'status':
      return { ...s, statusText: a.text };
    case 'error':
      return { ...s, errorText: a.text };
    case 'notice':
      return { ...s, noticeText: a.text };
  }
}

export type DocumentStore = Store<DocumentState, DocumentAction>;
