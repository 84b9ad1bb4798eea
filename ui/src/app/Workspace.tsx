// The single-document workspace: the page pane (tool bar, find bar, metadata strip, rail and view), the split
// handle and the inspector.
import { useMemo, type CSSProperties } from 'react';
import { validationCompleted, type Analysis } from '../analysis';
import { CanvasBar } from '../components/CanvasBar';
import { FindBar } from '../components/FindBar';
import { PageNavRail } from '../components/PageNavRail';
import { ScrollView } from '../components/ScrollView';
import { SingleView } from '../components/SingleView';
import { buildOverlaysByPage } from '../logic/overlays';
import { canStep } from '../logic/pageNav';
import { Inspector, MetadataStrip } from '../panels';
import type { Session } from '../protocol';
import { invoke, tellPagesInView } from '../shell';
import type { DocumentCommands } from './useDocumentCommands';
import { ask, type DocumentSession } from './useDocumentSession';
import type { Find } from './useFind';
import type { Layout } from './useLayout';
import type { Ocr } from './useOcr';
import type { PageNavigation } from './usePageNavigation';

export interface WorkspaceProps {
  session: Session;
  analysis: Analysis;
  prefix: string;
  doc: DocumentSession;
  commands: DocumentCommands;
  nav: PageNavigation;
  find: Find;
  layout: Layout;
  ocr: Ocr;
}

// The images the views draw: they ask, and only app/ reaches the core.
const renderPage = (page: number, width: number, viewSeq?: number) => invoke('render_page', { page, width, viewSeq });
const renderThumbnails = (pages: number[], width: number, viewSeq?: number) =>
  invoke('render_thumbnails', { pages, width, viewSeq });
const renderFigureCrop = (page: number, normBox: number[]) => invoke('render_figure_crop', { page, normBox });

export function Workspace({ session, analysis, prefix, doc, commands, nav, find, layout, ocr }: WorkspaceProps) {
  const { dispatch } = doc;
  const s = doc.state;
  const { pageIssueMap, issuePages, displayedPages, docKey } = doc.view;
  const { currentPage, selectedNodeId, busy } = s;
  const ins = analysis.inspection;
  const overlaysByPage = useMemo(
    () => buildOverlaysByPage(analysis, s.overlayMode, s.activeTab, selectedNodeId),
    [analysis, s.overlayMode, s.activeTab, selectedNodeId],
  );
  const scannedPagesSet = useMemo(() => new Set(ins.scannedPages.filter((p) => p > 0)), [ins]);
  const railKey = `${session.originalPath}::${s.openSnapshotId}::${ins.pageCount}`;
  const gridStyle: CSSProperties = { gridTemplateColumns: `${layout.splitPercent}% 6px 1fr` };
  const clearSelection = () => dispatch({ type: 'select', nodeId: null });
  const setNotice = doc.setNotice;

  return (
    <div
      className={`workspace${layout.splitDragging ? ' is-dragging' : ''}`}
      style={gridStyle}
      ref={layout.workspaceRef}
    >
      <section className="canvas-pane" aria-label="PDF page preview">
        <CanvasBar
          prefix={prefix}
          pageCount={ins.pageCount}
          pageNavOpen={layout.pageNavOpen}
          onToggleNav={layout.toggleNav}
          issuesOnly={s.issuesOnly}
          issuePagesCount={issuePages.length}
          onToggleIssuesOnly={() => nav.setIssuesOnly(!s.issuesOnly)}
          canBack={canStep(displayedPages, currentPage, -1)}
          canForward={canStep(displayedPages, currentPage, 1)}
          onStep={nav.stepPage}
          pageJumpText={nav.pageJumpText}
          onPageJumpText={nav.setPageJumpText}
          onPageJumpCommit={nav.commitPageJump}
          pageJumpRef={nav.pageJumpRef}
          pageDisplayMode={layout.pageDisplayMode}
          onPageDisplayMode={layout.setPageDisplayMode}
          overlayMode={s.overlayMode}
          onOverlayMode={(mode) => dispatch({ type: 'overlay-mode', mode })}
          untaggedCount={ins.untaggedItems.length}
          findOpen={find.find.open}
          onToggleFind={find.toggleFind}
          zoomWidth={layout.zoomWidth}
          onZoomIn={layout.zoomIn}
          onZoomOut={layout.zoomOut}
          onFitWidth={layout.fitWidth}
          onFitPage={layout.fitPage}
        />
        {find.find.open && (
          <FindBar
            state={find.find}
            inputRef={find.inputRef}
            onType={(t) => find.finder.type(t)}
            onStep={(d) => find.finder.step(d)}
            onClose={() => find.finder.close()}
            onActivate={() => find.finder.activateCurrent()}
          />
        )}
        <MetadataStrip
          inspection={ins}
          busy={busy}
          open={s.meta.open}
          onOpen={commands.openMetadata}
          onClose={() => dispatch({ type: 'metadata-close' })}
          runEdit={commands.runEdit}
          draft={s.meta}
          onDraftChange={(draft) => dispatch({ type: 'metadata-draft', draft })}
          setNotice={setNotice}
        />
        <div className="view-region" ref={layout.viewRegionRef}>
          {layout.pageNavOpen && (
            <PageNavRail
              docKey={railKey}
              pageCount={ins.pageCount}
              pageSizes={ins.pageSizes}
              currentPage={currentPage}
              displayedPages={displayedPages}
              pageIssueMap={pageIssueMap}
              pagesChecked={validationCompleted(analysis.validation)}
              scannedPagesSet={scannedPagesSet}
              issuePagesCount={issuePages.length}
              issuesOnly={s.issuesOnly}
              onToggleIssuesOnly={nav.setIssuesOnly}
              outline={ins.outline}
              readingOrder={ins.readingOrder}
              onJumpPage={nav.jumpToPage}
              onJumpNextIssuePage={nav.jumpNextIssuePage}
              renderThumbnails={renderThumbnails}
              tellPagesInView={tellPagesInView}
            />
          )}
          {layout.pageDisplayMode === 'scroll' ? (
            <ScrollView
              docKey={railKey}
              displayName={session.displayName}
              pageCount={ins.pageCount}
              displayedPages={displayedPages}
              pageSizes={ins.pageSizes}
              zoomWidth={layout.zoomWidth}
              currentPage={currentPage}
              jumpToken={s.jumpToken}
              pageIssueMap={pageIssueMap}
              pagesChecked={validationCompleted(analysis.validation)}
              overlaysByPage={overlaysByPage}
              selectedNodeId={selectedNodeId}
              onVisiblePageChange={(page) => dispatch({ type: 'current-page', page })}
              onSelectPage={(page) => dispatch({ type: 'current-page', page })}
              onSelectOverlay={(nodeId, page, tab) => dispatch({ type: 'select-overlay', nodeId, page, tab })}
              onClearSelection={clearSelection}
              onRenderError={doc.setError}
              onPageRendered={(error) => dispatch({ type: 'page-render', error })}
              renderPage={renderPage}
              tellPagesInView={tellPagesInView}
              firstPage={s.renderedPage?.docKey === docKey && s.renderedPage.page === 1 ? s.renderedPage.data : null}
            />
          ) : (
            <SingleView
              docKey={docKey}
              displayName={session.displayName}
              currentPage={currentPage}
              renderedPage={s.renderedPage}
              renderError={s.renderError}
              overlays={overlaysByPage.get(currentPage) ?? []}
              selectedNodeId={selectedNodeId}
              onSelectOverlay={(nodeId, tab) => dispatch({ type: 'select-overlay', nodeId, tab })}
              onClearSelection={clearSelection}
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
        aria-valuenow={Math.round(layout.splitPercent)}
        aria-valuemin={34}
        aria-valuemax={72}
        onPointerDown={layout.startSplitDrag}
        onKeyDown={layout.splitKey}
      />
      <Inspector
        analysis={analysis}
        snapshotId={session.snapshotId}
        revision={session.revision}
        activeTab={s.activeTab}
        onTab={(tab) => dispatch({ type: 'tab', tab })}
        draftFlags={s.draftFlags}
        onDirtyChange={(key, dirty) => dispatch({ type: 'draft-flag', key, dirty })}
        currentPage={currentPage}
        audit={{
          validation: analysis.validation,
          inspection: ins,
          currentPage,
          busy,
          ocrLangHint: s.ocr.langHint,
          ocrLayoutMode: s.ocr.layoutMode,
          ocrRebuildAll: s.ocr.rebuildAll,
          onChangeOcrLangHint: (langHint) => ocr.setOptions({ langHint }),
          onChangeOcrLayoutMode: (layoutMode) => ocr.setOptions({ layoutMode }),
          onChangeOcrRebuildAll: (rebuildAll) => ocr.setOptions({ rebuildAll }),
          onRunOfflineOcr: () => void ocr.runOcr(),
          onRunAutoFix: () => void commands.runAutofix(),
          onHighlightUntagged: nav.highlightUntagged,
          onMarkUntaggedArtifact: commands.markUntaggedArtifact,
          onOpenMetadata: commands.openMetadata,
          onJumpPage: nav.jumpToPage,
          onJumpTab: (tab) => dispatch({ type: 'jump-tab', tab }),
          openRender: s.openRender,
          flavour: s.flavour,
          onCheckAgainst: (f) => void commands.switchFlavour(f),
        }}
        editor={{
          analysis,
          snapshotId: session.snapshotId,
          busy,
          runEdit: commands.runEdit,
          setNotice,
          clearSelection,
          selectedNodeId,
          onSelectNode: nav.selectNode,
          onJumpPage: nav.jumpToPage,
          ask,
          renderFigureCrop,
        }}
      />
    </div>
  );
}
