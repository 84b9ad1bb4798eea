import { useEffect, useReducer, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { OutlineEntry, PageSize, ReadingOrderNode } from '../analysis';
import { pageAspect } from '../analysis';
import { filterOutline, outlineEntries } from '../logic/outline';
import type { PageIssueMap } from '../logic/pageNav';
import { watchPages } from '../logic/pageWatch';
import { visibleText } from '../logic/pdfText';
import { THUMB_WIDTH, ThumbnailLoader } from '../logic/thumbs';
import type { TellView } from '../logic/pagesInView';
import type { RenderedPage } from '../protocol';
import { Icon } from './Icons';
import { PdfText } from './PdfText';
import { SrOnly } from './SrOnly';

/** How far (px) above and below the rail's view thumbnails start loading. */
const RAIL_WATCH_MARGIN = 260;

export interface PageNavRailProps {
  docKey: string;
  pageCount: number;
  pageSizes: PageSize[];
  currentPage: number;
  displayedPages: number[];
  pageIssueMap: PageIssueMap;
  /** False when validation did not complete: a page without issues was not checked, so it is not shown as clean. */
  pagesChecked: boolean;
  scannedPagesSet: Set<number>;
  issuePagesCount: number;
  issuesOnly: boolean;
  onToggleIssuesOnly: (v: boolean) => void;
  outline: OutlineEntry[];
  readingOrder: ReadingOrderNode[];
  onJumpPage: (page: number) => void;
  onJumpNextIssuePage: () => void;
  /** Draws the pages' thumbnails at this width. */
  renderThumbnails: (pages: number[], width: number, viewSeq?: number) => Promise<RenderedPage[]>;
  /** Tells the core which pages the rail shows, so that renders for pages scrolled past are dropped. */
  tellPagesInView: TellView;
}

type SideTab = 'pages' | 'outline';

function reducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function PageNavRail(props: PageNavRailProps) {
  const [tab, setTab] = useState<SideTab>('pages');
  const [filter, setFilter] = useState('');
  const [, repaint] = useReducer((n: number) => n + 1, 0);
  const live = useRef(props);
  live.current = props;
  const loader = useRef<ThumbnailLoader | null>(null);
  if (!loader.current) {
    loader.current = new ThumbnailLoader(
      props.docKey,
      (pages, viewSeq) => live.current.renderThumbnails(pages, THUMB_WIDTH, viewSeq),
      () => repaint(),
      (area, seq, pages) => live.current.tellPagesInView(area, seq, pages),
    );
  }
  const thumbs = loader.current;
  thumbs.setKey(props.docKey);
  useEffect(() => () => thumbs.dispose(), [thumbs]);

  const list = useRef<HTMLDivElement>(null);
  const cards = useRef(new Map<number, HTMLElement>());
  const tabRefs = useRef<Record<SideTab, HTMLButtonElement | null>>({ pages: null, outline: null });

  useEffect(() => {
    if (tab !== 'pages') return;
    if (typeof IntersectionObserver === 'undefined' || !list.current) {
      for (const p of props.displayedPages.slice(0, 16)) thumbs.request(p);
      return;
    }
    return watchPages(list.current, cards.current.values(), RAIL_WATCH_MARGIN, (entered, left) =>
      thumbs.seen(entered, left),
    );
  }, [tab, props.docKey, props.displayedPages, thumbs]);

  useEffect(() => {
    if (tab !== 'pages') return;
    const el = cards.current.get(props.currentPage);
    if (el && typeof el.scrollIntoView === 'function') {
      el.scrollIntoView({ block: 'nearest', behavior: reducedMotion() ? 'auto' : 'smooth' });
    }
  }, [props.currentPage, tab, props.issuesOnly]);

  const { entries, derived } = outlineEntries(props.outline, props.readingOrder);
  const shown = filterOutline(entries, filter);

  const selectTab = (t: SideTab) => {
    setTab(t);
    tabRefs.current[t]?.focus();
  };
  const onTabKey = (e: KeyboardEvent) => {
    const map: Record<string, SideTab | undefined> = {
      ArrowRight: tab === 'pages' ? 'outline' : 'pages',
      ArrowLeft: tab === 'pages' ? 'outline' : 'pages',
      Home: 'pages',
      End: 'outline',
    };
    const t = map[e.key];
    if (!t) return;
    e.preventDefault();
    selectTab(t);
  };

  const sideTab = (t: SideTab, label: ReactNode) => (
    <button
      type="button"
      role="tab"
      id={`rail-tab-${t}`}
      aria-selected={tab === t}
      aria-controls="rail-panel"
      tabIndex={tab === t ? 0 : -1}
      ref={(el) => {
        tabRefs.current[t] = el;
      }}
      onClick={() => setTab(t)}
    >
      {label}
    </button>
  );

  return (
    <nav className="rail" aria-label="Document pages and outline">
      <div className="rail-tabs" role="tablist" aria-label="Sidebar view" onKeyDown={onTabKey}>
        {sideTab(
          'pages',
          <>
            Pages <span className="count">{props.pageCount}</span>
          </>,
        )}
        {sideTab('outline', <>Outline {entries.length > 0 && <span className="count">{entries.length}</span>}</>)}
      </div>
      <div id="rail-panel" role="tabpanel" aria-labelledby={`rail-tab-${tab}`} className="rail-panel">
        {tab === 'pages' ? (
          <>
            <div className="rail-filter">
              <div className="seg" role="group" aria-label="Filter pages">
                <button type="button" aria-pressed={!props.issuesOnly} onClick={() => props.onToggleIssuesOnly(false)}>
                  All ({props.pageCount})
                </button>
                <button
                  type="button"
                  aria-pressed={props.issuesOnly}
                  className={props.issuePagesCount > 0 ? 'danger-text' : undefined}
                  onClick={() => props.onToggleIssuesOnly(true)}
                >
                  Issues ({props.issuePagesCount})
                </button>
              </div>
              {props.issuePagesCount > 0 && (
                <button
                  type="button"
                  className="btn small link"
                  title="Jump to next page with accessibility issues"
                  onClick={props.onJumpNextIssuePage}
                >
                  Next Issue Page <Icon name="arrowRight" size={11} />
                </button>
              )}
            </div>
            <div className="thumb-list" ref={list}>
              {props.displayedPages.length === 0 ? (
                <div className="rail-empty">
                  {props.pagesChecked ? (
                    <>
                      <Icon name="check" size={20} className="ok-text" />
                      <strong>No page-level issues</strong>
                      <span>Every page is clean of page-scoped errors.</span>
                    </>
                  ) : (
                    <>
                      <strong>No page was checked</strong>
                      <span>Validation did not complete, so no page can be called clean.</span>
                    </>
                  )}
                  {props.issuesOnly && (
                    <button type="button" className="btn small" onClick={() => props.onToggleIssuesOnly(false)}>
                      Show All Pages
                    </button>
                  )}
                </div>
              ) : (
                props.displayedPages.map((page) => {
                  const n = props.pageIssueMap.get(page) ?? 0;
                  const img = thumbs.images.get(page);
                  const current = page === props.currentPage;
                  return (
                    <button
                      key={page}
                      type="button"
                      data-page={page}
                      ref={(el) => {
                        if (el) cards.current.set(page, el);
                        else cards.current.delete(page);
                      }}
                      className={`thumb-card${current ? ' is-current' : ''}${n > 0 ? ' has-issues' : ''}`}
                      aria-current={current ? 'page' : undefined}
                      title={
                        n > 0
                          ? `Page ${page} — ${n} issue(s)`
                          : props.pagesChecked
                            ? `Page ${page} — No page-level issues`
                            : `Page ${page} — not checked (validation did not complete)`
                      }
                      onClick={() => props.onJumpPage(page)}
                    >
                      <span
                        className="thumb-box"
                        style={{ aspectRatio: `1 / ${pageAspect(props.pageSizes, page).toFixed(3)}` }}
                      >
                        {img ? (
                          <img src={img.dataUrl} alt={`Thumbnail of page ${page}`} draggable={false} />
                        ) : (
                          <span className="thumb-num">{page}</span>
                        )}
                      </span>
                      <span className="thumb-line">
                        <span>p. {page}</span>
                        {n > 0 ? (
                          <span className="badge danger">
                            <Icon name="alert" size={10} /> {n} <SrOnly>{n === 1 ? 'issue' : 'issues'}</SrOnly>
                          </span>
                        ) : props.scannedPagesSet.has(page) ? (
                          <span className="badge warn">Scan</span>
                        ) : props.pagesChecked ? (
                          <span className="badge ok" aria-label="Clean" role="img">
                            <Icon name="check" size={10} />
                          </span>
                        ) : (
                          <span className="badge grey" aria-label="Not checked" role="img">
                            ?
                          </span>
                        )}
                      </span>
                    </button>
                  );
                })
              )}
            </div>
          </>
        ) : (
          <div className="outline">
            <label className="search-field">
              <Icon name="search" size={12} />
              <input
                type="search"
                aria-label="Filter outline bookmarks"
                placeholder="Filter bookmarks…"
                value={filter}
                onChange={(e) => setFilter(e.target.value)}
              />
            </label>
            {derived && entries.length > 0 && <p className="note">Derived from H1–H6 tags (no PDF bookmarks)</p>}
            {entries.length === 0 ? (
              <div className="rail-empty">
                <Icon name="book" size={20} />
                <strong>No Outline / Bookmarks</strong>
                <span>This PDF has no embedded bookmarks or H1–H6 heading tags yet.</span>
              </div>
            ) : shown.length === 0 ? (
              <div className="rail-empty">
                <strong>No Matching Entries</strong>
                <span>Try a different keyword or clear the filter.</span>
              </div>
            ) : (
              <div className="outline-list">
                {shown.map((e, i) => (
                  <button
                    key={`${i}-${e.page}`}
                    type="button"
                    className={`outline-entry${e.page === props.currentPage ? ' is-current' : ''}`}
                    style={{ paddingLeft: 8 + 11 * Math.min(e.depth, 4) }}
                    title={`${visibleText(e.title)} (Page ${e.page})`}
                    onClick={() => props.onJumpPage(e.page)}
                  >
                    <span className="outline-title">
                      <PdfText text={e.title} />
                    </span>
                    {(props.pageIssueMap.get(e.page) ?? 0) > 0 && (
                      <span className="dot danger" title="Page has issues" aria-label="Page has issues" role="img" />
                    )}
                    <span className="mono muted">{e.page}</span>
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
      </div>
    </nav>
  );
}
