import { describe, expect, it } from 'vitest';
import { readContract } from '../test/contracts';
import { isMenuAction, menuActionToRun, type MenuContext } from './menu';

const idle: MenuContext = { busy: false, hasDoc: true, workspace: true, canUndo: true, canRedo: true };

describe('menu actions', () => {
  // Each row: id, a state in which it must act, a state in which it must not (null: it always acts).
  it.each([
    ['file_open', idle, { busy: true }],
    ['file_sample', idle, { busy: true }],
    ['file_export_pdf', idle, { hasDoc: false }],
    ['file_export_report', idle, { busy: true }],
    ['edit_autofix', idle, { hasDoc: false }],
    ['edit_undo', idle, { canUndo: false }],
    ['edit_redo', idle, { busy: true }],
    ['edit_find', { ...idle, busy: true }, { workspace: false }],
    ['view_goto_page', { ...idle, busy: true }, { hasDoc: false }],
    ['view_fit_width', idle, { workspace: false }],
    ['view_fit_page', idle, { hasDoc: false }],
    ['file_batch', { ...idle, busy: true }, null],
    ['view_zoom_in', { ...idle, busy: true, hasDoc: false, workspace: false }, null],
    ['view_zoom_out', { ...idle, hasDoc: false }, null],
    ['view_zoom_reset', { ...idle, workspace: false }, null],
    ['app_check_updates', { ...idle, busy: true }, null],
  ] as const)('%s acts only when allowed', (id, allowed, refused) => {
    expect(menuActionToRun(id, allowed)).toBe(id);
    if (refused) expect(menuActionToRun(id, { ...idle, ...refused })).toBeNull();
  });

  it.each([['FILE_OPEN'], ['file_open '], ['quit'], [7], [null]])('ignores the unknown id %j', (id) => {
    expect(menuActionToRun(id, idle)).toBeNull();
  });
});

describe('menu action ids', () => {
  it('include every id of the contracts table, which the native menu sends', () => {
    const contract = readContract('menu-actions.json') as { actions: string[] };
    expect(contract.actions.filter((id) => !isMenuAction(id))).toEqual([]);
  });
});
