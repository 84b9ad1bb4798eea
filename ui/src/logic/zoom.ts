// Zoom steps and the two fits. zoomWidth is the render width in device pixels; pages show at 1/1.25 of it.
export const ZOOM_MIN = 480;
export const ZOOM_MAX = 1700;
export const ZOOM_DEFAULT = 860;
export const ZOOM_STEP = 140;
export const DEVICE_RATIO = 1.25;
export const RAIL_WIDTH = 192;

const clampZoom = (w: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, w));

export function zoomIn(w: number): number {
  return Math.min(ZOOM_MAX, w + ZOOM_STEP);
}
export function zoomOut(w: number): number {
  return Math.max(ZOOM_MIN, w - ZOOM_STEP);
}
export function zoomPercent(w: number): number {
  return Math.round((w / ZOOM_DEFAULT) * 100);
}
export function displayWidth(w: number): number {
  return Math.round(w / DEVICE_RATIO);
}

function availableWidth(regionWidth: number, railShown: boolean): number {
  return Math.max(260, regionWidth - (railShown ? RAIL_WIDTH : 0) - 52);
}

export function fitWidth(regionWidth: number, railShown: boolean): number {
  return clampZoom(Math.round(availableWidth(regionWidth, railShown) * DEVICE_RATIO));
}

export function fitPage(
  regionWidth: number,
  regionHeight: number,
  railShown: boolean,
  scrollMode: boolean,
  aspect: number,
): number {
  const d = availableWidth(regionWidth, railShown);
  const h = Math.max(260, regionHeight - (scrollMode ? 68 : 44));
  const fitted = Math.min(d, h / aspect);
  return clampZoom(Math.round(fitted * DEVICE_RATIO));
}
