import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RenderedPage } from '../protocol';
import { flush } from '../test/fakeShell';
import { ThumbnailLoader } from './thumbs';

const img = (page: number): RenderedPage => ({
  page,
  width: 176,
  height: 228,
  dataUrl: `data:image/jpeg;base64,${page}`,
});

function setup() {
  const calls: { pages: number[]; resolve(r: RenderedPage[]): void; reject(e: Error): void }[] = [];
  const loader = new ThumbnailLoader(
    'doc::3',
    (pages) => new Promise((resolve, reject) => calls.push({ pages, resolve, reject })),
    () => undefined,
  );
  return { loader, calls };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('thumbnail loading', () => {
  it('cards scrolled past leave the queue; the core is told each view, and pages it left out come again if shown', async () => {
    const calls: { pages: number[]; viewSeq: number | undefined; resolve(r: RenderedPage[]): void }[] = [];
    const views: { area: string; seq: number; pages: number[] }[] = [];
    const loader = new ThumbnailLoader(
      'doc::40',
      (pages, viewSeq) => new Promise((resolve) => calls.push({ pages, viewSeq, resolve })),
      () => undefined,
      (area, seq, pages) => views.push({ area, seq, pages }),
    );
    loader.seen([1, 2, 3], []);
    vi.advanceTimersByTime(45);
    expect(calls.map((c) => [c.pages, c.viewSeq])).toEqual([[[1, 2, 3], views[0].seq]]);
    expect(views[0]).toMatchObject({ area: 'thumbnails', pages: [1, 2, 3] });
    // Scrolled on: 10 and 11 queue, then 10 leaves before the batch goes.
    loader.seen([10, 11], [1, 2, 3]);
    loader.seen([], [10]);
    expect(views.map((v) => v.pages)).toEqual([[1, 2, 3], [10, 11], [11]]);
    vi.advanceTimersByTime(45);
    expect(calls[1].pages).toEqual([11]);
    expect(calls[1].viewSeq).toBe(views[2].seq);
    // The core dropped 2 and 3 (out of view); 2 is back in view by the time the reply comes.
    loader.seen([2], []);
    calls[0].resolve([img(1)]);
    await flush();
    vi.advanceTimersByTime(30);
    expect(calls.map((c) => c.pages)).toEqual([[1, 2, 3], [11], [2]]);
    expect(loader.images.has(1)).toBe(true);
  });

  it('batches at most 16 ascending pages after 45 ms, the rest 30 ms after the reply', async () => {
    const { loader, calls } = setup();
    for (let p = 20; p >= 1; p--) loader.request(p);
    vi.advanceTimersByTime(44);
    expect(calls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(calls[0].pages).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]);
    calls[0].resolve(calls[0].pages.map(img));
    await flush();
    vi.advanceTimersByTime(29);
    expect(calls).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(calls[1].pages).toEqual([17, 18, 19, 20]);
  });

  it('never requests a page twice while it is in flight or done', async () => {
    const { loader, calls } = setup();
    loader.request(1);
    vi.advanceTimersByTime(45);
    loader.request(1);
    loader.request(2);
    vi.advanceTimersByTime(45);
    expect(calls.map((c) => c.pages)).toEqual([[1], [2]]);
    calls[0].resolve([img(1)]);
    await flush();
    loader.request(1);
    vi.advanceTimersByTime(100);
    expect(calls).toHaveLength(2);
    expect(loader.images.has(1)).toBe(true);
  });

  it('drops a reply for an older document and lets a failed batch be requested again', async () => {
    const { loader, calls } = setup();
    loader.request(1);
    vi.advanceTimersByTime(45);
    loader.setKey('other::5');
    calls[0].resolve([img(1)]);
    await flush();
    expect(loader.images.size).toBe(0);
    loader.request(2);
    vi.advanceTimersByTime(45);
    calls[1].reject(new Error('render failed'));
    await flush();
    loader.request(2);
    vi.advanceTimersByTime(45);
    expect(calls[2].pages).toEqual([2]);
  });

  it('keeps thumbnails when the key stays the same', async () => {
    const { loader, calls } = setup();
    loader.request(1);
    vi.advanceTimersByTime(45);
    calls[0].resolve([img(1)]);
    await flush();
    loader.setKey('doc::3');
    expect(loader.images.has(1)).toBe(true);
  });
});
