import type { RenderedPage } from '../protocol';
import type { Overlay } from '../logic/overlays';
import type { TabKey } from '../logic/tabs';
import { PAGE_VIEW_ATTR } from '../logic/keyboard';
import { renderReason } from '../logic/scrollRender';
import { OverlayLayer } from './OverlayLayer';

/** The name of the page view in both display modes; skip links and tests find the document by it. */
export const PAGE_VIEW_LABEL = 'Page view';

export interface RenderedPageState {
  docKey: string;
  page: number;
  width: number;
  data: RenderedPage;
}

export function SingleView(props: {
  docKey: string;
  displayName: string;
  currentPage: number;
  renderedPage: RenderedPageState | null;
  renderError: string | null;
  overlays: Overlay[];
  selectedNodeId: string | null;
  onSelectOverlay: (id: string, tab: TabKey | undefined) => void;
  onClearSelection: () => void;
}) {
  const { renderedPage: rp, currentPage, displayName } = props;
  const showing = rp && rp.docKey === props.docKey && rp.page === currentPage ? rp : null;
  return (
    <div
      className="single-view"
      id="page-view"
      role="region"
      aria-label={PAGE_VIEW_LABEL}
      tabIndex={0}
      {...{ [PAGE_VIEW_ATTR]: '' }}
      onClick={props.onClearSelection}
    >
      {showing ? (
        <div className="page-frame is-current" style={{ width: Math.round(showing.data.width / 1.25) }}>
          <img
            src={showing.data.dataUrl}
            alt={`Page ${currentPage} of ${displayName}`}
            draggable={false}
            className="page-img"
          />
          <OverlayLayer
            overlays={props.overlays}
            selectedNodeId={props.selectedNodeId}
            label="Interactive structure overlays"
            onSelect={props.onSelectOverlay}
          />
        </div>
      ) : props.renderError ? (
        <div className="render-alert" role="alert">
          <strong>
            Unable to render page {currentPage} of {displayName}
          </strong>
          <div>{renderReason(props.renderError)}</div>
        </div>
      ) : (
        <div className="render-wait">
          Rendering page {currentPage} of {displayName} via native PDFium…
        </div>
      )}
    </div>
  );
}
