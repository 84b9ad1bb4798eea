// The workspace of a document whose analysis still runs: its first page, drawn from the core's copy of the file,
// beside an inspector that says the audit is on its way. The busy strip announces the analysis; this view adds no
// live region of its own, so nothing is read out twice.
import type { CSSProperties } from 'react';
import { SingleView, type RenderedPageState } from './SingleView';

const NO_OVERLAYS: never[] = [];
const nothing = () => undefined;

export function OpeningView(props: {
  docKey: string;
  displayName: string;
  renderedPage: RenderedPageState | null;
  splitPercent: number;
}) {
  const gridStyle: CSSProperties = { gridTemplateColumns: `${props.splitPercent}% 6px 1fr` };
  return (
    <div className="workspace is-opening" style={gridStyle}>
      <section className="canvas-pane" aria-label="PDF page preview">
        <div className="view-region">
          <SingleView
            docKey={props.docKey}
            displayName={props.displayName}
            currentPage={1}
            renderedPage={props.renderedPage}
            renderError={null}
            overlays={NO_OVERLAYS}
            selectedNodeId={null}
            onSelectOverlay={nothing}
            onClearSelection={nothing}
          />
        </div>
      </section>
      <div className="split-handle" aria-hidden="true" />
      <section className="inspector" aria-label="Accessibility inspector" aria-busy="true">
        <div className="insp-checking">
          <p>
            <strong>Checking {props.displayName}…</strong>
          </p>
          <p className="muted">The audit appears here once the analysis is done.</p>
        </div>
      </section>
    </div>
  );
}
