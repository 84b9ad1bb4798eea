// The root component: composes the document session with the hooks that act on it and hands their values and
// callbacks to the frame's pieces. State lives in the session's reducer and in the hooks; nothing here keeps any.
import { useEffect, useMemo } from 'react';
import { validationPassed } from './analysis';
import { useBatch } from './app/useBatch';
import { useDocumentCommands } from './app/useDocumentCommands';
import { useDocumentSession } from './app/useDocumentSession';
import { useExternalOpens } from './app/useExternalOpens';
import { useFind } from './app/useFind';
import { useLayout } from './app/useLayout';
import { useMenuAndKeys } from './app/useMenuAndKeys';
import { useOcr } from './app/useOcr';
import { usePageNavigation } from './app/usePageNavigation';
import { usePageRender } from './app/usePageRender';
import { previewKey } from './app/documentState';
import { useUpdater } from './app/useUpdater';
import { useWindowEvents } from './app/useWindowEvents';
import { Workspace } from './app/Workspace';
import { BatchView } from './batch/BatchView';
import { DragOverlay, StatusBar, StatusStrips, TopBar, Welcome } from './components/Frame';
import { OpeningView } from './components/OpeningView';
import { shortcutPrefix, statusBarText } from './logic/frame';
import * as shell from './shell';

function platformName(): string | undefined {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return nav.userAgentData?.platform || nav.platform || undefined;
}

export function App() {
  const doc = useDocumentSession();
  const nav = usePageNavigation(doc);
  const find = useFind(doc, nav.jumpToPage);
  const commands = useDocumentCommands(doc, find.finder);
  const layout = useLayout(doc);
  const ocr = useOcr(doc);
  const batch = useBatch(doc, commands.openPath);
  const updater = useUpdater(doc);
  const { dragActive } = useWindowEvents(doc, commands.openPath);
  useMenuAndKeys({ doc, commands, nav, find, layout, updater, batch });
  useExternalOpens(commands.openPath);
  usePageRender(doc, layout.pageDisplayMode, layout.zoomWidth);
  // Last of the start-up effects: every listener above is registered before the host is told the page is ready.
  useEffect(() => shell.frontendReady(), []);

  const prefix = useMemo(() => shortcutPrefix(platformName(), navigator.userAgent), []);
  const { session, workspaceMode, busy, flavour } = doc.state;
  const { analysis, docOpen } = doc.view;
  const setMode = (mode: 'single' | 'batch') => doc.dispatch({ type: 'workspace', mode });
  const dot: 'busy' | 'fail' | 'ok' = busy
    ? 'busy'
    : analysis && !validationPassed(analysis.validation)
      ? 'fail'
      : 'ok';

  const staged = doc.state.opening?.staged ?? null;
  let main;
  if (workspaceMode === 'batch') {
    main = (
      <BatchView
        report={batch.report}
        flavour={flavour}
        busy={busy}
        progress={batch.progress}
        recursive={batch.recursive}
        ocrLangHint={doc.state.ocr.langHint}
        ocrLayoutMode={doc.state.ocr.layoutMode}
        onToggleRecursive={batch.setRecursive}
        onChangeOcrLangHint={(langHint) => ocr.setOptions({ langHint })}
        onChangeOcrLayoutMode={(layoutMode) => ocr.setOptions({ layoutMode })}
        onSelectFolder={() => void batch.selectFolder()}
        onBatchAutoFix={() => void batch.autoFix()}
        onBatchOcr={() => void batch.ocr()}
        onCancelBatch={() => void batch.cancel()}
        onExportReport={(format) => void batch.exportReport(format)}
        onOpenInStudio={(path) => void batch.openInStudio(path)}
        onRescan={(f) => void batch.rescan(f)}
      />
    );
  } else if (staged) {
    // The file being opened replaces what was shown as soon as its first page can be drawn.
    main = (
      <OpeningView
        docKey={previewKey(staged)}
        displayName={staged.displayName}
        renderedPage={doc.state.opening?.page ?? null}
        splitPercent={layout.splitPercent}
      />
    );
  } else if (!session || !analysis) {
    main = (
      <Welcome
        busy={busy}
        dragActive={dragActive}
        recentFiles={commands.recentFiles}
        prefix={prefix}
        onOpen={() => void commands.openWithDialog()}
        onSample={() => void commands.openSample()}
        onBatch={() => setMode('batch')}
        onOpenRecent={(p) => void commands.openPath(p)}
        onClearRecent={commands.clearRecentFiles}
      />
    );
  } else {
    main = (
      <Workspace
        session={session}
        analysis={analysis}
        prefix={prefix}
        doc={doc}
        commands={commands}
        nav={nav}
        find={find}
        layout={layout}
        ocr={ocr}
      />
    );
  }

  return (
    <div className={`app${layout.splitDragging ? ' no-select' : ''}`}>
      {dragActive && <DragOverlay />}
      <TopBar
        workspaceMode={workspaceMode}
        onMode={setMode}
        session={session}
        analysis={analysis}
        hasUnexported={doc.view.hasUnexported}
        busy={busy}
        flavour={flavour}
        onFlavour={(f) => void commands.switchFlavour(f)}
        onOpen={() => void commands.openWithDialog()}
        onAutoFix={() => void commands.runAutofix()}
        onOcr={() => void ocr.runOcr()}
        onUndo={() => void commands.undoRedo('undo')}
        onRedo={() => void commands.undoRedo('redo')}
        onReport={() => void commands.exportReport()}
        onExport={() => void commands.exportPdf()}
      />
      <StatusStrips
        busy={busy}
        statusText={doc.state.statusText}
        errorText={doc.state.errorText}
        noticeText={doc.state.noticeText}
        onDismissError={() => doc.setError(null)}
        onDismissNotice={() => doc.setNotice(null)}
        showValidation={workspaceMode === 'single' && docOpen}
        analysis={analysis}
        session={session}
        lastAutofix={doc.state.lastAutofix}
        lastVisualDiff={doc.state.lastVisualDiff}
      />
      <main className="main-area">{main}</main>
      <StatusBar
        dot={dot}
        text={statusBarText(busy, doc.state.statusText, docOpen ? analysis : null)}
        availableUpdate={updater.available}
        updateInstalling={updater.installing}
        updateChecking={updater.checking}
        updateStatus={updater.status}
        appVersion={updater.appVersion}
        onInstall={() => void updater.installUpdate()}
        onCheck={() => void updater.checkUpdates()}
      />
    </div>
  );
}
