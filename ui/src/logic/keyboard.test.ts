import { describe, expect, it } from 'vitest';
import { decideKey, isFocusInControl, type KeyInput } from './keyboard';
import { menuActionToRun } from './menu';
import { draftsQuestion, setDraftFlag } from './tabs';

const key = (k: string, over: Partial<KeyInput> = {}): KeyInput => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  editing: false,
  focusInControl: false,
  ...over,
});
const ctx = { workspaceWithDoc: true, findOpen: false, hasDisplayedPages: true };

describe('keyboard rules', () => {
  it.each([
    ['Ctrl+F while editing opens find', key('f', { ctrlKey: true, editing: true }), ctx, 'open-find', true],
    ['Ctrl+Shift+F does nothing here', key('F', { ctrlKey: true, shiftKey: true }), ctx, null, false],
    ['Meta+G focuses the page field', key('g', { metaKey: true }), ctx, 'focus-page-jump', true],
    [
      'Ctrl+F without a document does nothing',
      key('f', { ctrlKey: true }),
      { ...ctx, workspaceWithDoc: false },
      null,
      false,
    ],
    [
      'Escape with find open closes it, even while editing',
      key('Escape', { editing: true }),
      { ...ctx, findOpen: true },
      'close-find',
      true,
    ],
    ['Ctrl+1 while editing does nothing', key('1', { ctrlKey: true, editing: true }), ctx, null, false],
    [
      'Ctrl+3 selects a tab on any screen',
      key('3', { ctrlKey: true }),
      { ...ctx, workspaceWithDoc: false },
      'tab',
      true,
    ],
    ['Ctrl+8 fits width', key('8', { ctrlKey: true }), ctx, 'fit-width', true],
    ['Ctrl+9 needs a document', key('9', { ctrlKey: true }), { ...ctx, workspaceWithDoc: false }, null, false],
    ['ArrowRight steps without preventing', key('ArrowRight'), ctx, 'step', false],
    ['ArrowLeft on a focused button does nothing', key('ArrowLeft', { focusInControl: true }), ctx, null, false],
    ['Home jumps to the first page', key('Home'), ctx, 'first', true],
    ['End without displayed pages does nothing', key('End'), { ...ctx, hasDisplayedPages: false }, null, false],
    ['ArrowRight while editing does nothing', key('ArrowRight', { editing: true }), ctx, null, false],
  ])('%s', (_name, input, c, kind, prevent) => {
    const d = decideKey(input, c);
    expect(d?.action.kind ?? null).toBe(kind);
    if (d) expect(d.preventDefault).toBe(prevent);
  });

  it('maps 1..6 onto the tabs in order', () => {
    const tabs = ['1', '2', '3', '4', '5', '6'].map((k) => {
      const d = decideKey(key(k, { metaKey: true }), ctx);
      return d && d.action.kind === 'tab' ? d.action.tab : null;
    });
    expect(tabs).toEqual(['audit', 'screen-reader', 'reading-order', 'tables', 'alt-text', 'forms']);
  });
});

describe('menu actions', () => {
  const base = { busy: false, hasDoc: true, workspace: true, canUndo: true, canRedo: false };
  it.each([
    ['edit_undo', { ...base, busy: true }, null],
    ['edit_undo', { ...base, canUndo: false }, null],
    ['edit_undo', base, 'edit_undo'],
    ['edit_redo', base, null],
    ['view_zoom_in', { ...base, hasDoc: false, workspace: false, busy: true }, 'view_zoom_in'],
    ['edit_find', { ...base, workspace: false }, null],
    ['file_export_pdf', { ...base, hasDoc: false }, null],
    ['file_open', base, 'file_open'],
    ['no_such_item', base, null],
    [42, base, null],
  ])('%s in %j runs %s', (id, c, expected) => {
    expect(menuActionToRun(id, c)).toBe(expected);
  });
});

describe('drafts check', () => {
  it('lists only other panels and uses the saving form with a panel key', () => {
    let f = setDraftFlag(new Map(), 'tables', true);
    f = setDraftFlag(f, 'forms', true);
    expect(draftsQuestion(f, false, 'Table changes', 'tables')).toBe(
      'You have unsaved draft edits in Forms. Saving Table changes creates a new document snapshot and will clear unapplied drafts in other panels. Discard those drafts and continue?',
    );
  });

  it('an action without a panel lists every dirty panel in the order they entered, metadata last', () => {
    let f = setDraftFlag(new Map(), 'forms', true);
    f = setDraftFlag(f, 'reading-order', true);
    f = setDraftFlag(f, 'tables', false);
    expect(draftsQuestion(f, true, 'Undo')).toBe(
      'You have unsaved draft edits in Forms, Reading Order, Document Metadata. Running Undo creates a new document snapshot and will clear unapplied drafts. Discard those drafts and continue?',
    );
  });

  it('asks nothing when only the saving panel holds drafts', () => {
    expect(draftsQuestion(new Map(), true, 'Document Metadata changes', 'metadata')).toBeNull();
    expect(draftsQuestion(new Map([['alt-text', true]]), false, 'Alt-Text changes', 'alt-text')).toBeNull();
  });

  it('leaves the map untouched when the value does not change', () => {
    const f = new Map([['tables', true]]);
    expect(setDraftFlag(f, 'tables', true)).toBe(f);
    expect(setDraftFlag(f, 'forms', false)).toBe(f);
  });
});

describe('focus in a control', () => {
  const make = (html: string) => {
    document.body.innerHTML = html;
    return document.querySelector('[data-focus]');
  };
  it.each([
    ['a button', '<button data-focus>x</button>', true],
    ['a card with tabindex 0', '<li tabindex="0" data-focus>x</li>', true],
    ['a button inside a page view', '<div tabindex="0" data-page-view><button data-focus>x</button></div>', true],
    ['the page view itself', '<div tabindex="0" data-page-view data-focus>x</div>', false],
    ['the body', '<p data-focus>x</p>', false],
  ])('%s: %s', (_n, html, expected) => {
    expect(isFocusInControl(make(html))).toBe(expected);
  });
});
