// Where the keyboard is after the actions that change the document: never on the page body.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from '../App';
import { FakeShell, flush } from '../test/fakeShell';
import { fakeShellPerTest, settle } from '../test/shellHarness';
import { analysisRecord, session } from '../test/fixtures';

let fake: FakeShell;
const { release, rejectCall } = fakeShellPerTest((f) => {
  localStorage.clear();
  fake = f;
  fake.answer('render_thumbnails', () => []);
  fake.answer('render_page', () => new Promise(() => undefined));
});

const NODES = {
  n1: { nodeId: 'n1', tag: 'H1', mappedTag: 'H1', page: 1, textPreview: 'Title' },
  n2: { nodeId: 'n2', tag: 'P', mappedTag: 'P', page: 1, textPreview: 'Intro' },
  n3: { nodeId: 'n3', tag: 'H3', mappedTag: 'H3', page: 1, textPreview: 'Course Description' },
};
const inOrder = (...ids: (keyof typeof NODES)[]) =>
  analysisRecord({ inspection: { readingOrder: ids.map((id) => NODES[id]) } });
const BLOCKS = inOrder('n1', 'n2', 'n3');

function focused(): string {
  const a = document.activeElement;
  if (!a || a === document.body) return '<body>';
  return a.getAttribute('aria-label') ?? a.textContent ?? '';
}

/**
 * Presses a key on the focused control, as the keyboard would. A control disabled by what the key started loses
 * the focus to the page body, as browsers do (jsdom leaves it there).
 */
async function press(key: string, init: Partial<KeyboardEventInit> = {}) {
  const el = document.activeElement as HTMLElement;
  fireEvent.keyDown(el, { key, ...init });
  if (key === 'Enter' && el.tagName === 'BUTTON') fireEvent.click(el);
  await settle();
  if ((document.activeElement as HTMLButtonElement | null)?.disabled) {
    // jsdom will not blur a disabled control: a passing element takes the focus away and leaves.
    const passing = document.createElement('span');
    passing.tabIndex = -1;
    document.body.append(passing);
    passing.focus();
    passing.remove();
  }
}

async function openSample(s = session({}, BLOCKS)) {
  render(<App />);
  await settle();
  screen.getByRole('button', { name: 'Open Sample Syllabus' }).focus();
  await press('Enter');
  await release('create_sample_document', s);
}

describe('focus after an action', () => {
  it('an open puts the keyboard on the Audit tab, from the welcome screen and from the top bar', async () => {
    await openSample();
    expect(focused()).toMatch(/^Audit/);
    fake.answer('shell:open_dialog', () => '/docs/b.pdf');
    screen.getByRole('button', { name: 'Open…' }).focus();
    await press('Enter');
    await release('open_document', session({ snapshotId: 'b'.repeat(32), displayName: 'b.pdf' }, BLOCKS));
    expect(focused()).toMatch(/^Audit/);
  });

  it('a failed open leaves the keyboard on the button that started it', async () => {
    await openSample();
    fake.answer('shell:open_dialog', () => '/docs/b.pdf');
    screen.getByRole('button', { name: 'Open…' }).focus();
    await press('Enter');
    await rejectCall('open_document', 'Not a PDF: "/docs/b.pdf"');
    expect(focused()).toBe('Open…');
  });

  it('Undo that empties the undo list goes to Redo, and back', async () => {
    await openSample(session({ canUndo: true }, BLOCKS));
    screen.getByRole('button', { name: 'Undo' }).focus();
    await press('Enter');
    await release('undo_edit', session({ canUndo: false, canRedo: true, snapshotId: 'u'.repeat(32) }, BLOCKS));
    expect(focused()).toBe('Redo');
    await press('Enter');
    await release('redo_edit', session({ canUndo: true, canRedo: false, snapshotId: 'r'.repeat(32) }, BLOCKS));
    expect(focused()).toBe('Undo');
  });

  it("a role changed with Enter keeps the keyboard on that block's rebuilt role selector", async () => {
    await openSample();
    fireEvent.click(screen.getByRole('tab', { name: /^Reading Order/ }));
    const role = screen.getByRole('combobox', { name: 'Semantic role for block 3' });
    role.focus();
    fireEvent.keyDown(role, { key: 'ArrowUp' });
    fireEvent.change(role, { target: { value: 'H2' } });
    await press('Enter');
    expect(fake.next('change_node_tag').args).toMatchObject({ nodeId: 'n3', newTag: 'H2' });
    await release('change_node_tag', session({ snapshotId: 'c'.repeat(32), revision: 1 }, BLOCKS));
    const rebuilt = screen.getByRole('combobox', { name: 'Semantic role for block 3' });
    expect(rebuilt).not.toBe(role);
    expect(document.activeElement).toBe(rebuilt);
  });

  it('Apply Reading Order leaves the keyboard on the moved card; Reset too', async () => {
    await openSample();
    fireEvent.click(screen.getByRole('tab', { name: /^Reading Order/ }));
    const card = (text: string) => screen.getAllByRole('listitem').find((li) => li.textContent?.includes(text))!;
    card('Course Description').focus();
    await press('ArrowUp', { altKey: true });
    expect(focused()).toMatch(/^Block 2: H3/);
    screen.getByRole('button', { name: 'Reset' }).focus();
    await press('Enter');
    expect(focused()).toMatch(/^Block 3: H3/);

    card('Course Description').focus();
    await press('ArrowUp', { altKey: true });
    screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' }).focus();
    await press('Enter');
    await release('reorder_nodes', session({ snapshotId: 'o'.repeat(32), revision: 1 }, inOrder('n1', 'n3', 'n2')));
    expect(focused()).toMatch(/^Block 2: H3/);
  });

  it('a profile applied with Enter keeps the keyboard on the profile selector', async () => {
    await openSample();
    const profile = screen.getByRole('combobox', { name: 'Validation standard flavour' });
    profile.focus();
    fireEvent.keyDown(profile, { key: 'ArrowDown' });
    fireEvent.change(profile, { target: { value: 'ua2' } });
    await press('Enter');
    await act(async () => {
      fake.next('revalidate').resolve(session({ revision: 0 }, BLOCKS));
      await flush(10);
    });
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Validation standard flavour' }));
  });
});
