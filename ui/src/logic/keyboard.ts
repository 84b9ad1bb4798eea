// The window's key-down rules, decided in order; the first rule that applies wins.
import type { TabKey } from './tabs';

export type KeyAction =
  | { kind: 'open-find' }
  | { kind: 'focus-page-jump' }
  | { kind: 'close-find' }
  | { kind: 'tab'; tab: TabKey }
  | { kind: 'fit-width' }
  | { kind: 'fit-page' }
  | { kind: 'step'; d: -1 | 1 }
  | { kind: 'first' }
  | { kind: 'last' };

export interface KeyInput {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  /** The target is an input, text area, selector or content-editable element. */
  editing: boolean;
  /**
   * The focused element is, or lies in, a tablist/separator/listitem, button, selector, link or tabindex=0; a
   * focused page view itself is not a control, so page keys still work there.
   */
  focusInControl: boolean;
}

export interface KeyContext {
  workspaceWithDoc: boolean;
  findOpen: boolean;
  hasDisplayedPages: boolean;
}

export interface KeyDecision {
  action: KeyAction;
  preventDefault: boolean;
}

const TAB_KEYS: TabKey[] = ['audit', 'screen-reader', 'reading-order', 'tables', 'alt-text', 'forms'];

export function decideKey(e: KeyInput, ctx: KeyContext): KeyDecision | null {
  const key = e.key.toLowerCase();
  const command = e.metaKey || e.ctrlKey;
  if (command && !e.shiftKey && key === 'f' && ctx.workspaceWithDoc)
    return { action: { kind: 'open-find' }, preventDefault: true };
  if (command && !e.shiftKey && key === 'g' && ctx.workspaceWithDoc)
    return { action: { kind: 'focus-page-jump' }, preventDefault: true };
  if (key === 'escape' && ctx.findOpen) return { action: { kind: 'close-find' }, preventDefault: true };
  if (!e.editing && command) {
    const n = Number(key);
    if (key.length === 1 && n >= 1 && n <= 6)
      return { action: { kind: 'tab', tab: TAB_KEYS[n - 1] }, preventDefault: true };
    if (key === '8' && ctx.workspaceWithDoc) return { action: { kind: 'fit-width' }, preventDefault: true };
    if (key === '9' && ctx.workspaceWithDoc) return { action: { kind: 'fit-page' }, preventDefault: true };
    return null;
  }
  if (!e.editing && !command && ctx.workspaceWithDoc && !e.focusInControl) {
    if (key === 'arrowleft') return { action: { kind: 'step', d: -1 }, preventDefault: false };
    if (key === 'arrowright') return { action: { kind: 'step', d: 1 }, preventDefault: false };
    if (key === 'home' && ctx.hasDisplayedPages) return { action: { kind: 'first' }, preventDefault: true };
    if (key === 'end' && ctx.hasDisplayedPages) return { action: { kind: 'last' }, preventDefault: true };
  }
  return null;
}

export function isEditingTarget(t: EventTarget | null): boolean {
  if (!t || !(t instanceof Element)) return false;
  const tag = t.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return (t as HTMLElement).isContentEditable === true || t.getAttribute('contenteditable') === 'true';
}

/** Marks the focusable page views (single and scroll), where the page keys keep working. */
export const PAGE_VIEW_ATTR = 'data-page-view';

export function isFocusInControl(el: Element | null): boolean {
  if (!el || el.hasAttribute(PAGE_VIEW_ATTR)) return false;
  return (
    el.closest('[role="tablist"], [role="separator"], [role="listitem"], button, select, a[href], [tabindex="0"]') !==
    null
  );
}
