import { useRef, useState, type KeyboardEvent } from 'react';
import type { Overlay } from '../logic/overlays';
import { overlayTooltip } from '../logic/overlays';
import type { TabKey } from '../logic/tabs';

/** Where the arrow keys move within a row of `n` items from `i`, or null for a key they do not handle. */
export function rovingTarget(key: string, i: number, n: number): number | null {
  if (n === 0) return null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (i + 1) % n;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (i - 1 + n) % n;
    case 'Home':
      return 0;
    case 'End':
      return n - 1;
    default:
      return null;
  }
}

/**
 * The structure boxes of one page as one composite widget: a single Tab stop, the arrow keys (and Home / End)
 * move between the boxes, Enter or Space selects one. The Tab stop is the box last focused, else the selected
 * one, else the first.
 */
export function OverlayLayer({
  overlays,
  selectedNodeId,
  label,
  onSelect,
}: {
  overlays: Overlay[];
  selectedNodeId: string | null;
  label: string;
  onSelect: (id: string, tab: TabKey | undefined) => void;
}) {
  const [focused, setFocused] = useState<number | null>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const selectedIdx = overlays.findIndex((o) => o.kind === 'selected' || o.id === selectedNodeId);
  const stop = focused !== null && focused < overlays.length ? focused : Math.max(0, selectedIdx);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const from = buttons.current.indexOf(e.target as HTMLButtonElement);
    if (from < 0) return;
    const to = rovingTarget(e.key, from, overlays.length);
    if (to === null) return;
    e.preventDefault();
    e.stopPropagation();
    setFocused(to);
    buttons.current[to]?.focus();
  };

  if (overlays.length === 0) return null;
  return (
    <div className="overlay-layer" role="toolbar" aria-label={label} onKeyDown={onKeyDown}>
      {overlays.map((o, idx) => {
        const [x, y, w, h] = o.normBox;
        const selected = o.kind === 'selected' || o.id === selectedNodeId;
        return (
          <button
            key={`${o.id}-${idx}`}
            ref={(el) => {
              buttons.current[idx] = el;
            }}
            type="button"
            tabIndex={idx === stop ? 0 : -1}
            className={`overlay kind-${o.kind}${selected ? ' is-selected' : ''}`}
            style={{ left: `${x * 100}%`, top: `${y * 100}%`, width: `${w * 100}%`, height: `${h * 100}%` }}
            title={overlayTooltip(o)}
            aria-pressed={selected}
            onFocus={() => setFocused(idx)}
            onClick={(e) => {
              e.stopPropagation();
              onSelect(o.id, o.tab);
            }}
          >
            <span className="overlay-tab">
              {o.badge && <span className="overlay-badge">{o.badge}</span>}
              {o.badge ? ' ' : ''}
              {o.label}
            </span>
          </button>
        );
      })}
    </div>
  );
}
