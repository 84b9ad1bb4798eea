import type { Overlay } from '../logic/overlays';
import { overlayTooltip } from '../logic/overlays';
import type { TabKey } from '../logic/tabs';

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
  return (
    <div className="overlay-layer" role="group" aria-label={label}>
      {overlays.map((o, idx) => {
        const [x, y, w, h] = o.normBox;
        const selected = o.kind === 'selected' || o.id === selectedNodeId;
        return (
          <button
            key={`${o.id}-${idx}`}
            type="button"
            className={`overlay kind-${o.kind}${selected ? ' is-selected' : ''}`}
            style={{ left: `${x * 100}%`, top: `${y * 100}%`, width: `${w * 100}%`, height: `${h * 100}%` }}
            title={overlayTooltip(o)}
            aria-label={overlayTooltip(o)}
            aria-pressed={selected}
            onClick={(e) => {
              e.stopPropagation();
              onSelect(o.id, o.tab);
            }}
          >
            <span className="overlay-tab" aria-hidden="true">
              {o.badge && <span className="overlay-badge">{o.badge}</span>}
              {o.label}
            </span>
          </button>
        );
      })}
    </div>
  );
}
