// The workspace layout: the split between page and inspector, the page rail, single or scrolling pages, and zoom.
// The first three are preferences kept across runs.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { pageAspect } from '../analysis';
import {
  clampSplit,
  defaultStore,
  readNavOpen,
  readScrollMode,
  readSplit,
  writeNavOpen,
  writeScrollMode,
  writeSplit,
  type PageDisplayMode,
} from '../logic/prefs';
import { fitPage as fitPageZoom, fitWidth as fitWidthZoom, zoomIn, zoomOut, ZOOM_DEFAULT } from '../logic/zoom';
import type { DocumentSession } from './useDocumentSession';

const store = defaultStore();

export function useLayout(doc: DocumentSession) {
  const [splitPercent, setSplitPercent] = useState(() => readSplit(store));
  const [splitDragging, setSplitDragging] = useState(false);
  const [pageNavOpen, setPageNavOpen] = useState(() => readNavOpen(store));
  const [pageDisplayMode, setPageDisplayMode] = useState<PageDisplayMode>(() => readScrollMode(store));
  const [zoomWidth, setZoomWidth] = useState(ZOOM_DEFAULT);
  const viewRegionRef = useRef<HTMLDivElement>(null);
  const workspaceRef = useRef<HTMLDivElement>(null);

  useEffect(() => writeSplit(store, splitPercent), [splitPercent]);
  useEffect(() => writeNavOpen(store, pageNavOpen), [pageNavOpen]);
  useEffect(() => writeScrollMode(store, pageDisplayMode), [pageDisplayMode]);

  const regionSize = (): { w: number; h: number } | null => {
    const el = viewRegionRef.current;
    if (!el) return null;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 && r.height <= 0) return null;
    return { w: r.width, h: r.height };
  };
  const fitWidth = () => {
    const r = regionSize();
    if (r) setZoomWidth(fitWidthZoom(r.w, pageNavOpen));
  };
  const fitPage = () => {
    const r = regionSize();
    if (!r) return;
    const aspect = pageAspect(doc.now().analysis?.inspection.pageSizes ?? [], doc.get().currentPage);
    setZoomWidth(fitPageZoom(r.w, r.h, pageNavOpen, pageDisplayMode === 'scroll', aspect));
  };

  const startSplitDrag = (e: ReactPointerEvent) => {
    e.preventDefault();
    setSplitDragging(true);
    const move = (ev: PointerEvent) => {
      const el = workspaceRef.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      if (r.width > 0) setSplitPercent(clampSplit(((ev.clientX - r.left) / r.width) * 100));
    };
    const up = () => {
      setSplitDragging(false);
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const splitKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
      e.preventDefault();
      setSplitPercent((v) => clampSplit(v + (e.key === 'ArrowLeft' ? -3 : 3)));
    }
  };

  return {
    splitPercent,
    splitDragging,
    startSplitDrag,
    splitKey,
    pageNavOpen,
    toggleNav: () => setPageNavOpen((v) => !v),
    pageDisplayMode,
    setPageDisplayMode,
    zoomWidth,
    zoomIn: () => setZoomWidth(zoomIn),
    zoomOut: () => setZoomWidth(zoomOut),
    zoomReset: () => setZoomWidth(ZOOM_DEFAULT),
    fitWidth,
    fitPage,
    viewRegionRef,
    workspaceRef,
  };
}

export type Layout = ReturnType<typeof useLayout>;
