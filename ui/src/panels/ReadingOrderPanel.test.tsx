import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ReadingOrderNode, ScreenReaderItem } from '../analysis';
import { FakeShell, flush } from '../test/fakeShell';
import { fakeShellPerTest } from '../test/shellHarness';
import { ReadingOrderEditor, SECTION_SWITCH_QUESTION } from './ReadingOrderPanel';
import { ScreenReaderPanel } from './ScreenReaderPanel';
import { editorHarness } from './test/harness';

let fake: FakeShell;
fakeShellPerTest((f) => {
  fake = f;
});

function node(nodeId: string, parentId: string, page: number, over: Partial<ReadingOrderNode> = {}): ReadingOrderNode {
  return {
    nodeId,
    parentId,
    tag: 'P',
    mappedTag: 'P',
    page,
    textPreview: `text ${nodeId}`,
    warnings: [],
    normBox: null,
    isHeading: false,
    headingLevel: 0,
    ...over,
  };
}

const nodes = [
  node('a', 'root', 1),
  node('b', 'root', 2, { mappedTag: 'H', tag: 'Heading' }),
  node('c', 'root', 1, { mappedTag: 'Span' }),
  node('d', 'root', 2),
  node('x', 'sect', 3, { parentTag: 'Sect' }),
];

function setup(over: Parameters<typeof editorHarness>[0] = {}, list = nodes, currentPage = 1) {
  const h = editorHarness(over);
  const view = render(<ReadingOrderEditor {...h.props} nodes={list} currentPage={currentPage} />);
  const order = () =>
    within(screen.getByRole('list', { name: 'Reorderable reading order blocks' }))
      .getAllByRole('listitem')
      .map((li) => li.getAttribute('aria-label')?.split(':')[0]);
  const rerender = (more: Parameters<typeof editorHarness>[0] = {}) =>
    view.rerender(<ReadingOrderEditor {...h.props} {...more} nodes={list} currentPage={currentPage} />);
  return { h, order, rerender };
}

const text = (id: string) => screen.getByText(`text ${id}`).closest('li') as HTMLElement;

describe('reading order editor', () => {
  it('moves blocks by buttons, keyboard and drag, then applies the section order', () => {
    const { h } = setup();
    fireEvent.click(screen.getByRole('button', { name: 'Move block 1 down' }));
    fireEvent.keyDown(text('d'), { key: 'ArrowUp', altKey: true });
    const src = text('c');
    fireEvent.dragStart(src);
    fireEvent.dragOver(text('b'));
    fireEvent.drop(text('b'));
    fireEvent.dragEnd(src);
    expect(h.props.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' }));
    expect(h.edits[0]).toMatchObject({
      label: 'Reading Order changes',
      panelKey: 'reading-order',
      statusText: 'Updating StructTreeRoot reading order…',
      command: 'reorder_nodes',
      args: { parentId: 'root', orderedChildIds: ['c', 'b', 'a', 'd'] },
    });
  });

  it.each([
    ['the first block up', 'Move block 1 up'],
    ['the last block down', 'Move block 4 down'],
  ])('moving %s does nothing', (_n, name) => {
    const { h } = setup();
    const btn = screen.getByRole('button', { name }) as HTMLButtonElement;
    expect(btn.disabled).toBe(true);
    fireEvent.keyDown(text(name.includes('up') ? 'a' : 'd'), {
      key: name.includes('up') ? 'ArrowUp' : 'ArrowDown',
      altKey: true,
    });
    expect(h.props.onDirtyChange).not.toHaveBeenCalledWith(true);
  });

  it('dropping a block on itself leaves the draft clean', () => {
    const { h } = setup();
    fireEvent.dragStart(text('b'));
    fireEvent.drop(text('b'));
    expect(h.props.onDirtyChange).not.toHaveBeenCalledWith(true);
  });

  it('under the page filter keeps whole-draft numbers, refuses drag and Alt keys, still moves by buttons', () => {
    const { order, h } = setup({}, nodes, 2);
    fireEvent.click(screen.getByRole('button', { name: 'Page 2 (2)' }));
    expect(order()).toEqual(['Block 2', 'Block 4']);
    expect(text('d').getAttribute('draggable')).toBe('false');
    fireEvent.keyDown(text('d'), { key: 'ArrowUp', altKey: true });
    expect(h.props.onDirtyChange).not.toHaveBeenCalledWith(true);
    fireEvent.click(screen.getByRole('button', { name: 'Move block 4 up' }));
    expect(order()).toEqual(['Block 2', 'Block 3']);
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(order()).toEqual(['Block 2', 'Block 4']);
    expect(h.props.onDirtyChange).toHaveBeenLastCalledWith(false);
  });

  it('says so when the current page has no blocks of the section', () => {
    setup({}, nodes, 3);
    fireEvent.click(screen.getByRole('button', { name: 'Page 3 (0)' }));
    expect(screen.getByText(/No blocks in this section on page 3\./).textContent).toBe(
      'No blocks in this section on page 3. Switch to All Pages or choose another section above.',
    );
  });

  it('changes roles at once, shows H as P, and leaves other roles as badges', () => {
    const { h } = setup();
    const heading = screen.getByRole('combobox', { name: 'Semantic role for block 2' }) as HTMLSelectElement;
    expect(heading.value).toBe('P');
    fireEvent.change(heading, { target: { value: 'P' } });
    expect(h.edits).toHaveLength(0);
    expect(screen.queryByRole('combobox', { name: 'Semantic role for block 3' })).toBeNull();
    expect(within(text('b')).getByText('(Heading)')).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox', { name: 'Semantic role for block 1' }), { target: { value: 'H2' } });
    expect(h.edits[0]).toMatchObject({
      label: 'changing semantic role to <H2>',
      statusText: 'Updating semantic role to <H2>…',
      command: 'change_node_tag',
      args: { nodeId: 'a', newTag: 'H2' },
    });
    expect(h.edits[0].panelKey).toBeUndefined();
    h.succeed();
    expect(h.props.setNotice).toHaveBeenCalledWith('Changed semantic tag to <H2>. Undo anytime.');
  });

  it('marks one block as artifact and clears the selection', () => {
    const { h } = setup();
    fireEvent.click(within(text('a')).getByRole('button', { name: 'Mark block 1 as artifact' }));
    expect(h.edits[0]).toMatchObject({
      label: 'Mark as /Artifact',
      statusText: 'Marking element as /Artifact…',
      command: 'mark_node_as_artifact',
      args: { nodeId: 'a' },
    });
    h.succeed();
    expect(h.props.clearSelection).toHaveBeenCalled();
    expect(h.props.setNotice).toHaveBeenCalledWith(
      'Marked element as /Artifact (silent to screen readers). Undo anytime.',
    );
    expect(h.props.onSelectNode).not.toHaveBeenCalled();
  });

  it('marks ticked blocks in tick order and empties the ticks afterwards', async () => {
    const { h } = setup();
    for (const i of [4, 1, 2])
      fireEvent.click(screen.getByRole('checkbox', { name: `Select block ${i} for batch artifact` }));
    const bar = screen.getByRole('region', { name: 'Batch artifact actions' });
    expect(bar.textContent).toContain('3 blocks selected');
    await act(async () => {
      fireEvent.click(within(bar).getByRole('button', { name: 'Mark Selected as /Artifact (3)' }));
      await flush();
    });
    expect(h.edits[0]).toMatchObject({
      label: 'Batch Mark as /Artifact',
      statusText: 'Marking 3 block(s) as /Artifact in one batch…',
      command: 'mark_nodes_as_artifact',
      args: { nodeIds: ['d', 'a', 'b'] },
    });
    h.succeed();
    expect(h.props.setNotice).toHaveBeenCalledWith(
      'Marked 3 blocks as /Artifact (silent to screen readers). Undo anytime.',
    );
    expect(screen.queryByRole('region', { name: 'Batch artifact actions' })).toBeNull();
  });

  it('selects and deselects the visible blocks', () => {
    setup({}, nodes, 2);
    fireEvent.click(screen.getByRole('button', { name: 'Page 2 (2)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select Visible (2)' }));
    expect(screen.getByRole('region', { name: 'Batch artifact actions' }).textContent).toContain('2 blocks selected');
    fireEvent.click(screen.getByRole('button', { name: 'Deselect Visible' }));
    expect(screen.queryByRole('region', { name: 'Batch artifact actions' })).toBeNull();
  });

  it('asks before leaving a dirty section and keeps everything on Cancel', async () => {
    const { order } = setup();
    fireEvent.click(screen.getByRole('button', { name: 'Move block 1 down' }));
    const select = screen.getByRole('combobox', { name: 'Structure container section' }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      '<StructTreeRoot> (root) · 4 blocks (p.1)',
      '<Sect> (sect) · 1 blocks (p.3)',
    ]);
    await act(async () => {
      fireEvent.change(select, { target: { value: 'sect' } });
      await flush();
    });
    const ask = fake.next('shell:message');
    expect(ask.args).toMatchObject({
      title: 'Unsaved Reading Order Draft',
      message: SECTION_SWITCH_QUESTION,
      buttons: 'ok_cancel',
    });
    await act(async () => {
      ask.resolve(false);
      await flush();
    });
    expect(order()).toEqual(['Block 1', 'Block 2', 'Block 3', 'Block 4']);
    expect(screen.getByText('text b').closest('li')?.getAttribute('aria-label')).toMatch(/^Block 1/);
    await act(async () => {
      fireEvent.change(select, { target: { value: 'sect' } });
      await flush();
    });
    await act(async () => {
      fake.next('shell:message').resolve(true);
      await flush();
    });
    expect(order()).toEqual(['Block 1']);
    expect(screen.getByText('text x')).toBeTruthy();
  });

  it('follows the selection into another section only while the draft is clean', () => {
    const { rerender } = setup();
    fireEvent.click(screen.getByRole('button', { name: 'Move block 1 down' }));
    rerender({ selectedNodeId: 'x' });
    expect(screen.queryByText('text x')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(screen.getByText('text x')).toBeTruthy();
  });

  it('with no blocks shows only the empty message', () => {
    setup({}, []);
    expect(screen.getByText(/^No reorderable structural blocks found\./)).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('selects a block by click or Enter, with page 1 for a block without a page', () => {
    const { h } = setup({}, [node('z', 'root', 0)]);
    fireEvent.click(text('z'));
    fireEvent.keyDown(text('z'), { key: 'Enter' });
    expect(h.props.onSelectNode).toHaveBeenCalledTimes(2);
    expect(h.props.onSelectNode).toHaveBeenCalledWith('z', 1);
    expect(screen.queryByRole('button', { name: /^p\./ })).toBeNull();
  });
});

describe('screen reader preview', () => {
  const item = (over: Partial<ScreenReaderItem>): ScreenReaderItem => ({
    nodeId: 'n',
    tag: 'P',
    mappedTag: 'P',
    roleLabel: 'Paragraph',
    depth: 0,
    page: 2,
    text: 'Hello',
    normBox: null,
    ...over,
  });

  it('renders indentation, mapping, alt text, empty text and warnings', () => {
    const onSelectNode = vi.fn();
    const onJumpPage = vi.fn();
    render(
      <ScreenReaderPanel
        items={[
          item({ nodeId: 'a', depth: 9, tag: 'Heading1', mappedTag: 'H1', meta: 'Level 1' }),
          item({ nodeId: 'b', altText: 'A cat', text: 'ignored' }),
          item({ nodeId: 'c', text: '', page: 0, warning: 'Empty paragraph' }),
        ]}
        selectedNodeId="b"
        onSelectNode={onSelectNode}
        onJumpPage={onJumpPage}
      />,
    );
    const rows = within(screen.getByRole('list', { name: 'Screen reader linearized document order' })).getAllByRole(
      'listitem',
    );
    expect(rows[0].style.marginLeft).toBe('84px');
    expect(rows[0].textContent).toContain('(mapped from Heading1)');
    expect(rows[0].textContent).toContain('Level 1');
    expect(rows[1].textContent).toContain('Alt: “A cat”');
    expect(rows[1].textContent).not.toContain('ignored');
    expect(rows[1].getAttribute('aria-current')).toBe('true');
    expect(rows[2].textContent).toContain('(empty text)');
    expect(rows[2].textContent).toContain('Warning: Empty paragraph');
    fireEvent.click(within(rows[0]).getByRole('button', { name: 'Go to p.2 (item 1)' }));
    expect(onJumpPage).toHaveBeenCalledWith(2);
    expect(onSelectNode).not.toHaveBeenCalled();
    fireEvent.keyDown(rows[2], { key: ' ' });
    expect(onSelectNode).toHaveBeenCalledWith('c', 1);
  });

  it('explains an untagged document', () => {
    render(<ScreenReaderPanel items={[]} selectedNodeId={null} onSelectNode={vi.fn()} onJumpPage={vi.fn()} />);
    expect(screen.getByText(/^No semantic tag tree found in this PDF\./)).toBeTruthy();
  });
});
