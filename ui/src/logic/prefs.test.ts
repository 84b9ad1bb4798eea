import { describe, expect, it } from 'vitest';
import {
  NAV_OPEN_KEY,
  RECENT_KEY,
  SCROLL_MODE_KEY,
  SPLIT_KEY,
  readNavOpen,
  readScrollMode,
  readSplit,
  type KeyValueStore,
} from './prefs';
import { addRecent, readRecent, clearRecent } from './recent';

function memStore(init: Record<string, string> = {}): KeyValueStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(init));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

const throwing: KeyValueStore = {
  getItem() {
    throw new Error('denied');
  },
  setItem() {
    throw new Error('denied');
  },
  removeItem() {
    throw new Error('denied');
  },
};

describe('stored preferences', () => {
  it.each([
    ['80', 54],
    ['abc', 54],
    [undefined, 54],
    ['72', 72],
    ['34', 34],
    ['33.9', 54],
    ['50.5', 50.5],
  ])('split %j reads as %s', (v, expected) => {
    expect(readSplit(memStore(v === undefined ? {} : { [SPLIT_KEY]: v }))).toBe(expected);
  });

  it.each([
    ['0', false],
    ['1', true],
    ['yes', true],
    [undefined, true],
  ])('rail %j reads as %s', (v, expected) => {
    expect(readNavOpen(memStore(v === undefined ? {} : { [NAV_OPEN_KEY]: v }))).toBe(expected);
  });

  it.each([
    ['single', 'single'],
    ['scroll', 'scroll'],
    ['Single', 'scroll'],
    [undefined, 'scroll'],
  ])('display mode %j reads as %s', (v, expected) => {
    expect(readScrollMode(memStore(v === undefined ? {} : { [SCROLL_MODE_KEY]: v }))).toBe(expected);
  });

  it('falls back to defaults when storage throws', () => {
    expect(readSplit(throwing)).toBe(54);
    expect(readNavOpen(throwing)).toBe(true);
    expect(readScrollMode(throwing)).toBe('scroll');
    expect(addRecent(throwing, '/a.pdf', 1)).toHaveLength(1);
  });
});

describe('recent files', () => {
  it('moves a re-opened path to the top without duplicating it and keeps six', () => {
    const s = memStore();
    for (let i = 1; i <= 6; i++) addRecent(s, `/d/f${i}.pdf`, i);
    let list = addRecent(s, '/d/f3.pdf', 10);
    expect(list.map((r) => r.path)).toEqual([
      '/d/f3.pdf',
      '/d/f6.pdf',
      '/d/f5.pdf',
      '/d/f4.pdf',
      '/d/f2.pdf',
      '/d/f1.pdf',
    ]);
    list = addRecent(s, '/d/f7.pdf', 11);
    expect(list).toHaveLength(6);
    expect(list.map((r) => r.path)).not.toContain('/d/f1.pdf');
    expect(readRecent(s)).toEqual(list);
  });

  it.each([
    ['C:\\Users\\me\\Report.pdf', 'Report.pdf'],
    ['/tmp/dir/', '/tmp/dir/'],
  ])('names %s as %s', (path, name) => {
    expect(addRecent(memStore(), path, 1)[0].name).toBe(name);
  });

  it.each([
    ['not json', '{'],
    ['not an array', '{"path":"/a.pdf"}'],
  ])('reads %s as an empty list', (_n, text) => {
    expect(readRecent(memStore({ [RECENT_KEY]: text }))).toEqual([]);
  });

  it('drops corrupt entries and reads only the first six', () => {
    const good = (i: number) => ({ path: `/p${i}.pdf`, name: `p${i}.pdf`, openedAt: i });
    const stored = [good(1), null, { path: 5 }, 'x', good(2), good(3), good(4), good(5)];
    expect(readRecent(memStore({ [RECENT_KEY]: JSON.stringify(stored) })).map((r) => r.path)).toEqual([
      '/p1.pdf',
      '/p2.pdf',
      '/p3.pdf',
    ]);
  });

  it('clear removes the key', () => {
    const s = memStore();
    addRecent(s, '/a.pdf', 1);
    expect(clearRecent(s)).toEqual([]);
    expect(s.data.has(RECENT_KEY)).toBe(false);
  });
});
