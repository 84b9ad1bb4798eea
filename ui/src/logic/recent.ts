// The recent-documents list: newest first, at most six, one record per path.
import { RECENT_KEY, readText, removeKey, writeText, type KeyValueStore } from './prefs';

export interface RecentFile {
  path: string;
  name: string;
  openedAt: number;
}

export const RECENT_MAX = 6;

export function baseName(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const tail = path.slice(i + 1);
  return tail === '' ? path : tail;
}

function isRecord(v: unknown): v is RecentFile {
  if (!v || typeof v !== 'object') return false;
  const o = v as Record<string, unknown>;
  return typeof o.path === 'string' && o.path !== '' && typeof o.name === 'string' && typeof o.openedAt === 'number';
}

/** Stored list; entries that are not well-formed records are dropped so they can never be opened. */
export function readRecent(store: KeyValueStore | null): RecentFile[] {
  const t = readText(store, RECENT_KEY);
  if (t === null) return [];
  let v: unknown;
  try {
    v = JSON.parse(t);
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  return v.slice(0, RECENT_MAX).filter(isRecord);
}

export function addRecent(store: KeyValueStore | null, path: string, now: number): RecentFile[] {
  const rec: RecentFile = { path, name: baseName(path), openedAt: now };
  const list = [rec, ...readRecent(store).filter((r) => r.path !== path)].slice(0, RECENT_MAX);
  writeText(store, RECENT_KEY, JSON.stringify(list));
  return list;
}

export function clearRecent(store: KeyValueStore | null): RecentFile[] {
  removeKey(store, RECENT_KEY);
  return [];
}
