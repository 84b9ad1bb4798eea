// Where the keyboard focus goes once a long action is over. Controls are disabled while the core works and the
// editors are rebuilt from each new snapshot, so by the time the reply is shown the control that started the
// action is usually disabled or gone and the browser has put the focus on the page body. It goes back to that
// control, else to its twin in the rebuilt page (same kind, same name), else to the place the action names, else
// to the active inspector tab or the page view, whichever region the control sat in.

export type FocusTarget = () => Element | null | undefined;

export interface FocusPlan {
  /** After a success, focus goes here whatever started the action (an open goes to the new document). */
  moveTo?: FocusTarget;
  /** Where focus goes when the control that started the action is disabled or gone. */
  fallback?: FocusTarget;
}

/** The focused control when an action starts, and how to find its twin once the page is rebuilt. */
export interface FocusMark {
  el: HTMLElement | null;
  id: string;
  tag: string;
  name: string;
  /** The id of the nearest ancestor that has one, where the twin is looked for. */
  scopeId: string;
  region: 'inspector' | 'canvas' | 'other';
}

const NO_MARK: FocusMark = { el: null, id: '', tag: '', name: '', scopeId: '', region: 'other' };

/** What a control is called: its own label, else its text. */
export function controlName(el: Element): string {
  return (el.getAttribute('aria-label') ?? el.textContent ?? '').replace(/\s+/g, ' ').trim();
}

function isPageBody(el: Element | null): boolean {
  return !el || el === document.body || el === document.documentElement;
}

/** A control the keyboard can be put on: in the page, enabled and not inside hidden or inert content. */
export function canTakeFocus(el: Element | null | undefined): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if ((el as HTMLButtonElement).disabled) return false;
  if (el.closest('[hidden], [inert], [aria-hidden="true"]')) return false;
  return el.tabIndex >= 0 || el.hasAttribute('tabindex');
}

/** Notes the focused control; nothing when the focus is on the page body. */
export function markFocus(): FocusMark {
  const el = document.activeElement;
  if (isPageBody(el) || !(el instanceof HTMLElement)) return NO_MARK;
  return {
    el,
    id: el.id,
    tag: el.tagName,
    name: controlName(el),
    scopeId: el.parentElement?.closest('[id]')?.id ?? '',
    region: el.closest('.inspector') ? 'inspector' : el.closest('.canvas-pane') ? 'canvas' : 'other',
  };
}

/** The control that stands where the marked one stood: the same element, or one of its kind with its name. */
function twinOf(m: FocusMark): HTMLElement | null {
  if (canTakeFocus(m.el)) return m.el;
  if (m.id) {
    const byId = document.getElementById(m.id);
    return canTakeFocus(byId) ? byId : null;
  }
  if (!m.tag || !m.name) return null;
  const scope = (m.scopeId && document.getElementById(m.scopeId)) || document.body;
  for (const el of scope.querySelectorAll(m.tag)) {
    if (controlName(el) === m.name && canTakeFocus(el)) return el;
  }
  return null;
}

function regionHome(m: FocusMark): HTMLElement | null {
  const el =
    m.region === 'inspector'
      ? document.querySelector('#insp-tablist [aria-selected="true"]')
      : m.region === 'canvas'
        ? document.getElementById('page-view')
        : null;
  return canTakeFocus(el) ? el : null;
}

function resolve(t: FocusTarget | undefined): HTMLElement | null {
  const el = t?.();
  return canTakeFocus(el) ? el : null;
}

/**
 * Puts the focus where it belongs after an action that ended (`succeeded` tells how). The focus is only moved
 * when it was lost (on the page body or a disabled control) or, for `moveTo`, still on the starting control, so
 * a user who moved on while the action ran keeps their place. Returns the element focused, or null.
 */
export function returnFocus(mark: FocusMark, plan: FocusPlan = {}, succeeded = true): HTMLElement | null {
  const active = document.activeElement;
  const lost = isPageBody(active) || (active instanceof HTMLElement && !canTakeFocus(active));
  const moving = succeeded && plan.moveTo !== undefined;
  if (!lost && !(moving && active === mark.el)) return null;
  const target =
    (moving ? resolve(plan.moveTo) : null) ??
    (mark.el ? (twinOf(mark) ?? resolve(plan.fallback) ?? regionHome(mark)) : null);
  if (!target) return null;
  target.focus();
  return target;
}

/** Looks an element up by a data attribute's value, whatever characters the value holds. */
export function byData(attr: string, value: string, root: ParentNode = document): Element | null {
  for (const el of root.querySelectorAll(`[${attr}]`)) if (el.getAttribute(attr) === value) return el;
  return null;
}

/** The first candidate that can take the focus: elements as they are, texts as selectors (every match tried). */
export function firstFocusable(...candidates: (Element | string | null | undefined)[]): HTMLElement | null {
  for (const c of candidates) {
    if (typeof c === 'string') {
      for (const el of document.querySelectorAll(c)) if (canTakeFocus(el)) return el;
    } else if (canTakeFocus(c)) {
      return c;
    }
  }
  return null;
}
