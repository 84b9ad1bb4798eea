// Which "menu-action" ids may act in the current state.
import type { MenuActionId } from '../protocol';

export interface MenuContext {
  busy: boolean;
  hasDoc: boolean;
  workspace: boolean;
  canUndo: boolean;
  canRedo: boolean;
}

const RULES: Record<MenuActionId, (c: MenuContext) => boolean> = {
  file_open: (c) => !c.busy,
  file_sample: (c) => !c.busy,
  file_batch: () => true,
  file_export_pdf: (c) => !c.busy && c.hasDoc,
  file_export_report: (c) => !c.busy && c.hasDoc,
  edit_autofix: (c) => !c.busy && c.hasDoc,
  edit_undo: (c) => !c.busy && c.canUndo,
  edit_redo: (c) => !c.busy && c.canRedo,
  edit_find: (c) => c.hasDoc && c.workspace,
  view_goto_page: (c) => c.hasDoc && c.workspace,
  view_fit_width: (c) => c.hasDoc && c.workspace,
  view_fit_page: (c) => c.hasDoc && c.workspace,
  view_zoom_in: () => true,
  view_zoom_out: () => true,
  view_zoom_reset: () => true,
  app_check_updates: () => true,
};

export function isMenuAction(id: unknown): id is MenuActionId {
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(RULES, id);
}

/** The id to run, or null when unknown or not allowed now. */
export function menuActionToRun(id: unknown, c: MenuContext): MenuActionId | null {
  if (!isMenuAction(id)) return null;
  return RULES[id](c) ? id : null;
}
