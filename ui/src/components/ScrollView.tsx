import { useEffect, useReducer, useRef } from 'react';
import type { PageSize } from '../analysis';
import { pageAspect } from '../analysis';
import type { Overlay, OverlaysByPage } from '../logic/overlays';
import type { PageIssueMap } from '../logic/pageNav';
import { watchPages } from '../logic/pageWatch';
import { ScrollRenderer } from '../logic/scrollRender';
import type { TabKey } from '../logic/tabs';
import { displayWidth } from '../logic/zoom';
import { invoke } from '../shell';
import { Icon } from './Icons';
import { OverlayLayer } from './OverlayLayer';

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
  overlaysByPage: OverlaysByPage;
  selectedNodeId: string | null;
  onVisiblePageChange: (page: number) => void;
  onSelectPage: (page: number) => void;
  onSelectOverlay: (id: string, page: number, tab: TabKey | undefined) => void;
  onClearSelection: () => void;
  onRenderError: (text: string) => void;
}

const WATCH_MARGIN = 650;
const IGNORE_SCROLL_MS = 650;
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
  const ignoreUntil = useRef(0);
  const frame = useRef<number | null>(null);

  const renderer = useRef<ScrollRenderer | null>(null);
  if (!renderer.current) {
    renderer.current = new ScrollRenderer(cacheKey, {
      render: (page, width) => invoke('render_page', { page, width }),
      currentPage: () => live.current.currentPage,
      zoomWidth: () => live.current.zoomWidth,
      onImages: () => repaint(),
      onError: (text) => live.current.onRenderError(text),
    });
  }
  const r = renderer.current;
  r.setKey(cacheKey);

  useEffect(() => () => r.unmount(), [r]);

  // Request the current (or first) page and watch every item entering the enlarged viewport.
  useEffect(() => {
    const { displayedPages, currentPage } = live.current;
    if (displayedPages.length === 0) return;
    r.request(displayedPages.includes(currentPage) ? currentPage : displayedPages[0]);
    if (typeof IntersectionObserver === 'undefined' || !viewport.current) return;
    return watchPages(viewport.current, items.current.values(), WATCH_MARGIN, (page) => r.request(page));
  }, [cacheKey, props.displayedPages, r]);

  // Programmatic jumps bring the current page's top to the viewport's top.
  useEffect(() => {
    if (props.jumpToken === 0) return;
    const el = items.current.get(props.currentPage);
    const vp = viewport.current;
    if (!el || !vp) return;
    ignoreUntil.current = performance.now() + IGNORE_SCROLL_MS;
    const top = el.offsetTop;
    if (typeof vp.scrollTo === 'function') vp.scrollTo({ top, behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
    else vp.scrollTop = top;
    r.request(props.currentPage);
  }, [props.jumpToken, props.currentPage, r]);

  const onScroll = () => {
    if (performance.now() < ignoreUntil.current || frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (performance.now() < ignoreUntil.current) return;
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
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  const width = displayWidth(props.zoomWidth);
  return (
    <div className="scroll-view" ref={viewport} onScroll={onScroll} onClick={props.onClearSelection}>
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
                  ) : (
                    <span className="pill ok">
                      <Icon name="check" size={11} /> Clean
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
