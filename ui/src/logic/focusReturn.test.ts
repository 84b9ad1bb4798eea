import { afterEach, describe, expect, it } from 'vitest';
import { byData, firstFocusable, markFocus, returnFocus, type FocusPlan } from './focusReturn';

// A small frame: an inspector with its tab list and a panel, and a canvas pane with the page view.
const FRAME = `
  <section class="inspector">
    <div id="insp-tablist"><button id="tab-a" aria-selected="true">Audit</button></div>
    <div id="panel">
      <button class="apply">Apply</button>
      <select aria-label="Role for block 3"><option>P</option></select>
      <ol class="cards"><li tabindex="0" data-node-id="n 1">one</li><li tabindex="0" data-node-id="n2">two</li></ol>
    </div>
  </section>
  <section class="canvas-pane"><div id="page-view" tabindex="0"></div><button class="zoom">Zoom</button></section>
  <button id="top">Undo</button>`;

function frame(): void {
  document.body.innerHTML = FRAME;
}

const q = (sel: string) => document.querySelector(sel) as HTMLElement;
const focusedText = () => {
  const a = document.activeElement;
  return a === document.body ? '<body>' : (a?.getAttribute('aria-label') ?? a?.textContent ?? '');
};

/** Rebuilds the panel as a new snapshot would: the same controls, new elements. */
function rebuildPanel(): void {
  const panel = q('#panel');
  panel.replaceChildren(...Array.from(panel.childNodes, (n) => n.cloneNode(true)));
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('returnFocus', () => {
  const cases: {
    name: string;
    start: string;
    during: () => void;
    plan?: FocusPlan;
    ok?: boolean;
    expect: string;
  }[] = [
    { name: 'the starting control came back', start: '#top', during: () => q('#top').blur(), expect: 'Undo' },
    {
      name: 'the panel was rebuilt: the twin with the same name',
      start: '#panel select',
      during: rebuildPanel,
      expect: 'Role for block 3',
    },
    {
      name: 'the starting control stays disabled: the named fallback',
      start: '.apply',
      during: () => q('.apply').setAttribute('disabled', ''),
      plan: { fallback: () => byData('data-node-id', 'n 1') },
      expect: 'one',
    },
    {
      name: 'rebuilt with the control disabled and no fallback: the active tab of the inspector',
      start: '.apply',
      during: () => {
        rebuildPanel();
        q('.apply').setAttribute('disabled', '');
      },
      expect: 'Audit',
    },
    {
      name: 'a control of the canvas pane that is gone: the page view',
      start: '.zoom',
      during: () => q('.zoom').remove(),
      expect: '',
    },
    {
      name: 'a fallback that cannot take the focus is passed over',
      start: '.apply',
      during: () => q('.apply').remove(),
      plan: { fallback: () => q('#panel') },
      expect: 'Audit',
    },
    {
      name: 'the user moved on meanwhile: left alone',
      start: '.apply',
      during: () => q('.zoom').focus(),
      plan: { moveTo: () => q('#tab-a') },
      expect: 'Zoom',
    },
    {
      name: 'a success moves on from the starting control',
      start: '#top',
      during: () => undefined,
      plan: { moveTo: () => q('#tab-a') },
      expect: 'Audit',
    },
    {
      name: 'a failure does not move on',
      start: '#top',
      during: () => q('#top').blur(),
      plan: { moveTo: () => q('#tab-a') },
      ok: false,
      expect: 'Undo',
    },
  ];

  it.each(cases)('$name', ({ start, during, plan, ok, expect: want }) => {
    frame();
    q(start).focus();
    const mark = markFocus();
    during();
    returnFocus(mark, plan, ok ?? true);
    expect(focusedText()).toBe(want);
    if (want === '') expect(document.activeElement?.id).toBe('page-view');
  });

  it('does nothing without a starting control, unless the action moves on', () => {
    frame();
    const mark = markFocus();
    expect(mark.el).toBeNull();
    expect(returnFocus(mark)).toBeNull();
    expect(focusedText()).toBe('<body>');
    expect(returnFocus(mark, { moveTo: () => q('#tab-a') })?.id).toBe('tab-a');
  });
});

describe('firstFocusable', () => {
  it('takes the first candidate that can be focused, elements and selectors alike', () => {
    frame();
    q('.apply').setAttribute('disabled', '');
    q('#panel').setAttribute('hidden', '');
    expect(firstFocusable(null, q('.apply'), '#panel li', '.zoom', '#top')?.textContent).toBe('Zoom');
    q('#panel').removeAttribute('hidden');
    expect(firstFocusable('#panel button, #panel li')?.textContent).toBe('one');
  });

  it('finds data values holding quotes and spaces', () => {
    document.body.innerHTML = `<p data-x='a "b" c'>q</p><p data-x="n 1">s</p>`;
    expect(byData('data-x', 'a "b" c')?.textContent).toBe('q');
    expect(byData('data-x', 'n 1')?.textContent).toBe('s');
    expect(byData('data-x', 'n')).toBeNull();
  });
});
