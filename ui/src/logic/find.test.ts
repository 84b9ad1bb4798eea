import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SearchResult } from '../protocol';
import { flush } from '../test/fakeShell';
import { FindController, SEARCH_DELAY_MS, findStatus, type FindState } from './find';

interface Deferred {
  query: string;
  resolve(r: SearchResult): void;
  reject(e: Error): void;
}

function setup(opts: { page?: number } = {}) {
  const searches: Deferred[] = [];
  const jumps: number[] = [];
  const errors: string[] = [];
  const env = { docKey: 'doc::1', page: opts.page ?? 1, state: null as FindState | null };
  const c = new FindController({
    search: (query) => new Promise<SearchResult>((resolve, reject) => searches.push({ query, resolve, reject })),
    docKey: () => env.docKey,
    hasDoc: () => env.docKey !== '',
    currentPage: () => env.page,
    jumpToPage: (p) => {
      jumps.push(p);
      env.page = p;
    },
    setError: (t) => errors.push(t),
    onChange: (s) => (env.state = s),
  });
  return { c, searches, jumps, errors, env };
}

const result = (query: string, pages: number[], truncated = false): SearchResult => ({
  query,
  truncated,
  matches: pages.map((page) => ({ page, snippetBefore: 'a ', matchText: query, snippetAfter: ' b' })),
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('find', () => {
  it('searches only the whole word when typed within the delay', async () => {
    const { c, searches } = setup();
    c.open();
    for (const t of ['w', 'wo', 'wor', 'word']) {
      c.type(t);
      vi.advanceTimersByTime(SEARCH_DELAY_MS - 10);
    }
    expect(searches).toHaveLength(0);
    vi.advanceTimersByTime(10);
    expect(searches.map((s) => s.query)).toEqual(['word']);
  });

  it('Enter on a fresh result goes to the first match at or after the current page, then the next, wrapping', async () => {
    const { c, searches, jumps, env } = setup({ page: 3 });
    c.open();
    c.type('x');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    searches[0].resolve(result('x', [1, 3, 5]));
    await flush();
    expect(env.state!.matchIndex).toBe(1);
    expect(env.state!.matchActive).toBe(false);
    c.step(1);
    expect(jumps).toEqual([3]);
    c.step(1);
    c.step(1);
    expect(jumps).toEqual([3, 5, 1]);
    expect(findStatus(env.state!)).toBe('1 / 3 · p.1');
  });

  it('two Enters before the reply land on the match after the first one at or after the current page', async () => {
    const { c, searches, jumps } = setup({ page: 2 });
    c.open();
    c.type('x');
    c.step(1); // no result yet: starts a jumping search at once
    c.step(1); // queued on it
    expect(searches).toHaveLength(1);
    searches[0].resolve(result('x', [1, 3, 5, 7]));
    await flush();
    expect(jumps).toEqual([5]);
  });

  it('Shift+Enter before any result lands on the match before the first one at or after the current page', async () => {
    const { c, searches, jumps } = setup({ page: 4 });
    c.open();
    c.type('x');
    vi.advanceTimersByTime(SEARCH_DELAY_MS); // a non-jumping search is in flight
    c.step(-1);
    searches[0].resolve(result('x', [1, 3, 5]));
    await flush();
    expect(jumps).toEqual([3]);
  });

  it('drops a reply for an older query or another document', async () => {
    const { c, searches, env } = setup();
    c.open();
    c.type('old');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    c.type('new');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    searches[0].resolve(result('old', [1]));
    await flush();
    expect(env.state!.result).toBeNull();
    env.docKey = 'doc::2';
    searches[1].resolve(result('new', [2]));
    await flush();
    expect(env.state!.result).toBeNull();
    expect(env.state!.searching).toBe(true);
  });

  it('a failed search reports the error once, a superseded one reports nothing', async () => {
    const { c, searches, errors, env } = setup();
    c.open();
    c.type('a');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    c.type('ab');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    searches[0].reject(new Error('gone'));
    searches[1].reject(new Error('engine down'));
    await flush();
    expect(errors).toEqual(['Full-text search failed: engine down']);
    expect(env.state!.searching).toBe(false);
  });

  it('a new snapshot repeats the search and keeps the old result meanwhile', async () => {
    const { c, searches, env } = setup();
    c.open();
    c.type('x');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    searches[0].resolve(result('x', [2]));
    await flush();
    c.refresh();
    expect(env.state!.result?.matches).toHaveLength(1);
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    expect(searches).toHaveLength(2);
  });

  it.each([
    [{ searching: true }, 'Searching…'],
    [{ query: 'x', result: result('x', Array(200).fill(4), true), matchIndex: 9 }, '10 / 200+ · p.4'],
    [{ query: ' x ', result: result('x', []) }, '0 matches'],
    [{ query: 'y', result: result('x', [1]) }, ''],
  ])('status %j', (patch, text) => {
    const s: FindState = {
      open: true,
      query: 'x',
      searching: false,
      result: null,
      matchIndex: 0,
      matchActive: false,
      ...patch,
    };
    expect(findStatus(s)).toBe(text);
  });

  it('reset closes and empties the bar', () => {
    const { c, env } = setup();
    c.open();
    c.type('x');
    c.reset();
    expect(env.state).toMatchObject({ open: false, query: '', result: null });
    vi.advanceTimersByTime(SEARCH_DELAY_MS * 2);
  });
});
