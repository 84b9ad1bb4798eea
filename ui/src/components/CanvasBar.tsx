import { useEffect, useRef, type RefObject } from 'react';
import { shownOverlayMode, type OverlayMode } from '../logic/overlays';
import type { PageDisplayMode } from '../logic/prefs';
import { zoomPercent } from '../logic/zoom';
import { Icon, IconButton } from './Icons';

export interface CanvasBarProps {
  prefix: string;
  pageCount: number;
  pageNavOpen: boolean;
  onToggleNav: () => void;
  issuesOnly: boolean;
  issuePagesCount: number;
  onToggleIssuesOnly: () => void;
  canBack: boolean;
  canForward: boolean;
  onStep: (d: -1 | 1) => void;
  pageJumpText: string;
  onPageJumpText: (t: string) => void;
  onPageJumpCommit: () => void;
  pageJumpRef: RefObject<HTMLInputElement | null>;
  pageDisplayMode: PageDisplayMode;
  onPageDisplayMode: (m: PageDisplayMode) => void;
  overlayMode: OverlayMode;
  onOverlayMode: (m: OverlayMode) => void;
  untaggedCount: number;
  findOpen: boolean;
  onToggleFind: () => void;
  zoomWidth: number;
  onZoomIn: () => void;
  onZoomOut: () => void;
  onFitWidth: () => void;
  onFitPage: () => void;
}

const DISPLAY_BUTTONS: readonly { mode: PageDisplayMode; label: string; title: string }[] = [
  { mode: 'single', label: 'Single', title: 'Single-page focused view' },
  { mode: 'scroll', label: 'Scroll', title: 'Continuous multi-page scroll view' },
];

export function CanvasBar(p: CanvasBarProps) {
  // Once the untagged items are gone (all marked as artifacts), their mode has nothing left to draw.
  const overlayMode = shownOverlayMode(p.overlayMode, p.untaggedCount);
  const { onOverlayMode } = p;
  useEffect(() => {
    if (overlayMode !== p.overlayMode) onOverlayMode(overlayMode);
  }, [overlayMode, p.overlayMode, onOverlayMode]);

  // Closing the find bar (Escape, its close button) takes the focused field away: focus goes back to Find.
  const findButton = useRef<HTMLButtonElement>(null);
  const findWasOpen = useRef(p.findOpen);
  useEffect(() => {
    if (findWasOpen.current && !p.findOpen) {
      const a = document.activeElement;
      if (!a || a === document.body) findButton.current?.focus();
    }
    findWasOpen.current = p.findOpen;
  }, [p.findOpen]);
  const overlayButtons: { mode: OverlayMode; label: string }[] = [
    { mode: 'off', label: 'Clean' },
    { mode: 'zones', label: 'Zones' },
    { mode: 'tables-figures', label: 'Tables & Figs' },
  ];
  return (
    <div className="canvas-bar">
      <div className="bar-group">
        <IconButton
          icon="sidebar"
          pressed={p.pageNavOpen}
          label="Toggle Pages and Outline sidebar"
          title={p.pageNavOpen ? 'Hide Pages & Outline sidebar' : 'Show Pages & Outline sidebar'}
          onClick={p.onToggleNav}
        />
        <IconButton
          icon="left"
          disabled={!p.canBack}
          label={p.issuesOnly ? 'Previous issue page' : 'Previous page'}
          title={p.issuesOnly ? 'Previous page with issues' : 'Previous page (←)'}
          onClick={() => p.onStep(-1)}
        />
        <form
          className="page-jump"
          onSubmit={(e) => {
            e.preventDefault();
            p.onPageJumpCommit();
          }}
        >
          <input
            ref={p.pageJumpRef}
            className="mono"
            inputMode="numeric"
            aria-label="Jump to page number"
            title={`Go to page (${p.prefix}G) · Home/End for first/last page`}
            value={p.pageJumpText}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => p.onPageJumpText(e.target.value.replace(/\D+/g, ''))}
            onBlur={p.onPageJumpCommit}
          />
          <span className="muted">/ {p.pageCount}</span>
        </form>
        <IconButton
          icon="right"
          disabled={!p.canForward}
          label={p.issuesOnly ? 'Next issue page' : 'Next page'}
          title={p.issuesOnly ? 'Next page with issues' : 'Next page (→)'}
          onClick={() => p.onStep(1)}
        />
        {p.issuePagesCount > 0 && (
          <button
            type="button"
            className="pill-btn danger"
            aria-pressed={p.issuesOnly}
            title="Filter document viewer to show only pages with accessibility issues"
            onClick={p.onToggleIssuesOnly}
          >
            <Icon name="filter" size={11} /> Issues ({p.issuePagesCount}p)
          </button>
        )}
      </div>
      <div className="bar-group view-modes">
        <div className="seg" role="group" aria-label="Page display mode">
          {DISPLAY_BUTTONS.map((b) => (
            <button
              key={b.mode}
              type="button"
              aria-pressed={p.pageDisplayMode === b.mode}
              title={b.title}
              onClick={() => p.onPageDisplayMode(b.mode)}
            >
              {b.label}
            </button>
          ))}
        </div>
        <div className="seg" role="group" aria-label="Canvas visual overlays">
          {overlayButtons.map((b) => (
            <button
              key={b.mode}
              type="button"
              aria-pressed={overlayMode === b.mode}
              onClick={() => p.onOverlayMode(b.mode)}
            >
              {b.label}
            </button>
          ))}
          {p.untaggedCount > 0 && (
            <button
              type="button"
              className="danger-text"
              aria-pressed={p.overlayMode === 'untagged'}
              title="Highlight stray untagged content items (ISO 14289-1 7.1-3 / Matterhorn 01-005)"
              onClick={() => p.onOverlayMode('untagged')}
            >
              Untagged ({p.untaggedCount})
            </button>
          )}
        </div>
      </div>
      <div className="bar-group">
        <IconButton
          icon="search"
          buttonRef={findButton}
          pressed={p.findOpen}
          label="Find text in PDF"
          title={`Find text across all pages (${p.prefix}F)`}
          onClick={p.onToggleFind}
        />
        <IconButton icon="zoomOut" label="Zoom out" title={`Zoom out (${p.prefix}-)`} onClick={p.onZoomOut} />
        <span className="zoom-pct mono" aria-live="polite">
          {zoomPercent(p.zoomWidth)}%
        </span>
        <IconButton icon="zoomIn" label="Zoom in" title={`Zoom in (${p.prefix}+)`} onClick={p.onZoomIn} />
        <button
          type="button"
          className="btn small"
          title={`Fit page to viewport width (${p.prefix}8)`}
          onClick={p.onFitWidth}
        >
          Fit W
        </button>
        <button
          type="button"
          className="btn small"
          title={`Fit whole page in viewport (${p.prefix}9)`}
          onClick={p.onFitPage}
        >
          Fit P
        </button>
      </div>
    </div>
  );
}
