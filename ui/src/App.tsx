// The root component: owns every piece of state, every call to the core and every listener, and hands values and
// callbacks down. Handlers registered once read the current state through `live` and the mirrors, never through
// values captured when they were registered.
import { useEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';
import { readAnalysis } from './analysis';
import { BatchView } from './batch/BatchView';
import { CanvasBar } from './components/CanvasBar';
import { FindBar } from './components/FindBar';
import { DragOverlay, StatusBar, StatusStrips, TopBar, Welcome } from './components/Frame';
import { Inspector } from './components/Inspector';
import { PageNavRail } from './components/PageNavRail';
import { ScrollView } from './components/ScrollView';
import { SingleView, type RenderedPageState } from './components/SingleView';
import { handleExternalEvent, handleExternalList, SECOND_PEEK_MS } from './logic/external';
import { FindController, INITIAL_FIND, MAX_MATCHES, type FindState } from './logic/find';
import {
  CLOSE_QUESTION,
  CLOSE_TITLE,
  OCR_LABEL,
  OCR_STATUS,
  REPLACE_DOC_TITLE,
  autofixOptions,
  docKey as docKeyOf,
  firstPdfPath,
  hasUnexported as hasUnexportedOf,
  installQuestion,
  ocrClass,
  ocrNotice,
  ocrProgressText,
  pdfExportName,
  replaceDocQuestion,
  reportExportName,
  reportFormat,
  shortcutPrefix as shortcutPrefixOf,
  statusBarText,
  windowTitle,
} from './logic/frame';
import { decideKey, isEditingTarget, isFocusInControl } from './logic/keyboard';
import { menuActionToRun } from './logic/menu';
import { buildOverlaysByPage, type OverlayMode } from './logic/overlays';
import {
  buildPageIssueMap,
  canStep,
  clampPage,
  displayedPages as displayedPagesOf,
  issuePages as issuePagesOf,
  issuesOnlyTarget,
  nextIssuePage,
  parsePageText,
  stepTarget,
} from './logic/pageNav';
import {
  clampSplit,
  defaultStore,
  readNavOpen,
  readScrollMode,
  readSplit,
  writeNavOpen,
  writeScrollMode,
  writeSplit,
  type PageDisplayMode,
} from './logic/prefs';
import { addRecent, clearRecent, readRecent, type RecentFile } from './logic/recent';
import { anyDraft, DRAFTS_TITLE, draftsQuestion, setDraftFlag, type DraftFlags, type TabKey } from './logic/tabs';
import { fitPage as fitPageZoom, fitWidth as fitWidthZoom, zoomIn, zoomOut, ZOOM_DEFAULT } from './logic/zoom';
import { pageAspect } from './analysis';
import { MetadataStrip as MetadataSlot } from './panels';
import { metadataDraftFrom } from './panels/metadata/metadataLogic';
import type { EditRequest } from './panels/types';
import type { AutofixResult, Flavour, MenuActionId, Session, UpdateInfo, VisualDiffReport } from './protocol';
import * as shell from './shell';
import { errorText, invoke } from './shell';

const store = defaultStore();
const EMPTY_FLAGS: DraftFlags = new Map();

function platformName(): string | undefined {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return nav.userAgentData?.platform || nav.platform || undefined;
}

export function App() {
  const [workspaceMode, setWorkspaceMode] = useState<'single' | 'batch'>('single');
  const [session, setSession] = useState<Session | null>(null);
  const [flavour, setFlavour] = useState<Flavour>('ua1');
  const [activeTab, setActiveTab] = useState<TabKey>('audit');
  const [currentPage, setCurrentPage] = useState(1);
  const [zoomWidth, setZoomWidth] = useState(ZOOM_DEFAULT);
  const [renderedPage, setRenderedPage] = useState<RenderedPageState | null>(null);
  const [renderError, setRenderError] = useState<string | null>(null);
  const [recentFiles, setRecentFiles] = useState<RecentFile[]>(() => readRecent(store));
  const [dragActive, setDragActive] = useState(false);
  const [overlayMode, setOverlayMode] = useState<OverlayMode>('zones');
  const [selectedNodeId, setSelectedNodeId] = useState<string | null>(null);
  const [meta, setMeta] = useState({ open: false, title: '', language: '', displayDocTitle: true });
  const [batchProgress, setBatchProgress] = useState<unknown>(null);
  const [ocrLangHint, setOcrLangHint] = useState('auto');
  const [ocrLayoutMode, setOcrLayoutMode] = useState('auto');
  const [ocrRebuildAll, setOcrRebuildAll] = useState(false);
  const [appVersion, setAppVersion] = useState('1.4.0');
  const [exportedSnapshotId, setExportedSnapshotId] = useState<string | null>(null);
  // The snapshot an open started from: page images are cached per open, so re-opening a file that changed on
  // disk (same path, same page count) never shows the old pages, while edits within one open keep them.
  const [openSnapshotId, setOpenSnapshotId] = useState('');
  const [splitPercent, setSplitPercent] = useState(() => readSplit(store));
  const [splitDragging, setSplitDragging] = useState(false);
  const [pageJumpText, setPageJumpText] = useState('1');
  const [pageNavOpen, setPageNavOpen] = useState(() => readNavOpen(store));
  const [pageDisplayMode, setPageDisplayMode] = useState<PageDisplayMode>(() => readScrollMode(store));
  const [issuesOnly, setIssuesOnlyState] = useState(false);
  const [jumpToken, setJumpToken] = useState(0);
  const [find, setFind] = useState<FindState>(INITIAL_FIND);
  const [draftFlags, setDraftFlags] = useState<DraftFlags>(EMPTY_FLAGS);
  const [updateChecking, setUpdateChecking] = useState(false);
  const [availableUpdate, setAvailableUpdate] = useState<UpdateInfo | null>(null);
  const [updateStatus, setUpdateStatus] = useState<string | null>(null);
  const [updateInstalling, setUpdateInstalling] = useState(false);
  const [busy, setBusyState] = useState(false);
  const [statusText, setStatusText] = useState('');
  const [errorTextState, setErrorText] = useState<string | null>(null);
  const [noticeText, setNoticeText] = useState<string | null>(null);
  const [lastAutofix, setLastAutofix] = useState<AutofixResult | null>(null);
  const [lastVisualDiff, setLastVisualDiff] = useState<VisualDiffReport | null>(null);

  // Derived values.
  const analysis = session ? readAnalysis(session.analysis) : null;
  const docOpen = !!(session && analysis);
  const hasUnexported = hasUnexportedOf(session, exportedSnapshotId);
  const hasDrafts = anyDraft(draftFlags) || meta.open;
  const dirty = hasUnexported || hasDrafts;
  const prefix = useMemo(() => shortcutPrefixOf(platformName(), navigator.userAgent), []);
  const currentDocKey = docKeyOf(session);
  const pageCount = analysis?.inspection.pageCount ?? 0;
  const pageIssueMap = useMemo(() => buildPageIssueMap(analysis), [analysis]);
  const issuePages = useMemo(() => issuePagesOf(pageIssueMap, pageCount), [pageIssueMap, pageCount]);
  const displayedPages = useMemo(
    () => displayedPagesOf(issuePages, pageCount, issuesOnly),
    [issuePages, pageCount, issuesOnly],
  );
  const scannedPagesSet = useMemo(
    () => new Set((analysis?.inspection.scannedPages ?? []).filter((p) => p > 0)),
    [analysis],
  );
  const overlaysByPage = useMemo(
    () => buildOverlaysByPage(analysis, overlayMode, activeTab, selectedNodeId),
    [analysis, overlayMode, activeTab, selectedNodeId],
  );

  // Mirrors for replies that arrive later and for handlers registered once.
  const docKeyRef = useRef('');
  const pageCountRef = useRef(0);
  const busyRef = useRef(false);
  docKeyRef.current = currentDocKey;
  pageCountRef.current = pageCount;
  busyRef.current = busy;
  const liveNow = {
    session,
    analysis,
    flavour,
    workspaceMode,
    dirty,
    hasDrafts,
    draftFlags,
    metaOpen: meta.open,
    currentPage,
    issuesOnly,
    issuePages,
    displayedPages,
    selectedNodeId,
    zoomWidth,
    pageNavOpen,
    pageDisplayMode,
    availableUpdate,
    updateChecking,
    updateInstalling,
    appVersion,
    findOpen: find.open,
  };
  const live = useRef(liveNow);
  live.current = liveNow;

  const findInputRef = useRef<HTMLInputElement>(null);
  const pageJumpRef = useRef<HTMLInputElement>(null);
  const viewRegionRef = useRef<HTMLDivElement>(null);
  const workspaceRef = useRef<HTMLDivElement>(null);

  const setBusy = (v: boolean) => {
    busyRef.current = v;
    setBusyState(v);
  };
  const begin = (text: string) => {
    setBusy(true);
    setStatusText(text);
  };
  const end = () => {
    setBusy(false);
    setStatusText('');
  };

  /** Every session change goes through here: a new snapshot empties the draft flags. */
  const shownSnapshot = useRef<string | null>(null);
  const applySession = (s: Session) => {
    if (shownSnapshot.current !== s.snapshotId) setDraftFlags(EMPTY_FLAGS);
    shownSnapshot.current = s.snapshotId;
    setSession(s);
  };

  // ---- page navigation ----
  /** Makes `p` the current page and brings it into view. */
  const showPage = (p: number) => {
    setCurrentPage(p);
    setJumpToken((t) => t + 1);
  };
  const jumpToPage = (p: number) => {
    const n = pageCountRef.current || live.current.analysis?.inspection.pageCount || 0;
    if (n <= 0 || !Number.isFinite(p)) return;
    const q = clampPage(Math.round(p), n);
    if (live.current.issuesOnly && !live.current.issuePages.includes(q)) setIssuesOnlyState(false);
    showPage(q);
  };
  const stepPage = (d: -1 | 1) => {
    if (!live.current.session) return;
    const t = stepTarget(live.current.displayedPages, live.current.currentPage, d);
    if (t !== null) showPage(t);
  };
  const setIssuesOnly = (v: boolean) => {
    setIssuesOnlyState(v);
    if (v) {
      const t = issuesOnlyTarget(live.current.issuePages, live.current.currentPage);
      if (t !== null) showPage(t);
    }
  };
  const jumpNextIssuePage = () => {
    const t = nextIssuePage(live.current.issuePages, live.current.currentPage);
    if (t !== null) showPage(t);
  };
  const selectNode = (id: string, page: number) => {
    setSelectedNodeId(id);
    if (page > 0) jumpToPage(page);
  };
  const commitPageJump = () => {
    const n = parsePageText(pageJumpText);
    if (n === null) {
      setPageJumpText(String(live.current.currentPage));
      return;
    }
    const count = pageCountRef.current;
    if (count > 0) setPageJumpText(String(clampPage(n, count)));
    jumpToPage(n);
  };
  useEffect(() => setPageJumpText(String(currentPage)), [currentPage]);

  // ---- find ----
  const finderRef = useRef<FindController | null>(null);
  if (!finderRef.current) {
    finderRef.current = new FindController({
      search: (query) => invoke('search_document_text', { query, caseSensitive: false, maxMatches: MAX_MATCHES }),
      docKey: () => docKeyRef.current,
      hasDoc: () => !!live.current.session,
      currentPage: () => live.current.currentPage,
      jumpToPage: (p) => actionsRef.current.jumpToPage(p),
      setError: (t) => setErrorText(t),
      onChange: (s) => setFind(s),
    });
  }
  const finder = finderRef.current;
  const snapshotId = session?.snapshotId ?? '';
  useEffect(() => {
    finder.refresh();
  }, [snapshotId, finder]);
  useEffect(() => () => finder.dispose(), [finder]);

  const openFind = () => {
    if (live.current.workspaceMode !== 'single' || !live.current.session) return;
    if (!finder.open()) return;
    requestAnimationFrame(() => {
      findInputRef.current?.focus();
      findInputRef.current?.select();
    });
  };
  const focusPageJump = () => {
    if (live.current.workspaceMode !== 'single' || !live.current.session) return;
    pageJumpRef.current?.focus();
    pageJumpRef.current?.select();
  };

  // ---- zoom and fit ----
  const regionSize = (): { w: number; h: number } | null => {
    const el = viewRegionRef.current;
    if (!el) return null;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 && r.height <= 0) return null;
    return { w: r.width, h: r.height };
  };
  const fitWidth = () => {
    const r = regionSize();
    if (r) setZoomWidth(fitWidthZoom(r.w, live.current.pageNavOpen));
  };
  const fitPage = () => {
    const r = regionSize();
    if (!r) return;
    const aspect = pageAspect(live.current.analysis?.inspection.pageSizes ?? [], live.current.currentPage);
    setZoomWidth(fitPageZoom(r.w, r.h, live.current.pageNavOpen, live.current.pageDisplayMode === 'scroll', aspect));
  };

  // ---- confirmations ----
  const confirmReplace = async (): Promise<boolean> => {
    if (!live.current.dirty) return true;
    try {
      return await shell.confirm(REPLACE_DOC_TITLE, replaceDocQuestion(live.current.hasDrafts));
    } catch {
      return false;
    }
  };
  const confirmDiscardDrafts = async (label: string, panelKey?: string): Promise<boolean> => {
    const q = draftsQuestion(live.current.draftFlags, live.current.metaOpen, label, panelKey);
    if (q === null) return true;
    try {
      return await shell.confirm(DRAFTS_TITLE, q);
    } catch {
      return false;
    }
  };

  // ---- document lifecycle ----
  const applyOpened = (s: Session, resetOcrRebuild: boolean) => {
    docKeyRef.current = docKeyOf(s);
    pageCountRef.current = readAnalysis(s.analysis)?.inspection.pageCount ?? 0;
    setRenderedPage(null);
    setRenderError(null);
    applySession(s);
    setExportedSnapshotId(s.snapshotId);
    setOpenSnapshotId(s.snapshotId);
    setWorkspaceMode('single');
    setCurrentPage(1);
    setIssuesOnlyState(false);
    setJumpToken(0);
    setSelectedNodeId(null);
    setMeta((m) => ({ ...m, open: false }));
    if (resetOcrRebuild) setOcrRebuildAll(false);
    finder.reset();
    setLastAutofix(null);
    setLastVisualDiff(null);
    setActiveTab('audit');
  };

  const openPath = async (path: string) => {
    if (busyRef.current) {
      setErrorText('Please wait for the current remediation or OCR operation to finish before opening another PDF.');
      return;
    }
    if (!(await confirmReplace())) return;
    if (busyRef.current) return;
    finder.cancel();
    setErrorText(null);
    setNoticeText(null);
    begin('Running local veraPDF & StructTree inspection…');
    try {
      const s = await invoke('open_document', { path, flavour: live.current.flavour });
      finder.cancel();
      applyOpened(s, true);
      setRecentFiles(addRecent(store, path, Date.now()));
    } catch (e) {
      const t = errorText(e);
      if (!t.includes('STALE_OPEN')) setErrorText(t);
    } finally {
      end();
    }
  };

  const openWithDialog = async () => {
    setErrorText(null);
    setNoticeText(null);
    let chosen: string | string[] | null;
    try {
      chosen = await shell.openDialog({ multiple: false, filters: [{ name: 'PDF Document', extensions: ['pdf'] }] });
    } catch (e) {
      setErrorText(errorText(e));
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path === 'string' && path !== '') await openPath(path);
  };

  const openSample = async () => {
    if (!(await confirmReplace())) return;
    if (busyRef.current) return;
    finder.cancel();
    setErrorText(null);
    setNoticeText(null);
    begin('Generating Fall 2026 Syllabus sample & running veraPDF…');
    try {
      const s = await invoke('create_sample_document', { flavour: live.current.flavour });
      finder.cancel();
      applyOpened(s, false);
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      end();
    }
  };

  const switchFlavour = async (p: Flavour) => {
    const L = live.current;
    if (p === L.flavour) return;
    if (!L.session || !L.analysis || L.workspaceMode === 'batch') {
      setFlavour(p);
      return;
    }
    if (busyRef.current) return;
    const old = L.flavour;
    const key = docKeyRef.current;
    setErrorText(null);
    begin(`Re-validating against ${p.toUpperCase()}…`);
    try {
      const s = await invoke('revalidate', { flavour: p });
      if (docKeyRef.current !== key) return;
      setFlavour(p);
      applySession(s);
    } catch (e) {
      setErrorText(`Failed to switch to ${p.toUpperCase()} (still showing ${old.toUpperCase()} report): ${errorText(e)}`);
    } finally {
      end();
    }
  };

  const runAutofix = async () => {
    const a = live.current.analysis;
    if (!live.current.session || !a) return;
    if (!(await confirmDiscardDrafts('Auto-Fix'))) return;
    if (busyRef.current) return;
    setErrorText(null);
    setNoticeText(null);
    begin('Running Tier-1 Safe Auto-Fix + 150 DPI PDFium Visual Diff…');
    try {
      const flav = live.current.flavour;
      const r = await invoke('run_autofix', { flavour: flav, options: autofixOptions(a.inspection, flav) });
      applySession(r.session);
      setLastAutofix(r.autofix ?? null);
      setLastVisualDiff(r.visualDiff ?? null);
      const warnings = Array.isArray(r.autofix?.warnings) ? r.autofix.warnings : [];
      const applied = Array.isArray(r.autofix?.actionsApplied) ? r.autofix.actionsApplied : [];
      if (warnings.length > 0 && applied.length === 0) setErrorText(String(warnings[0]));
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      end();
    }
  };

  const runOcr = async () => {
    const a = live.current.analysis;
    if (!live.current.session || !a) return;
    const cls = ocrClass(a.inspection);
    if (!(await confirmDiscardDrafts(OCR_LABEL[cls]))) return;
    if (busyRef.current) return;
    setErrorText(null);
    setNoticeText(null);
    begin(OCR_STATUS[cls]);
    try {
      const r = await invoke('run_offline_ocr_and_tag', {
        flavour: live.current.flavour,
        langHint: ocrLangHint === 'auto' ? null : ocrLangHint,
        layoutMode: ocrLayoutMode,
        rebuildAll: ocrRebuildAll,
      });
      applySession(r.session);
      setLastAutofix(null);
      setLastVisualDiff(r.visualDiff ?? null);
      setNoticeText(ocrNotice(r));
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      end();
    }
  };

  const undoRedo = async (which: 'undo' | 'redo') => {
    const s = live.current.session;
    if (!s || !(which === 'undo' ? s.canUndo : s.canRedo)) return;
    if (!(await confirmDiscardDrafts(which === 'undo' ? 'Undo' : 'Redo'))) return;
    if (busyRef.current) return;
    setErrorText(null);
    begin(which === 'undo' ? 'Reverting snapshot…' : 'Restoring snapshot…');
    try {
      const r = await invoke(which === 'undo' ? 'undo_edit' : 'redo_edit', { flavour: live.current.flavour });
      applySession(r);
    } catch (e) {
      setErrorText(errorText(e));
    } finally {
      end();
    }
  };

  const exportPdf = async () => {
    const s = live.current.session;
    if (!s) return;
    setErrorText(null);
    const snap = s.snapshotId;
    let dest: string | null;
    try {
      dest = await shell.saveDialog({
        defaultPath: pdfExportName(s.displayName),
        filters: [{ name: 'PDF Document', extensions: ['pdf'] }],
      });
    } catch (e) {
      setErrorText(errorText(e));
      return;
    }
    if (!dest) return;
    try {
      const out = await invoke('export_pdf', { destPath: dest });
      setExportedSnapshotId(snap);
      setNoticeText(`Exported fixed PDF to: ${out}`);
    } catch (e) {
      setErrorText(errorText(e));
    }
  };

  const exportReport = async () => {
    const s = live.current.session;
    if (!s) return;
    setErrorText(null);
    let dest: string | null;
    try {
      dest = await shell.saveDialog({
        defaultPath: reportExportName(s.displayName),
        filters: [
          { name: 'HTML Audit Certificate (Printable PDF)', extensions: ['html'] },
          { name: 'CSV Spreadsheet', extensions: ['csv'] },
        ],
      });
    } catch (e) {
      setErrorText(errorText(e));
      return;
    }
    if (!dest) return;
    try {
      const out = await invoke('export_single_audit_report', {
        destPath: dest,
        format: reportFormat(dest),
        flavour: live.current.flavour,
      });
      setNoticeText(`Exported compliance report to: ${out}`);
    } catch (e) {
      setErrorText(errorText(e));
    }
  };

  /** The common form of a document edit started from a panel. */
  const runEdit = async <C extends EditRequest['command']>(req: EditRequest<C>): Promise<boolean> => {
    if (!live.current.session) return false;
    if (!(await confirmDiscardDrafts(req.label, req.panelKey))) return false;
    if (busyRef.current) return false;
    setErrorText(null);
    begin(req.statusText);
    try {
      const s = (await invoke(req.command, { ...req.args, flavour: live.current.flavour } as never)) as Session;
      applySession(s);
      req.onSuccess?.(s);
      return true;
    } catch (e) {
      setErrorText(errorText(e));
      return false;
    } finally {
      end();
    }
  };

  const markUntaggedArtifact = (page: number | null) => {
    void runEdit({
      label: 'Mark Untagged Content as /Artifact',
      statusText:
        page !== null
          ? `Wrapping untagged content on page ${page} as /Artifact (0px diff)…`
          : 'Wrapping all stray untagged content as /Artifact (0px diff)…',
      command: 'mark_untagged_as_artifact',
      args: { page },
      onSuccess: (s) => {
        setSelectedNodeId((cur) => (cur && cur.startsWith('u-p') ? null : cur));
        const raw = s.editSummary?.wrappedUntagged;
        const n = typeof raw === 'number' ? raw : 0;
        setNoticeText(
          `Wrapped ${n} untagged operator run${n === 1 ? '' : 's'}${page !== null ? ` on page ${page}` : ''} as /Artifact (0px visual diff). Undo anytime.`,
        );
      },
    });
  };

  const openMetadata = () => {
    const a = live.current.analysis;
    if (!live.current.session || !a) return;
    setMeta({ open: true, ...metadataDraftFrom(a.inspection) });
  };

  const jumpTab = (tab: TabKey) => {
    setActiveTab(tab);
    if (tab === 'tables' || tab === 'alt-text') setOverlayMode('tables-figures');
    else if (tab === 'reading-order') setOverlayMode('zones');
  };

  const highlightUntagged = () => {
    setOverlayMode('untagged');
    const first = live.current.analysis?.inspection.untaggedItems[0];
    if (first && first.page > 0) {
      jumpToPage(first.page);
      setSelectedNodeId(first.untaggedId);
    }
  };

  // ---- updates ----
  const checkUpdates = async () => {
    if (live.current.updateChecking || live.current.updateInstalling) return;
    live.current.updateChecking = true;
    setUpdateChecking(true);
    setUpdateStatus('Checking signed release manifest…');
    try {
      const info = await shell.checkUpdate();
      if (info && info.available) {
        setAvailableUpdate(info);
        setUpdateStatus(null);
      } else {
        setAvailableUpdate(null);
        const text = `Up to date (v${live.current.appVersion})`;
        setUpdateStatus(text);
        setTimeout(() => setUpdateStatus((cur) => (cur === text ? null : cur)), 4000);
      }
    } catch {
      const text = 'Offline — unable to reach update server';
      setUpdateStatus(text);
      setTimeout(() => setUpdateStatus((cur) => (cur === text ? null : cur)), 4500);
    } finally {
      setUpdateChecking(false);
    }
  };

  const installUpdate = async () => {
    if (!live.current.availableUpdate || live.current.updateInstalling) return;
    if (live.current.dirty) {
      let ok = false;
      try {
        ok = await shell.confirm('Unsaved Changes', installQuestion(live.current.hasDrafts));
      } catch {
        ok = false;
      }
      if (!ok) return;
    }
    live.current.updateInstalling = true;
    setUpdateInstalling(true);
    try {
      await shell.installUpdate();
      await shell.restart();
    } catch (e) {
      setErrorText(`Update install failed: ${errorText(e)}`);
      setUpdateStatus(null);
    } finally {
      setUpdateInstalling(false);
    }
  };

  // ---- menu ----
  const menu = (id: unknown) => {
    const L = live.current;
    if (id === 'file_batch') {
      setWorkspaceMode('batch');
      return;
    }
    const run: MenuActionId | null = menuActionToRun(id, {
      busy: busyRef.current,
      hasDoc: !!L.session,
      workspace: L.workspaceMode === 'single',
      canUndo: !!L.session?.canUndo,
      canRedo: !!L.session?.canRedo,
    });
    switch (run) {
      case 'file_open':
        return void openWithDialog();
      case 'file_sample':
        return void openSample();
      case 'file_export_pdf':
        return void exportPdf();
      case 'file_export_report':
        return void exportReport();
      case 'edit_autofix':
        return void runAutofix();
      case 'edit_undo':
        return void undoRedo('undo');
      case 'edit_redo':
        return void undoRedo('redo');
      case 'edit_find':
        return openFind();
      case 'view_goto_page':
        return focusPageJump();
      case 'view_fit_width':
        return fitWidth();
      case 'view_fit_page':
        return fitPage();
      case 'view_zoom_in':
        return setZoomWidth(zoomIn);
      case 'view_zoom_out':
        return setZoomWidth(zoomOut);
      case 'view_zoom_reset':
        return setZoomWidth(ZOOM_DEFAULT);
      case 'app_check_updates':
        return void checkUpdates();
      default:
        return;
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const L = live.current;
    const decision = decideKey(
      {
        key: e.key,
        metaKey: e.metaKey,
        ctrlKey: e.ctrlKey,
        shiftKey: e.shiftKey,
        editing: isEditingTarget(e.target),
        focusInControl: isFocusInControl(document.activeElement),
      },
      {
        workspaceWithDoc: L.workspaceMode === 'single' && !!L.session && !!L.analysis,
        findOpen: L.findOpen,
        hasDisplayedPages: L.displayedPages.length > 0,
      },
    );
    if (!decision) return;
    if (decision.preventDefault) e.preventDefault();
    const a = decision.action;
    switch (a.kind) {
      case 'open-find':
        return openFind();
      case 'focus-page-jump':
        return focusPageJump();
      case 'close-find':
        return finder.close();
      case 'tab':
        return setActiveTab(a.tab);
      case 'fit-width':
        return fitWidth();
      case 'fit-page':
        return fitPage();
      case 'step':
        return stepPage(a.d);
      case 'first':
        return jumpToPage(L.displayedPages[0]);
      case 'last':
        return jumpToPage(L.displayedPages[L.displayedPages.length - 1]);
    }
  };

  const onCloseRequested = async () => {
    if (!live.current.dirty) {
      await shell.closeWindow().catch(() => undefined);
      return;
    }
    let ok = true;
    try {
      ok = await shell.message({ title: CLOSE_TITLE, message: CLOSE_QUESTION, kind: 'warning', buttons: 'ok_cancel' });
    } catch {
      ok = true;
    }
    if (ok) await shell.closeWindow().catch(() => undefined);
  };

  const onDrag = (p: { type: string; paths: string[] }) => {
    if (p.type === 'enter' || p.type === 'over') {
      if (!busyRef.current) setDragActive(true);
    } else if (p.type === 'leave') {
      setDragActive(false);
    } else if (p.type === 'drop') {
      setDragActive(false);
      if (busyRef.current) {
        setErrorText('Please wait for the current remediation or OCR task to finish before dropping another PDF.');
        return;
      }
      const pdf = firstPdfPath(p.paths);
      if (pdf) void openPath(pdf);
      else if (p.paths.length > 0) setErrorText('Please drop a .pdf file to inspect.');
    }
  };

  const actions = {
    jumpToPage,
    openPath,
    menu,
    onKeyDown,
    onCloseRequested,
    onDrag,
  };
  const actionsRef = useRef(actions);
  actionsRef.current = actions;

  // ---- start-up: listeners, version, external opens ----
  useEffect(() => {
    let ended = false;
    const offs: (() => void)[] = [];
    const safeListen = (f: () => () => void) => {
      try {
        offs.push(f());
        return true;
      } catch {
        return false;
      }
    };
    safeListen(() => shell.listen('menu-action', (id) => actionsRef.current.menu(id)));
    safeListen(() => shell.listen('ocr-progress', (p) => setStatusText(ocrProgressText(p ?? {}))));
    safeListen(() => shell.listen('batch-progress', (p) => setBatchProgress(p)));
    safeListen(() => shell.onCloseRequested(() => void actionsRef.current.onCloseRequested()));
    safeListen(() => shell.onDragDrop((p) => actionsRef.current.onDrag(p)));
    const keyHandler = (e: KeyboardEvent) => actionsRef.current.onKeyDown(e);
    window.addEventListener('keydown', keyHandler);
    offs.push(() => window.removeEventListener('keydown', keyHandler));

    shell
      .appVersion()
      .then((v) => {
        if (!ended && typeof v === 'string' && v !== '') setAppVersion(v);
      })
      .catch(() => undefined);

    const host = {
      ack: (upToId: number) => invoke('ack_pending_open_files', { upToId }),
      open: (path: string) => {
        if (!ended) void actionsRef.current.openPath(path);
      },
    };
    const peek = () => {
      if (ended) return;
      invoke('peek_pending_open_files', {})
        .then((list) => {
          if (!ended) handleExternalList(list, host);
        })
        .catch(() => undefined);
    };
    const listening = safeListen(() =>
      shell.listen('open-external-pdf', (payload) => {
        if (!ended) handleExternalEvent(payload, host);
      }),
    );
    peek();
    let timer: ReturnType<typeof setTimeout> | null = null;
    if (listening) timer = setTimeout(peek, SECOND_PEEK_MS);
    shell.frontendReady();
    return () => {
      ended = true;
      if (timer !== null) clearTimeout(timer);
      for (const off of offs) off();
    };
  }, []);

  // ---- window title ----
  useEffect(() => {
    shell.setTitle(windowTitle(workspaceMode, docOpen ? session : null, dirty)).catch(() => undefined);
  }, [session, workspaceMode, dirty, docOpen]);

  // ---- preferences ----
  useEffect(() => writeSplit(store, splitPercent), [splitPercent]);
  useEffect(() => writeNavOpen(store, pageNavOpen), [pageNavOpen]);
  useEffect(() => writeScrollMode(store, pageDisplayMode), [pageDisplayMode]);

  // ---- single-page view rendering ----
  const renderSeq = useRef(0);
  const pendingRender = useRef<{ key: string; page: number; width: number } | null>(null);
  useEffect(() => {
    const seq = ++renderSeq.current;
    if (!session || !analysis || workspaceMode !== 'single' || pageDisplayMode === 'scroll') {
      pendingRender.current = null;
      return;
    }
    const key = docKeyOf(session);
    const page = currentPage;
    const width = zoomWidth;
    pendingRender.current = { key, page, width };
    setRenderError(null);
    setRenderedPage((rp) => (rp && rp.docKey === key && rp.page === page ? rp : null));
    invoke('render_page', { page, width }).then(
      (reply) => {
        const pr = pendingRender.current;
        if (seq !== renderSeq.current || docKeyRef.current !== key) return;
        if (!pr || pr.key !== key || pr.page !== page || pr.width !== width) return;
        setRenderError(null);
        setRenderedPage({ docKey: key, page, width, data: reply });
      },
      (e) => {
        if (seq !== renderSeq.current || docKeyRef.current !== key) return;
        const t = errorText(e);
        setRenderedPage(null);
        setRenderError(t);
        setErrorText(`PDFium render error: ${t}`);
      },
    );
    // The analysis object changes with the session; the session is the trigger.
  }, [session, workspaceMode, pageDisplayMode, currentPage, zoomWidth]);

  // ---- split handle ----
  const startSplitDrag = (e: ReactPointerEvent) => {
    e.preventDefault();
    setSplitDragging(true);
    const move = (ev: PointerEvent) => {
      const el = workspaceRef.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      if (r.width > 0) setSplitPercent(clampSplit(((ev.clientX - r.left) / r.width) * 100));
    };
    const up = () => {
      setSplitDragging(false);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  // ---- screen ----
  const validationStripShown = workspaceMode === 'single' && docOpen;
  const dot: 'busy' | 'fail' | 'ok' = busy ? 'busy' : analysis && !analysis.validation.compliant ? 'fail' : 'ok';

  let main;
  if (workspaceMode === 'batch') {
    main = <BatchView busy={busy} progress={batchProgress} />;
  } else if (!session || !analysis) {
    main = (
      <Welcome
        busy={busy}
        dragActive={dragActive}
        recentFiles={recentFiles}
        prefix={prefix}
        onOpen={() => void openWithDialog()}
        onSample={() => void openSample()}
        onBatch={() => setWorkspaceMode('batch')}
        onOpenRecent={(p) => void openPath(p)}
        onClearRecent={() => setRecentFiles(clearRecent(store))}
      />
    );
  } else {
    const ins = analysis.inspection;
    const railKey = `${session.originalPath}::${openSnapshotId}::${ins.pageCount}`;
    const gridStyle: CSSProperties = { gridTemplateColumns: `${splitPercent}% 6px 1fr` };
    main = (
      <div className={`workspace${splitDragging ? ' is-dragging' : ''}`} style={gridStyle} ref={workspaceRef}>
        <section className="canvas-pane" aria-label="PDF page preview">
          <CanvasBar
            prefix={prefix}
            pageCount={ins.pageCount}
            pageNavOpen={pageNavOpen}
            onToggleNav={() => setPageNavOpen((v) => !v)}
            issuesOnly={issuesOnly}
            issuePagesCount={issuePages.length}
            onToggleIssuesOnly={() => setIssuesOnly(!issuesOnly)}
            canBack={canStep(displayedPages, currentPage, -1)}
            canForward={canStep(displayedPages, currentPage, 1)}
            onStep={stepPage}
            pageJumpText={pageJumpText}
            onPageJumpText={setPageJumpText}
            onPageJumpCommit={commitPageJump}
            pageJumpRef={pageJumpRef}
            pageDisplayMode={pageDisplayMode}
            onPageDisplayMode={setPageDisplayMode}
            overlayMode={overlayMode}
            onOverlayMode={setOverlayMode}
            untaggedCount={ins.untaggedItems.length}
            findOpen={find.open}
            onToggleFind={() => (find.open ? finder.close() : openFind())}
            zoomWidth={zoomWidth}
            onZoomIn={() => setZoomWidth(zoomIn)}
            onZoomOut={() => setZoomWidth(zoomOut)}
            onFitWidth={fitWidth}
            onFitPage={fitPage}
          />
          {find.open && (
            <FindBar
              state={find}
              inputRef={findInputRef}
              onType={(t) => finder.type(t)}
              onStep={(d) => finder.step(d)}
              onClose={() => finder.close()}
              onActivate={() => finder.activateCurrent()}
            />
          )}
          <MetadataSlot
            inspection={ins}
            busy={busy}
            open={meta.open}
            onOpen={openMetadata}
            onClose={() => setMeta((m) => ({ ...m, open: false }))}
            runEdit={runEdit}
            draft={meta}
            onDraftChange={(d) => setMeta((m) => ({ ...m, ...d }))}
            setNotice={setNoticeText}
          />
          <div className="view-region" ref={viewRegionRef}>
            {pageNavOpen && (
              <PageNavRail
                docKey={railKey}
                pageCount={ins.pageCount}
                pageSizes={ins.pageSizes}
                currentPage={currentPage}
                displayedPages={displayedPages}
                pageIssueMap={pageIssueMap}
                scannedPagesSet={scannedPagesSet}
                issuePagesCount={issuePages.length}
                issuesOnly={issuesOnly}
                onToggleIssuesOnly={setIssuesOnly}
                outline={ins.outline}
                readingOrder={ins.readingOrder}
                onJumpPage={jumpToPage}
                onJumpNextIssuePage={jumpNextIssuePage}
              />
            )}
            {pageDisplayMode === 'scroll' ? (
              <ScrollView
                docKey={railKey}
                displayName={session.displayName}
                pageCount={ins.pageCount}
                displayedPages={displayedPages}
                pageSizes={ins.pageSizes}
                zoomWidth={zoomWidth}
                currentPage={currentPage}
                jumpToken={jumpToken}
                pageIssueMap={pageIssueMap}
                overlaysByPage={overlaysByPage}
                selectedNodeId={selectedNodeId}
                onVisiblePageChange={setCurrentPage}
                onSelectPage={setCurrentPage}
                onSelectOverlay={(id, page, tab) => {
                  setSelectedNodeId(id);
                  setCurrentPage(page);
                  if (tab) setActiveTab(tab);
                }}
                onClearSelection={() => setSelectedNodeId(null)}
                onRenderError={(t) => setErrorText(t)}
              />
            ) : (
              <SingleView
                docKey={currentDocKey}
                displayName={session.displayName}
                currentPage={currentPage}
                renderedPage={renderedPage}
                renderError={renderError}
                overlays={overlaysByPage.get(currentPage) ?? []}
                selectedNodeId={selectedNodeId}
                onSelectOverlay={(id, tab) => {
                  setSelectedNodeId(id);
                  if (tab) setActiveTab(tab);
                }}
                onClearSelection={() => setSelectedNodeId(null)}
              />
            )}
          </div>
        </section>
        <div
          className="split-handle"
          role="separator"
          tabIndex={0}
          aria-orientation="vertical"
          aria-label="Resize PDF preview and inspector panels"
          aria-valuenow={Math.round(splitPercent)}
          aria-valuemin={34}
          aria-valuemax={72}
          onPointerDown={startSplitDrag}
          onKeyDown={(e) => {
            if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
              e.preventDefault();
              setSplitPercent((v) => clampSplit(v + (e.key === 'ArrowLeft' ? -3 : 3)));
            }
          }}
        />
        <Inspector
          analysis={analysis}
          snapshotId={session.snapshotId}
          revision={session.revision}
          activeTab={activeTab}
          onTab={setActiveTab}
          draftFlags={draftFlags}
          onDirtyChange={(key, d) => setDraftFlags((f) => setDraftFlag(f, key, d))}
          currentPage={currentPage}
          audit={{
            validation: analysis.validation,
            inspection: ins,
            currentPage,
            busy,
            ocrLangHint,
            ocrLayoutMode,
            ocrRebuildAll,
            onChangeOcrLangHint: setOcrLangHint,
            onChangeOcrLayoutMode: setOcrLayoutMode,
            onChangeOcrRebuildAll: setOcrRebuildAll,
            onRunOfflineOcr: () => void runOcr(),
            onRunAutoFix: () => void runAutofix(),
            onHighlightUntagged: highlightUntagged,
            onMarkUntaggedArtifact: markUntaggedArtifact,
            onOpenMetadata: openMetadata,
            onJumpPage: jumpToPage,
            onJumpTab: jumpTab,
          }}
          editor={{
            analysis,
            snapshotId: session.snapshotId,
            busy,
            runEdit,
            setNotice: setNoticeText,
            clearSelection: () => setSelectedNodeId(null),
            selectedNodeId,
            onSelectNode: selectNode,
            onJumpPage: jumpToPage,
          }}
        />
      </div>
    );
  }

  return (
    <div className={`app${splitDragging ? ' no-select' : ''}`}>
      {dragActive && <DragOverlay />}
      <TopBar
        workspaceMode={workspaceMode}
        onMode={setWorkspaceMode}
        session={session}
        analysis={analysis}
        hasUnexported={hasUnexported}
        busy={busy}
        flavour={flavour}
        onFlavour={(f) => void switchFlavour(f)}
        onOpen={() => void openWithDialog()}
        onAutoFix={() => void runAutofix()}
        onOcr={() => void runOcr()}
        onUndo={() => void undoRedo('undo')}
        onRedo={() => void undoRedo('redo')}
        onReport={() => void exportReport()}
        onExport={() => void exportPdf()}
      />
      <StatusStrips
        busy={busy}
        statusText={statusText}
        errorText={errorTextState}
        noticeText={noticeText}
        onDismissError={() => setErrorText(null)}
        onDismissNotice={() => setNoticeText(null)}
        showValidation={validationStripShown}
        analysis={analysis}
        session={session}
        lastAutofix={lastAutofix}
        lastVisualDiff={lastVisualDiff}
      />
      <main className="main-area">{main}</main>
      <StatusBar
        dot={dot}
        text={statusBarText(busy, statusText, docOpen ? analysis : null)}
        availableUpdate={availableUpdate}
        updateInstalling={updateInstalling}
        updateChecking={updateChecking}
        updateStatus={updateStatus}
        appVersion={appVersion}
        onInstall={() => void installUpdate()}
        onCheck={() => void checkUpdates()}
      />
    </div>
  );
}

