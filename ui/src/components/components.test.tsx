import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { readAnalysis } from '../analysis';
import { FakeShell, flush } from '../test/fakeShell';
import { fakeShellPerTest } from '../test/shellHarness';
import { analysisRecord, session } from '../test/fixtures';
import { PageNavRail, type PageNavRailProps } from './PageNavRail';
import { ScrollView, type ScrollViewProps } from './ScrollView';
import { CanvasBar, type CanvasBarProps } from './CanvasBar';
import { OverlayLayer } from './OverlayLayer';
import { StatusStrips, TopBar, type StripsProps, type TopBarProps } from './Frame';
import type { Overlay } from '../logic/overlays';
import { invoke, tellPagesInView } from '../shell';

let fake: FakeShell;
fakeShellPerTest((f) => {
  fake = f;
});

function railProps(over: Partial<PageNavRailProps> = {}): PageNavRailProps {
  return {
    docKey: '/d.pdf::3',
    pageCount: 3,
    pageSizes: [],
    currentPage: 1,
    displayedPages: [1, 2, 3],
    pageIssueMap: new Map([[2, 4]]),
    pagesChecked: true,
    scannedPagesSet: new Set([3]),
    issuePagesCount: 1,
    issuesOnly: false,
    onToggleIssuesOnly: vi.fn(),
    outline: [],
    readingOrder: [],
    onJumpPage: vi.fn(),
    onJumpNextIssuePage: vi.fn(),
    renderThumbnails: (pages, width, viewSeq) => invoke('render_thumbnails', { pages, width, viewSeq }),
    tellPagesInView,
    ...over,
  };
}

describe('page navigation rail', () => {
  it('shows cards with their badges and loads thumbnails in one batch', async () => {
    vi.useFakeTimers();
    const props = railProps();
    render(<PageNavRail {...props} />);
    expect(screen.getByTitle('Page 2 — 4 issue(s)')).toBeTruthy();
    // The count on a card says what it counts.
    expect(screen.getByRole('button', { name: /p\. ?2 ?4 issues$/ })).toBeTruthy();
    expect(screen.getByTitle('Page 1 — No page-level issues').getAttribute('aria-current')).toBe('page');
    expect(screen.getByText('Scan')).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(45);
    });
    const call = fake.next('render_thumbnails');
    expect(call.args).toEqual({ pages: [1, 2, 3], width: 176 });
    await act(async () => {
      call.resolve([{ page: 2, width: 176, height: 228, dataUrl: 'data:image/jpeg;base64,x' }]);
      await flush();
    });
    expect(screen.getByRole('img', { name: 'Thumbnail of page 2' })).toBeTruthy();
    fireEvent.click(screen.getByTitle('Page 3 — No page-level issues'));
    expect(props.onJumpPage).toHaveBeenCalledWith(3);
  });

  it('calls no page clean when validation did not complete', () => {
    const { rerender } = render(<PageNavRail {...railProps({ pagesChecked: false })} />);
    expect(screen.queryByRole('img', { name: 'Clean' })).toBeNull();
    expect(screen.getAllByRole('img', { name: 'Not checked' })).toHaveLength(1);
    expect(screen.getByTitle('Page 1 — not checked (validation did not complete)')).toBeTruthy();
    rerender(
      <PageNavRail {...railProps({ pagesChecked: false, displayedPages: [], issuesOnly: true, issuePagesCount: 0 })} />,
    );
    expect(screen.queryByText('No page-level issues')).toBeNull();
    expect(screen.getByText('No page was checked')).toBeTruthy();
  });

  it('shows the empty issues list with a way back', () => {
    const props = railProps({ displayedPages: [], issuesOnly: true, issuePagesCount: 0 });
    render(<PageNavRail {...props} />);
    expect(screen.getByText('No page-level issues')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show All Pages' }));
    expect(props.onToggleIssuesOnly).toHaveBeenCalledWith(false);
  });

  it('switches tabs with the arrow keys and shows the derived outline note', () => {
    const ro = readAnalysis(
      analysisRecord({
        inspection: { readingOrder: [{ isHeading: true, headingLevel: 1, textPreview: 'Welcome', page: 2 }] },
      }),
    )!.inspection.readingOrder;
    render(<PageNavRail {...railProps({ readingOrder: ro })} />);
    const pagesTab = screen.getByRole('tab', { name: /Pages/ });
    pagesTab.focus();
    fireEvent.keyDown(pagesTab, { key: 'ArrowRight' });
    const outlineTab = screen.getByRole('tab', { name: /Outline/ });
    expect(outlineTab.getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(outlineTab);
    expect(screen.getByText('Derived from H1–H6 tags (no PDF bookmarks)')).toBeTruthy();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Filter outline bookmarks' }), { target: { value: 'zzz' } });
    expect(screen.getByText('No Matching Entries')).toBeTruthy();
  });
});

function scrollProps(over: Partial<ScrollViewProps> = {}): ScrollViewProps {
  return {
    docKey: '/d.pdf::3',
    displayName: 'd.pdf',
    pageCount: 3,
    displayedPages: [1, 2, 3],
    pageSizes: [],
    zoomWidth: 860,
    currentPage: 2,
    jumpToken: 0,
    pageIssueMap: new Map([
      [2, 1],
      [3, 2],
    ]),
    pagesChecked: true,
    overlaysByPage: new Map(),
    selectedNodeId: null,
    onVisiblePageChange: vi.fn(),
    onSelectPage: vi.fn(),
    onSelectOverlay: vi.fn(),
    onClearSelection: vi.fn(),
    onRenderError: vi.fn(),
    renderPage: (page, width, viewSeq) => invoke('render_page', { page, width, viewSeq }),
    tellPagesInView,
    ...over,
  };
}

describe('scroll view', () => {
  it('renders the current page first and marks issues per page', async () => {
    const props = scrollProps();
    render(<ScrollView {...props} />);
    expect(fake.next('render_page').args).toEqual({ page: 2, width: 860 });
    expect(screen.getByText('1 issue')).toBeTruthy();
    expect(screen.getByText('2 issues')).toBeTruthy();
    expect(screen.getByText('Clean')).toBeTruthy();
    expect(screen.getByText('Rendering Page 2…')).toBeTruthy();
    await act(async () => {
      fake.next('render_page').resolve({ page: 2, width: 860, height: 1113, dataUrl: 'data:image/png;base64,x' });
      await flush();
    });
    expect(screen.getByRole('img', { name: 'Page 2 of d.pdf' })).toBeTruthy();
    fireEvent.click(screen.getByText('Page 3 / 3'));
    expect(props.onSelectPage).toHaveBeenCalledWith(3);
    expect(props.onClearSelection).toHaveBeenCalled();
  });

  it('says so when no page matches the filter', () => {
    render(<ScrollView {...scrollProps({ displayedPages: [] })} />);
    expect(screen.getByText('No pages match the current filter.')).toBeTruthy();
  });

  it('passes a render failure on with the page number', async () => {
    const props = scrollProps();
    render(<ScrollView {...props} />);
    await act(async () => {
      fake.next('render_page').reject('corrupt page');
      await flush();
    });
    expect(props.onRenderError).toHaveBeenCalledWith('PDFium render error (p.2): corrupt page');
    // The page says why instead of waiting for ever.
    expect(screen.queryByText('Rendering Page 2…')).toBeNull();
    expect(screen.getByText('Unable to render page 2')).toBeTruthy();
    expect(screen.getByText('corrupt page')).toBeTruthy();
  });

  it('shows no page as clean when validation did not complete', () => {
    render(<ScrollView {...scrollProps({ pagesChecked: false })} />);
    expect(screen.queryByText('Clean')).toBeNull();
    expect(screen.getByText('Not checked')).toBeTruthy();
    expect(screen.getByText('1 issue')).toBeTruthy();
  });
});

describe('canvas bar', () => {
  function barProps(over: Partial<CanvasBarProps> = {}): CanvasBarProps {
    const none = () => undefined;
    return {
      prefix: 'Ctrl+',
      pageCount: 3,
      pageNavOpen: true,
      onToggleNav: none,
      issuesOnly: false,
      issuePagesCount: 0,
      onToggleIssuesOnly: none,
      canBack: false,
      canForward: true,
      onStep: none,
      pageJumpText: '1',
      onPageJumpText: none,
      onPageJumpCommit: none,
      pageJumpRef: { current: null },
      pageDisplayMode: 'scroll',
      onPageDisplayMode: none,
      overlayMode: 'untagged',
      onOverlayMode: vi.fn(),
      untaggedCount: 3,
      findOpen: false,
      onToggleFind: none,
      zoomWidth: 860,
      onZoomIn: none,
      onZoomOut: none,
      onFitWidth: none,
      onFitPage: none,
      ...over,
    };
  }
  const pressed = () =>
    screen
      .getAllByRole('button', { pressed: true })
      .map((b) => b.textContent)
      .filter((t) => t !== 'Scroll');

  it('leaves the untagged mode for the zones once nothing untagged is left to draw', () => {
    const p = barProps();
    const { rerender } = render(<CanvasBar {...p} />);
    expect(pressed()).toEqual(['', 'Untagged (3)']);
    expect(p.onOverlayMode).not.toHaveBeenCalled();
    rerender(<CanvasBar {...p} untaggedCount={0} />);
    expect(p.onOverlayMode).toHaveBeenCalledWith('zones');
    expect(pressed()).toEqual(['', 'Zones']);
  });

  it('gives focus back to Find when the find bar closes with its field focused', () => {
    const p = barProps({ findOpen: true });
    const { rerender } = render(
      <>
        <CanvasBar {...p} />
        <input aria-label="Find text" />
      </>,
    );
    const find = screen.getByRole('button', { name: 'Find text in PDF' });
    screen.getByRole('textbox', { name: 'Find text' }).focus();
    rerender(<CanvasBar {...p} findOpen={false} />);
    expect(document.activeElement).toBe(find);
    // Closed while focus sits elsewhere: focus stays there.
    rerender(<CanvasBar {...p} findOpen />);
    screen.getByRole('button', { name: 'Zoom in' }).focus();
    rerender(<CanvasBar {...p} findOpen={false} />);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Zoom in' }));
  });
});

describe('overlay zones of a page', () => {
  const zones: Overlay[] = [1, 2, 3].map((i) => ({
    id: `n${i}`,
    label: i === 1 ? 'H1' : 'P',
    badge: String(i),
    kind: 'zone',
    normBox: [0.1, 0.1 * i, 0.5, 0.05],
    tab: 'reading-order',
  }));
  const tabStops = () => screen.getAllByRole('button').filter((b) => b.tabIndex === 0);

  it('are one Tab stop, named by what they show, and the arrow keys move between them', () => {
    const onSelect = vi.fn();
    render(<OverlayLayer overlays={zones} selectedNodeId={null} label="Zones of page 1" onSelect={onSelect} />);
    expect(screen.getByRole('toolbar', { name: 'Zones of page 1' })).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['1 H1', '2 P', '3 P']);
    expect(tabStops().map((b) => b.textContent)).toEqual(['1 H1']);
    const first = screen.getByRole('button', { name: '1 H1' });
    first.focus();
    for (const [key, name] of [
      ['ArrowRight', '2 P'],
      ['ArrowDown', '3 P'],
      ['ArrowRight', '1 H1'],
      ['ArrowLeft', '3 P'],
      ['Home', '1 H1'],
      ['End', '3 P'],
    ]) {
      fireEvent.keyDown(document.activeElement as Element, { key });
      expect((document.activeElement as HTMLElement).textContent).toBe(name);
      expect(tabStops()).toEqual([document.activeElement]);
    }
    fireEvent.click(document.activeElement as Element);
    expect(onSelect).toHaveBeenCalledWith('n3', 'reading-order');
  });

  it('makes the selected zone the Tab stop', () => {
    render(<OverlayLayer overlays={zones} selectedNodeId="n2" label="Zones" onSelect={vi.fn()} />);
    expect(tabStops().map((b) => b.textContent)).toEqual(['2 P']);
  });
});

describe('live regions of the status strips', () => {
  const analysis = readAnalysis(analysisRecord())!;
  const base: StripsProps = {
    busy: false,
    statusText: '',
    errorText: null,
    noticeText: null,
    onDismissError: vi.fn(),
    onDismissNotice: vi.fn(),
    showValidation: true,
    analysis,
    session: null,
    lastAutofix: null,
    lastVisualDiff: null,
  };
  const regions = () => ['live-busy', 'live-notice', 'live-result'].map((id) => document.getElementById(id));
  const texts = () => regions().map((r) => r?.textContent ?? null);

  it('stay the same elements through an action while their strips come and go', () => {
    const view = render(<StatusStrips {...base} noticeText="Exported." />);
    const before = regions();
    expect(before.every((r) => r?.getAttribute('aria-live') === 'polite' && r.getAttribute('role') === 'status')).toBe(
      true,
    );
    expect(texts()).toEqual(['', 'Exported.Dismiss', 'FAIL2 Failing Rules · 5 ChecksRev #0 · 42ms']);

    view.rerender(<StatusStrips {...base} busy statusText="Running Auto-Fix…" noticeText={null} />);
    expect(texts()).toEqual(['Running Auto-Fix…Local CPU · 0 bytes uploaded', '', '']);

    const autofix = { beforeFailedChecks: 52, afterFailedChecks: 6, actionsApplied: ['x'], warnings: [] };
    view.rerender(<StatusStrips {...base} lastAutofix={autofix} />);
    expect(texts()[0]).toBe('');
    expect(texts()[2]).toContain('Auto-Fix 52 → 6');
    expect(regions()).toEqual(before);
    // No live region inside another: each message is read once.
    expect(document.querySelectorAll('.live-slot [aria-live], .live-slot [role="status"]')).toHaveLength(0);
  });

  it('an error stays an alert of its own, read out when it appears', () => {
    render(<StatusStrips {...base} showValidation={false} analysis={null} errorText="Not a PDF" />);
    expect(texts()).toEqual(['', '', '']);
    expect(screen.getByRole('alert').textContent).toContain('Not a PDF');
    expect(screen.getByRole('alert').closest('.live-slot')).toBeNull();
  });
});

describe('validation strip', () => {
  it.each([
    [{}, 'FAIL', 'fail'],
    [{ compliant: true, failedRules: 0, failedChecks: 0 }, 'MACHINE PASS', 'pass'],
    [{ compliant: false, failedRules: 0, failedChecks: 0, parserFailed: true }, 'INCOMPLETE', 'fail'],
    // Even a record that says compliant is no pass when the run stopped early.
    [{ compliant: true, failedRules: 0, failedChecks: 0, validationIncomplete: true }, 'INCOMPLETE', 'fail'],
  ] as const)('%j shows %s', (validation, pill, tone) => {
    const analysis = readAnalysis(analysisRecord({ validation }))!;
    render(
      <StatusStrips
        busy={false}
        statusText=""
        errorText={null}
        noticeText={null}
        onDismissError={vi.fn()}
        onDismissNotice={vi.fn()}
        showValidation
        analysis={analysis}
        session={null}
        lastAutofix={null}
        lastVisualDiff={null}
      />,
    );
    const strip = document.querySelector('.strip.validation')!;
    expect(strip.querySelector('.pill')?.textContent).toBe(pill);
    expect(strip.classList.contains(tone)).toBe(true);
  });
});

describe('file name in the top bar', () => {
  const analysis = readAnalysis(analysisRecord())!;
  const props = (displayName: string): TopBarProps => ({
    workspaceMode: 'single',
    onMode: vi.fn(),
    session: session({ displayName, originalPath: `/docs/${displayName}` }),
    analysis,
    hasUnexported: false,
    busy: false,
    flavour: 'ua1',
    onFlavour: vi.fn(),
    onOpen: vi.fn(),
    onAutoFix: vi.fn(),
    onOcr: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onReport: vi.fn(),
    onExport: vi.fn(),
  });

  it.each([
    [
      'a long name: start and extension shown apart',
      'Syllabus_Fall2026_Sample.pdf',
      ['Syllabus_Fall2026_', 'Sample.pdf'],
    ],
    ['a short name: one part', 'j.pdf', ['j.pdf']],
    ['an override is shown, not obeyed', 'invoice\u202Efdp.exe', ['invoi', 'ce\\u{202E}fdp.exe']],
  ])('%s; the whole name is heard once and is the tooltip', (_case, name, parts) => {
    render(<TopBar {...props(name)} />);
    const heading = screen.getByRole('heading', { level: 1 });
    const full = parts.join('');
    expect(heading.querySelector('[title]')?.getAttribute('title')).toBe(full);
    expect(screen.getByRole('heading', { level: 1, name: full })).toBe(heading);
    const shown = [...heading.querySelectorAll('.file-name-head, .file-name-tail')].map((e) => e.textContent);
    expect(shown.length ? shown : [heading.textContent]).toEqual(parts);
  });
});
