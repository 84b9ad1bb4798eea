import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { FigureInfo } from '../analysis';
import { FakeShell, flush } from '../test/fakeShell';
import { fakeShellPerTest, settle } from '../test/shellHarness';
import { AltTextDrawer } from './AltTextPanel';
import { editorHarness } from './test/harness';

let fake: FakeShell;
fakeShellPerTest((f) => {
  fake = f;
});

function fig(figureId: string, over: Partial<FigureInfo> = {}): FigureInfo {
  return { figureId, page: 1, normBox: [0.1, 0.2, 0.3, 0.4], hasAlt: false, hasBBox: true, ...over };
}

const figures = [
  fig('f1'),
  fig('f2', { altText: 'Old chart', hasAlt: true, page: 2, hasBBox: false }),
  fig('f3', { normBox: null }),
];

function setup(
  list = figures,
  over: { revision?: number; isActive?: boolean } & Parameters<typeof editorHarness>[0] = {},
) {
  const { revision = 1, isActive = true, ...rest } = over;
  const h = editorHarness(rest);
  const view = render(<AltTextDrawer {...h.props} figures={list} revision={revision} isActive={isActive} />);
  const rerender = (more: { revision?: number; isActive?: boolean }) =>
    view.rerender(
      <AltTextDrawer
        {...h.props}
        figures={list}
        revision={more.revision ?? revision}
        isActive={more.isActive ?? isActive}
      />,
    );
  return { h, rerender };
}

const card = (i: number) => screen.getByRole('article', { name: new RegExp(`^Figure ${i} on page`) });
const saveBtn = () => screen.getByRole('button', { name: /^Save Figure Changes/ }) as HTMLButtonElement;

describe('alt-text drafts', () => {
  it('counts only real changes and sends them in figure order, text untrimmed', async () => {
    const { h } = setup();
    await settle();
    fireEvent.change(screen.getByLabelText('Alternative text for Figure 1'), { target: { value: '   ' } });
    expect(within(card(1)).getByText('Missing Alt-Text')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Alternative text for Figure 2'), { target: { value: 'Old chart ' } });
    expect(saveBtn().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Alternative text for Figure 2'), { target: { value: '' } });
    expect(within(card(2)).getByText('Alt Ready')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Alternative text for Figure 1'), { target: { value: ' Bar chart ' } });
    expect(saveBtn().textContent).toBe('Save Figure Changes & Re-Validate (2)');
    expect(h.props.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(saveBtn());
    expect(h.edits[0]).toMatchObject({
      label: 'Alt-Text changes',
      panelKey: 'alt-text',
      statusText: 'Saving Figure Alt-Text & Artifact conversions…',
      command: 'update_figures',
      args: {
        updates: [
          { figureId: 'f1', altText: ' Bar chart ', markAsArtifact: false },
          { figureId: 'f2', altText: '', markAsArtifact: false },
        ],
      },
    });
  });

  it('the decorative box disables the text and is a change by itself', async () => {
    setup();
    await settle();
    fireEvent.click(within(card(2)).getByRole('checkbox'));
    expect((screen.getByLabelText('Alternative text for Figure 2') as HTMLTextAreaElement).disabled).toBe(true);
    expect(within(card(2)).getByText('Will Convert to /Artifact')).toBeTruthy();
    expect(saveBtn().textContent).toContain('(1)');
  });

  it('the missing filter tests the analysis, so a new draft stays listed', async () => {
    setup();
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Missing Alt (2)' }));
    fireEvent.change(screen.getByLabelText('Alternative text for Figure 1'), { target: { value: 'Logo' } });
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual([
      'Figure 1 on page 1',
      'Figure 3 on page 1',
    ]);
  });

  it('selects by click, jumps then selects by keyboard, and badges the box', async () => {
    const { h } = setup();
    await settle();
    expect(within(card(2)).getByText('No /BBox')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Alternative text for Figure 2'));
    expect(h.props.onSelectNode).not.toHaveBeenCalled();
    fireEvent.click(card(2));
    expect(h.props.onSelectNode).toHaveBeenLastCalledWith('f2', 2);
    fireEvent.keyDown(card(2), { key: 'Enter' });
    expect(h.props.onJumpPage).toHaveBeenLastCalledWith(2);
  });
});

describe('figure crops', () => {
  it('asks for each croppable figure and shows the picture', async () => {
    setup();
    await settle();
    const calls = fake.pending('render_figure_crop');
    expect(calls.map((c) => c.args)).toEqual([
      { page: 1, normBox: [0.1, 0.2, 0.3, 0.4] },
      { page: 2, normBox: [0.1, 0.2, 0.3, 0.4] },
    ]);
    expect(within(card(3)).queryByText('Loading crop preview…')).toBeNull();
    await act(async () => {
      calls[0].resolve('data:image/png;base64,AAA');
      calls[1].reject('render failed');
      await flush();
    });
    expect(screen.getByAltText('Cropped preview of Figure 1 on page 1').getAttribute('src')).toBe(
      'data:image/png;base64,AAA',
    );
    expect(within(card(2)).getByText('Loading crop preview…')).toBeTruthy();
  });

  it('drops a reply that arrives after the revision changed and asks again', async () => {
    const { rerender } = setup([fig('f1')]);
    await settle();
    const stale = fake.next('render_figure_crop');
    rerender({ revision: 2 });
    await settle();
    await act(async () => {
      stale.resolve('data:old');
      await flush();
    });
    expect(screen.queryByRole('img')).toBeNull();
    await act(async () => {
      fake.next('render_figure_crop').resolve('data:new');
      await flush();
    });
    expect(screen.getByRole('img').getAttribute('src')).toBe('data:new');
  });

  it('asks nothing while inactive, drops pending replies on leaving and asks again on return', async () => {
    const { rerender } = setup([fig('f1')], { isActive: false });
    await settle();
    expect(fake.all('render_figure_crop')).toHaveLength(0);
    rerender({ isActive: true });
    await settle();
    const first = fake.next('render_figure_crop');
    rerender({ isActive: false });
    await act(async () => {
      first.resolve('data:late');
      await flush();
    });
    expect(screen.queryByRole('img')).toBeNull();
    rerender({ isActive: true });
    await settle();
    expect(fake.pending('render_figure_crop')).toHaveLength(1);
  });

  it('waits until a card comes within reach of the visible area', async () => {
    const observers: { cb: IntersectionObserverCallback; opts?: IntersectionObserverInit; disconnect: () => void }[] =
      [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        cb: IntersectionObserverCallback;
        opts?: IntersectionObserverInit;
        constructor(cb: IntersectionObserverCallback, opts?: IntersectionObserverInit) {
          this.cb = cb;
          this.opts = opts;
          observers.push(this);
        }
        observe() {}
        disconnect = vi.fn();
      },
    );
    const h = editorHarness();
    const scroller = document.createElement('div');
    scroller.style.overflowY = 'auto';
    document.body.appendChild(scroller);
    render(<AltTextDrawer {...h.props} figures={[fig('f1')]} revision={1} isActive />, { container: scroller });
    await settle();
    expect(fake.all('render_figure_crop')).toHaveLength(0);
    // The reach is measured against the scrolling inspector, not the window.
    expect(observers[0].opts?.rootMargin).toBe('220px');
    expect(observers[0].opts?.root).toBe(scroller);
    await act(async () => {
      observers[0].cb(
        [{ isIntersecting: true } as IntersectionObserverEntry],
        observers[0] as unknown as IntersectionObserver,
      );
      await flush();
    });
    expect(fake.pending('render_figure_crop')).toHaveLength(1);
    expect(observers[0].disconnect).toHaveBeenCalled();
  });
});

it('with no figures shows only the empty message', () => {
  setup([]);
  expect(screen.getByText('No <Figure> elements detected in this PDF.')).toBeTruthy();
});
