// Keys typed into a card's own controls: the card ignores them, but the window's shortcuts (find, page jump,
// closing the find bar) still see them, because those work even while editing.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeShellPerTest } from '../test/shellHarness';
import { AltTextDrawer } from './AltTextPanel';
import { FormsPanel } from './FormsPanel';
import { ReadingOrderEditor } from './ReadingOrderPanel';
import { editorHarness, type EditorHarness } from './test/harness';
import { formField } from './test/records';

fakeShellPerTest();

function altText(h: EditorHarness) {
  const figures = [{ figureId: 'f1', page: 2, normBox: null, hasAlt: false, hasBBox: true }];
  render(<AltTextDrawer {...h.props} figures={figures} revision={1} isActive />);
}

function forms(h: EditorHarness) {
  render(<FormsPanel {...h.props} formFields={[formField('w1', { page: 2, isTaggedInForm: false })]} hasStructTree />);
}

function readingOrder(h: EditorHarness) {
  const nodes = ['a', 'b'].map((nodeId) => ({
    nodeId,
    parentId: 'root',
    tag: 'P',
    mappedTag: 'P',
    page: 2,
    textPreview: nodeId,
    warnings: [],
    normBox: null,
    isHeading: false,
    headingLevel: 0,
  }));
  render(<ReadingOrderEditor {...h.props} nodes={nodes} currentPage={2} />);
}

describe('keys typed into panel controls', () => {
  it.each([
    ['alt-text text area', altText, () => screen.getByLabelText('Alternative text for Figure 1')],
    ['alt-text decorative box', altText, () => screen.getByRole('checkbox')],
    ['forms tooltip input', forms, () => screen.getByLabelText('Accessible /TU tooltip for Field 1')],
    ['forms Form-tag box', forms, () => screen.getByRole('checkbox')],
    ['reading-order tick box', readingOrder, () => screen.getByLabelText('Select block 1 for batch artifact')],
    ['reading-order role selector', readingOrder, () => screen.getByLabelText('Semantic role for block 1')],
    ['reading-order move button', readingOrder, () => screen.getByRole('button', { name: 'Move block 1 down' })],
  ])('%s: the window still sees Ctrl+F and the card ignores Enter', (_name, mount, control) => {
    const h = editorHarness();
    mount(h);
    const seen: string[] = [];
    const onWindowKey = (e: KeyboardEvent) => seen.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.key}`);
    window.addEventListener('keydown', onWindowKey);
    try {
      fireEvent.keyDown(control(), { key: 'f', ctrlKey: true });
      fireEvent.keyDown(control(), { key: 'Escape' });
      fireEvent.keyDown(control(), { key: 'Enter' });
    } finally {
      window.removeEventListener('keydown', onWindowKey);
    }
    expect(seen).toEqual(['Ctrl+f', 'Escape', 'Enter']);
    expect(h.props.onSelectNode).not.toHaveBeenCalled();
    expect(h.props.onJumpPage).not.toHaveBeenCalled();
  });
});
