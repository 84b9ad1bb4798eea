// The alt-text drawer: one card per figure with a lazily rendered crop, its alternative text and a decorative
// switch; all changes are saved in one edit.
import { useEffect, useRef, useState } from 'react';
import type { FigureInfo } from '../analysis';
import { firstFocusable } from '../logic/focusReturn';
import {
  CardButton,
  cardSelection,
  Code,
  EmptyPanel,
  NodeCard,
  OnlyFilter,
  PanelFooter,
  SaveChangesButton,
  stop,
  useReportDirty,
  useSnapshotState,
} from './common';
import { SrSuffix } from '../components/SrOnly';
import {
  canCrop,
  figureChanges,
  figureStatus,
  initialDrafts,
  type FigureDraft,
  type FigureDrafts,
} from './altText/altTextLogic';
import type { AltTextPanelProps, EditorCommonProps } from './types';

const NEAR_MARGIN = '220px';

export function AltTextDrawer(p: AltTextPanelProps) {
  const [drafts, setDrafts] = useSnapshotState<FigureDrafts>(p.snapshotId, () => initialDrafts(p.figures));
  const [missingOnly, setMissingOnly] = useState(false);
  const changes = figureChanges(p.figures, drafts);
  const dirty = changes.length > 0;
  const isActive = p.isActive ?? true;

  useReportDirty(dirty, p.onDirtyChange);

  if (p.figures.length === 0) {
    return <EmptyPanel>No &lt;Figure&gt; elements detected in this PDF.</EmptyPanel>;
  }

  const update = (f: FigureInfo, patch: Partial<FigureDraft>) =>
    setDrafts((d) => {
      const next = new Map(d);
      const base = next.get(f.figureId) ?? { figureId: f.figureId, altText: f.altText ?? '', markAsArtifact: false };
      next.set(f.figureId, { ...base, ...patch });
      return next;
    });

  const save = () => {
    void p.runEdit({
      label: 'Alt-Text changes',
      panelKey: 'alt-text',
      statusText: 'Saving Figure Alt-Text & Artifact conversions…',
      command: 'update_figures',
      args: { updates: changes },
      // Afterwards the keyboard goes to the first figure saved (a figure made an artifact is gone), else the first.
      focus: {
        fallback: () =>
          firstFocusable(document.getElementById(`alt-${changes[0]?.figureId}`), '#insp-tabpanel .pn-textarea'),
      },
    });
  };

  const missingCount = p.figures.filter((f) => !f.hasAlt).length;

  return (
    <div className="pn-panel">
      <div className="pn-box info">
        <strong>Batch Alt-Text Drawer (Matterhorn 13-004):</strong> Add concise descriptions for meaningful
        charts/images, or mark purely decorative graphics as <Code>/Artifact</Code>.
      </div>
      <OnlyFilter
        label="Filter figures"
        allText={`All Figures (${p.figures.length})`}
        onlyText={`Missing Alt (${missingCount})`}
        only={missingOnly}
        onChange={setMissingOnly}
      />
      {p.figures.map((f, idx) =>
        missingOnly && f.hasAlt ? null : (
          <FigureCard
            key={f.figureId || idx}
            figure={f}
            index={idx}
            draft={drafts.get(f.figureId)}
            panel={p}
            isActive={isActive}
            onText={(altText) => update(f, { altText })}
            onArtifact={(markAsArtifact) => update(f, { markAsArtifact })}
          />
        ),
      )}
      <PanelFooter label="Figure actions">
        <SaveChangesButton what="Figure" count={changes.length} busy={p.busy} onSave={save} />
      </PanelFooter>
    </div>
  );
}

function FigureCard({
  figure: f,
  index,
  draft,
  panel: p,
  isActive,
  onText,
  onArtifact,
}: {
  figure: FigureInfo;
  index: number;
  draft: FigureDraft | undefined;
  panel: AltTextPanelProps;
  isActive: boolean;
  onText: (t: string) => void;
  onArtifact: (v: boolean) => void;
}) {
  const i = index + 1;
  const sel = cardSelection(p, f.figureId, f.page);
  const status = figureStatus(f, draft);
  const artifact = draft?.markAsArtifact ?? false;
  const inputId = `alt-${f.figureId}`;
  return (
    <NodeCard label={`Figure ${i} on page ${sel.page}`} missing={status === 'missing'} selection={sel}>
      <div className="pn-card-head">
        <strong>Figure #{i}</strong>
        {status === 'missing' ? (
          <span className="badge danger">Missing Alt-Text</span>
        ) : status === 'artifact' ? (
          <span className="badge warn">Will Convert to /Artifact</span>
        ) : (
          <span className="badge ok">Alt Ready</span>
        )}
        {f.hasBBox ? <span className="badge grey">BBox OK</span> : <span className="badge warn">No /BBox</span>}
        {f.page > 0 && (
          <CardButton onPress={sel.jumpAndSelect}>
            Highlight p.{f.page}
            <SrSuffix>Figure {i}</SrSuffix>
          </CardButton>
        )}
      </div>
      <FigureCrop figure={f} index={index} revision={p.revision} isActive={isActive} render={p.renderFigureCrop} />
      <label htmlFor={inputId} className="pn-field-label">
        Alternative text for Figure {i}
      </label>
      <textarea
        id={inputId}
        className="pn-textarea"
        value={draft?.altText ?? f.altText ?? ''}
        placeholder="Describe the chart or image concisely (e.g., 'Bar chart comparing Q1-Q4 enrollment...')"
        disabled={p.busy || artifact}
        onClick={stop}

        onChange={(e) => onText(e.target.value)}
      />
      <label className="pn-check" onClick={stop}>
        <input type="checkbox" checked={artifact} disabled={p.busy} onChange={(e) => onArtifact(e.target.checked)} />
        <span>
          Decorative image only — mark as <Code>/Artifact</Code> (silent to screen readers)
        </span>
      </label>
    </NodeCard>
  );
}

/** The nearest ancestor that scrolls its content, or null for the viewport. */
export function scrollParent(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}

/** A cropped preview of the figure's region, rendered only once the card came near the visible area. */
export function FigureCrop({
  figure: f,
  index,
  revision,
  isActive,
  render,
}: {
  figure: FigureInfo;
  index: number;
  revision: number;
  isActive: boolean;
  render: EditorCommonProps['renderFigureCrop'];
}) {
  const [image, setImage] = useState<{ key: string; url: string } | null>(null);
  const [near, setNear] = useState(false);
  const frameRef = useRef<HTMLDivElement | null>(null);
  const cropable = canCrop(f);
  const boxKey = f.normBox ? f.normBox.join(',') : '';
  const imageKey = `${f.figureId}|${revision}`;

  useEffect(() => {
    if (!isActive || near || !cropable) return;
    const el = frameRef.current;
    if (typeof IntersectionObserver === 'undefined' || !el) {
      setNear(true);
      return;
    }
    // The margin has to apply to the scrolling inspector, not to the window, or cards just below its fold
    // would count as far.
    const obs = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setNear(true);
          obs.disconnect();
        }
      },
      { root: scrollParent(el), rootMargin: NEAR_MARGIN },
    );
    obs.observe(el);
    return () => obs.disconnect();
  }, [isActive, near, cropable]);

  useEffect(() => {
    if (!isActive || !near || !cropable || !f.normBox) return;
    let live = true;
    render(f.page, [...f.normBox])
      .then((url) => {
        if (live && typeof url === 'string') setImage({ key: imageKey, url });
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
    // boxKey stands for the box's values; the array itself is rebuilt with every analysis read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isActive, near, cropable, f.page, boxKey, imageKey, render]);

  if (!cropable) return null;
  // A new revision or another figure forgets the old picture.
  const shown = image && image.key === imageKey ? image.url : null;
  return (
    <div className="fig-crop" ref={frameRef}>
      {shown ? (
        <img src={shown} alt={`Cropped preview of Figure ${index + 1} on page ${f.page}`} />
      ) : (
        <span className="muted">Loading crop preview…</span>
      )}
    </div>
  );
}
