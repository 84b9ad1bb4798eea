// Preferences kept in the web view's local storage. Every failing read or write is ignored.
export const SPLIT_KEY = 'ovra_split_pct_v1';
export const NAV_OPEN_KEY = 'ovra_page_nav_open_v1';
export const SCROLL_MODE_KEY = 'ovra_page_scroll_mode_v1';
export const RECENT_KEY = 'ovra_recent_pdfs_v1';

export type PageDisplayMode = 'single' | 'scroll';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function defaultStore(): KeyValueStore | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

export function readText(store: KeyValueStore | null, key: string): string | null {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeText(store: KeyValueStore | null, key: string, value: string): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Storage full or disabled: the preference is simply not kept.
  }
}

export function removeKey(store: KeyValueStore | null, key: string): void {
  try {
    store?.removeItem(key);
  } catch {
    // ignored
  }
}

export const SPLIT_MIN = 34;
export const SPLIT_MAX = 72;
export const SPLIT_DEFAULT = 54;

export function readSplit(store: KeyValueStore | null): number {
  const t = readText(store, SPLIT_KEY);
  if (t === null || t.trim() === '') return SPLIT_DEFAULT;
  const n = Number(t);
  return Number.isFinite(n) && n >= SPLIT_MIN && n <= SPLIT_MAX ? n : SPLIT_DEFAULT;
}

export function writeSplit(store: KeyValueStore | null, pct: number): void {
  writeText(store, SPLIT_KEY, String(Math.round(pct)));
}

export function readNavOpen(store: KeyValueStore | null): boolean {
  return readText(store, NAV_OPEN_KEY) !== '0';
}

export function writeNavOpen(store: KeyValueStore | null, open: boolean): void {
  writeText(store, NAV_OPEN_KEY, open ? '1' : '0');
}

export function readScrollMode(store: KeyValueStore | null): PageDisplayMode {
  const t = readText(store, SCROLL_MODE_KEY);
  return t === 'single' || t === 'scroll' ? t : 'scroll';
}

export function writeScrollMode(store: KeyValueStore | null, mode: PageDisplayMode): void {
  writeText(store, SCROLL_MODE_KEY, mode);
}

export function clampSplit(pct: number): number {
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, pct));
}
