// The application menu and the page's keyboard shortcuts, each routed to the frame's actions.
import { decideKey, isEditingTarget, isFocusInControl } from '../logic/keyboard';
import { menuActionToRun } from '../logic/menu';
import type { MenuActionId } from '../protocol';
import * as shell from '../shell';
import { tryListen, useLatest, useListeners } from './events';
import type { Batch } from './useBatch';
import type { DocumentCommands } from './useDocumentCommands';
import type { DocumentSession } from './useDocumentSession';
import type { Find } from './useFind';
import type { Layout } from './useLayout';
import type { PageNavigation } from './usePageNavigation';
import type { Updater } from './useUpdater';

export interface InputTargets {
  doc: DocumentSession;
  commands: DocumentCommands;
  nav: PageNavigation;
  find: Find;
  layout: Layout;
  updater: Updater;
  batch: Pick<Batch, 'selectFolder'>;
}

export function useMenuAndKeys({ doc, commands, nav, find, layout, updater, batch }: InputTargets): void {
  const actions: Record<MenuActionId, () => void> = {
    file_open: () => void commands.openWithDialog(),
    file_sample: () => void commands.openSample(),
    file_batch: () => {
      doc.dispatch({ type: 'workspace', mode: 'batch' });
      if (!doc.get().busy) void batch.selectFolder();
    },
    file_export_pdf: () => void commands.exportPdf(),
    file_export_report: () => void commands.exportReport(),
    edit_autofix: () => void commands.runAutofix(),
    edit_undo: () => void commands.undoRedo('undo'),
    edit_redo: () => void commands.undoRedo('redo'),
    edit_find: find.openFind,
    view_goto_page: nav.focusPageJump,
    view_fit_width: layout.fitWidth,
    view_fit_page: layout.fitPage,
    view_zoom_in: layout.zoomIn,
    view_zoom_out: layout.zoomOut,
    view_zoom_reset: layout.zoomReset,
    app_check_updates: () => void updater.checkUpdates(),
  };

  const menu = (id: unknown) => {
    const s = doc.get();
    const run = menuActionToRun(id, {
      busy: s.busy,
      hasDoc: !!s.session,
      workspace: s.workspaceMode === 'single',
      canUndo: !!s.session?.canUndo,
      canRedo: !!s.session?.canRedo,
    });
    if (run !== null) actions[run]();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const s = doc.get();
    const displayed = doc.now().displayedPages;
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
        workspaceWithDoc: s.workspaceMode === 'single' && doc.now().docOpen,
        findOpen: find.find.open,
        hasDisplayedPages: displayed.length > 0,
      },
    );
    if (!decision) return;
    if (decision.preventDefault) e.preventDefault();
    const a = decision.action;
    switch (a.kind) {
      case 'open-find':
        return find.openFind();
      case 'focus-page-jump':
        return nav.focusPageJump();
      case 'close-find':
        return find.finder.close();
      case 'tab':
        return doc.dispatch({ type: 'tab', tab: a.tab });
      case 'fit-width':
        return layout.fitWidth();
      case 'fit-page':
        return layout.fitPage();
      case 'step':
        return nav.stepPage(a.d);
      case 'first':
        return nav.jumpToPage(displayed[0]);
      case 'last':
        return nav.jumpToPage(displayed[displayed.length - 1]);
    }
  };

  const latest = useLatest({ menu, onKeyDown });
  useListeners(() => {
    const keyHandler = (e: KeyboardEvent) => latest.current.onKeyDown(e);
    window.addEventListener('keydown', keyHandler);
    return [
      tryListen(() => shell.listen('menu-action', (id) => latest.current.menu(id))),
      () => window.removeEventListener('keydown', keyHandler),
    ];
  });
}
