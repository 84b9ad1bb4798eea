import { useEffect, useReducer, useRef } from 'react';
import type { PageSize } from '../analysis';
import { pageAspect } from '../analysis';
import type { Overlay, OverlaysByPage } from '../logic/overlays';
import type { PageIssueMap } from '../logic/pageNav';
import { PAGE_VIEW_ATTR } from '../logic/keyboard';
import { watchPages } from '../logic/pageWatch';
import { JumpFollower } from '../logic/scrollJump';
import { renderReason, ScrollRenderer } from '../logic/scrollRender';
import type { TabKey } from '../logic/tabs';
import { displayWidth } from '../logic/zoom';
import type { TellView } from '../logic/pagesInView';
import type { RenderedPage } from '../protocol';
import { Icon } from './Icons';
import { OverlayLayer } from './OverlayLayer';
import { PAGE_VIEW_LABEL } from './SingleView';

export interface ScrollViewProps {
  docKey: string;
  displayName: string;
  pageCount: number;
  displayedPages: number[];
  pageSizes: PageSize[];
  zoomWidth: number;
  currentPage: number;
  jumpToken: number;
  pageIssueMap: PageIssueMap;
  /** False when validation did not complete: a page without issues was not checked, so it is not shown as clean. */
  pagesChecked: boolean;
  overlaysByPage: OverlaysByPage;
  selectedNodeId: string | null;
  onVisiblePageChange: (page: number) => void;
  onSelectPage: (page: number) => void;
  onSelectOverlay: (id: string, page: number, tab: TabKey | undefined) => void;
  onClearSelection: () => void;
  onRenderError: (text: string) => void;
  /** A page render ended: `error` is null when the page rendered, else the renderer's reason. */
  onPageRendered?: (error: string | null) => void;
  /** Draws a page at this width. */
  renderPage: (page: number, width: number, viewSeq?: number) => Promise<RenderedPage>;
  /** Tells the core which pages the view shows, so that renders for pages scrolled past are dropped. */
  tellPagesInView: TellView;
  /** Page 1 as already drawn while the document opened: shown at once instead of drawn again. */
  firstPage?: RenderedPage | null;
}

const WATCH_MARGIN = 650;
/** Keys that scroll the view by themselves. */
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', ' ', 'Home', 'End']);
const NO_OVERLAYS: Overlay[] = [];

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function ScrollView(props: ScrollViewProps) {
  const [, repaint] = useReducer((n: number) => n + 1, 0);
  const cacheKey = `${props.docKey}::${props.zoomWidth}`;
  const live = useRef(props);
  live.current = props;
  const viewport = useRef<HTMLDivElement>(null);
  const items = useRef(new Map<number, HTMLElement>());
  const frame = useRef<number | null>(null);
  const jumpPage = useRef(0);
  const handledToken = useRef(0);

  const follower = useRef<JumpFollower | null>(null);
  if (!follower.current) {
    follower.current = new JumpFollower({
      scrollTop: () => viewport.current?.scrollTop ?? 0,
      maxScrollTop: () => {
        const vp = viewport.current;
        return vp ? Math.max(0, vp.scrollHeight - vp.clientHeight) : 0;
      },
      targetTop: () => items.current.get(jumpPage.current)?.offsetTop ?? null,
      scrollTo: (top, smooth) => {
        const vp = viewport.current;
        if (!vp) return;
        if (typeof vp.scrollTo === 'function') vp.scrollTo({ top, behavior: smooth ? 'smooth' : 'instant' });
        else vp.scrollTop = top;
      },
      stop: () => {
        const vp = viewport.current;
        if (vp && typeof vp.scrollTo === 'function') vp.scrollTo({ top: vp.scrollTop, behavior: 'instant' });
      },
    });
  }
  const jump = follower.current;

  const renderer = useRef<ScrollRenderer | null>(null);
  if (!renderer.current) {
    renderer.current = new ScrollRenderer(cacheKey, {
      render: (page, width, viewSeq) => live.current.renderPage(page, width, viewSeq),
      tellView: (area, seq, pages) => live.current.tellPagesInView(area, seq, pages),
      currentPage: () => live.current.currentPage,
      zoomWidth: () => live.current.zoomWidth,
      onImages: () => repaint(),
      onError: (text) => live.current.onRenderError(text),
      onRendered: (_page, error) => live.current.onPageRendered?.(error),
    });
  }
  const r = renderer.current;
  r.setKey(cacheKey);
  if (props.firstPage) r.seed(1, props.firstPage);

  useEffect(() => () => r.unmount(), [r]);

  // Request the current (or first) page and watch every item entering the enlarged viewport.
  useEffect(() => {
    const { displayedPages, currentPage } = live.current;
    if (displayedPages.length === 0) return;
    r.request(displayedPages.includes(currentPage) ? currentPage : displayedPages[0]);
    if (typeof IntersectionObserver === 'undefined' || !viewport.current) return;
    return watchPages(viewport.current, items.current.values(), WATCH_MARGIN, (entered, left) => r.seen(entered, left));
  }, [cacheKey, props.displayedPages, r]);

  // Programmatic jumps bring the current page's top to the viewport's top. Only a new jump token scrolls: the
  // current page also changes while the user scrolls, and that must never pull the view back.
  useEffect(() => {
    if (props.jumpToken === 0 || props.jumpToken === handledToken.current) return;
    handledToken.current = props.jumpToken;
    const page = live.current.currentPage;
    jumpPage.current = page;
    jump.start(!prefersReducedMotion());
    r.request(page);
  }, [props.jumpToken, jump, r]);

  // The jump follows its target until it arrives or the scroll ends; the user's own scrolling takes over at once.
  useEffect(() => {
    const vp = viewport.current;
    if (!vp) return;
    const end = () => jump.onScrollEnd();
    const cancel = () => jump.cancel();
    const onKey = (e: KeyboardEvent) => {
      if (SCROLL_KEYS.has(e.key)) jump.cancel();
    };
    const userEvents = ['wheel', 'touchstart', 'pointerdown'] as const;
    vp.addEventListener('scrollend', end);
    vp.addEventListener('keydown', onKey);
    for (const t of userEvents) vp.addEventListener(t, cancel, { passive: true });
    return () => {
      vp.removeEventListener('scrollend', end);
      vp.removeEventListener('keydown', onKey);
      for (const t of userEvents) vp.removeEventListener(t, cancel);
      jump.dispose();
    };
  }, [jump]);

  const onScroll = () => {
    if (jump.onScroll() || frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (jump.active) return;
      const vp = viewport.current;
      if (!vp) return;
      const box = vp.getBoundingClientRect();
      const anchor = box.top + Math.min(220, 0.35 * box.height);
      let best: number | null = null;
      let bestDist = Infinity;
      for (const page of live.current.displayedPages) {
        const el = items.current.get(page);
        if (!el) continue;
        const b = el.getBoundingClientRect();
        if (b.bottom < box.top || b.top > box.bottom) continue;
        const d = Math.abs((b.top + b.bottom) / 2 - anchor);
        if (d < bestDist) {
          bestDist = d;
          best = page;
        }
      }
      if (best !== null && best !== live.current.currentPage) live.current.onVisiblePageChange(best);
    });
  };
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  const width = displayWidth(props.zoomWidth);
  return (
    <div
      className="scroll-view"
      id="page-view"
      ref={viewport}
      role="region"
      aria-label={PAGE_VIEW_LABEL}
      tabIndex={0}
      {...{ [PAGE_VIEW_ATTR]: '' }}
      onScroll={onScroll}
      onClick={props.onClearSelection}
    >
      {props.displayedPages.length === 0 ? (
        <div className="render-wait">No pages match the current filter.</div>
      ) : (
        <div className="page-stack">
          {props.displayedPages.map((page) => {
            const n = props.pageIssueMap.get(page) ?? 0;
            const img = r.images.get(page);
            const aspect = pageAspect(props.pageSizes, page);
            const current = page === props.currentPage;
            return (
              <div
                key={page}
                data-page={page}
                className={`page-item${current ? ' is-current' : ''}`}
                ref={(el) => {
                  if (el) items.current.set(page, el);
                  else items.current.delete(page);
                }}
                onClick={() => {
                  if (page !== live.current.currentPage) props.onSelectPage(page);
                }}
              >
                <div className="page-head" style={{ width }}>
                  <span>
                    Page {page} / {props.pageCount}
                  </span>
                  {n > 0 ? (
                    <span className="pill danger">
                      <Icon name="alert" size={11} /> {n} {n === 1 ? 'issue' : 'issues'}
                    </span>
                  ) : props.pagesChecked ? (
                    <span className="pill ok">
                      <Icon name="check" size={11} /> Clean
                    </span>
                  ) : (
                    <span className="pill" title="Validation did not complete, so this page was not checked">
                      Not checked
                    </span>
                  )}
                </div>
                <div
                  className={`page-frame${current ? ' is-current' : ''}`}
                  style={{ width, minHeight: Math.round(width * aspect) }}
                >
                  {img ? (
                    <img
                      className="page-img"
                      src={img.dataUrl}
                      alt={`Page ${page} of ${props.displayName}`}
                      draggable={false}
                      style={{ height: img.width > 0 ? Math.round((width * img.height) / img.width) : undefined }}
                    />
                  ) : r.errors.has(page) ? (
                    <div className="page-placeholder is-error" style={{ height: Math.round(width * aspect) }}>
                      <strong>Unable to render page {page}</strong>
                      <span>{renderReason(r.errors.get(page) ?? '')}</span>
                    </div>
                  ) : (
                    <div className="page-placeholder" style={{ height: Math.round(width * aspect) }}>
                      Rendering Page {page}…
                    </div>
                  )}
                  <OverlayLayer
                    overlays={props.overlaysByPage.get(page) ?? NO_OVERLAYS}
                    selectedNodeId={props.selectedNodeId}
                    label={`Interactive structure overlays for page ${page}`}
                    onSelect={(id, tab) => props.onSelectOverlay(id, page, tab)}
                  />
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
