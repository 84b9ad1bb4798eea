import { describe, expect, it } from 'vitest';
import type { RenderedPage } from '../protocol';
import { flush } from '../test/fakeShell';
import { PAGE_CACHE_SIZE, ScrollRenderer, pagesToEvict, renderReason } from './scrollRender';

const img = (page: number): RenderedPage => ({ page, width: 860, height: 1113, dataUrl: 'data:image/png;base64,' });

function setup(current = 1) {
  const calls: {
    page: number;
    width: number;
    viewSeq: number | undefined;
    resolve(): void;
    reject(e: string): void;
  }[] = [];
  const errors: string[] = [];
  const views: { seq: number; pages: number[] }[] = [];
  const env = { current, width: 860 };
  const r = new ScrollRenderer('doc::10::860', {
    render: (page, width, viewSeq) =>
      new Promise((resolve, reject) =>
        calls.push({ page, width, viewSeq, resolve: () => resolve(img(page)), reject: (e) => reject(new Error(e)) }),
      ),
    tellView: (area, seq, pages) => {
      expect(area).toBe('pages');
      views.push({ seq, pages });
    },
    currentPage: () => env.current,
    zoomWidth: () => env.width,
    onImages: () => undefined,
    onError: (t) => errors.push(t),
  });
  return { r, calls, errors, env, views };
}

describe('scroll view rendering', () => {
  it('renders one page at a time, nearest to the current page first', async () => {
    const { r, calls, env } = setup(5);
    r.request(1);
    r.request(9);
    r.request(4);
    r.request(6);
    expect(calls.map((c) => c.page)).toEqual([1]);
    env.current = 5;
    calls[0].resolve();
    await flush();
    expect(calls.map((c) => c.page)).toEqual([1, 4]); // 4 and 6 tie: the earlier queued wins
    calls[1].resolve();
    await flush();
    calls[2].resolve();
    await flush();
    expect(calls.map((c) => c.page)).toEqual([1, 4, 6, 9]);
  });

  it('drops a reply that arrives after the cache key changed and starts afresh', async () => {
    const { r, calls } = setup();
    r.request(1);
    r.request(2);
    r.setKey('doc::10::1000');
    calls[0].resolve();
    await flush();
    expect(r.images.size).toBe(0);
    r.request(3);
    await flush();
    expect(calls.map((c) => c.page)).toEqual([1, 3]);
  });

  it('reports a failed page and renders it again only when requested again', async () => {
    const { r, calls, errors } = setup();
    r.request(2);
    calls[0].reject('bad page');
    await flush();
    expect(errors).toEqual(['PDFium render error (p.2): bad page']);
    r.request(2);
    await flush();
    expect(calls.map((c) => c.page)).toEqual([2, 2]);
  });

  it('pages scrolled past leave the queue, and the core is told each view the renders were asked under', async () => {
    const { r, calls, views, errors } = setup(1);
    r.seen([1, 2, 3], []);
    expect(views.map((v) => v.pages)).toEqual([[1, 2, 3]]);
    expect(calls.map((c) => [c.page, c.viewSeq])).toEqual([[1, views[0].seq]]);
    // The user scrolls on before 2 and 3 were rendered: they are never asked for.
    r.seen([7, 8], [1, 2, 3]);
    expect(views.at(-1)?.pages).toEqual([7, 8]);
    expect(views.at(-1)!.seq).toBeGreaterThan(views[0].seq);
    calls[0].resolve();
    await flush();
    calls[1].resolve();
    await flush();
    expect(calls.map((c) => c.page)).toEqual([1, 7, 8]);
    expect(calls[1].viewSeq).toBe(views.at(-1)?.seq);
    // Nothing changed, nothing told.
    r.seen([7], []);
    expect(views).toHaveLength(2);
    expect(errors).toEqual([]);
  });

  it('a render the core dropped is no error, and is asked again only if its page is in view again', async () => {
    const { r, calls, errors } = setup(1);
    r.seen([4], []);
    r.seen([], [4]);
    calls[0].reject('RENDER_SUPERSEDED: The page is no longer shown, so it was not rendered.');
    await flush();
    expect(errors).toEqual([]);
    expect(r.errors.size).toBe(0);
    expect(calls).toHaveLength(1);
    r.seen([5], []);
    await flush();
    calls[1].reject('RENDER_SUPERSEDED: dropped');
    r.seen([4], []);
    await flush();
    // 4 came back into view and is asked for; 5, still in view, comes again after it.
    expect(calls.map((c) => c.page)).toEqual([4, 5, 4]);
    calls[2].resolve();
    await flush();
    expect(calls.map((c) => c.page)).toEqual([4, 5, 4, 5]);
    expect(errors).toEqual([]);
  });

  it('scrolling through 200 pages never holds more than 22 images', async () => {
    const { r, calls, env } = setup();
    let max = 0;
    for (let p = 1; p <= 200; p++) {
      env.current = p;
      r.request(p);
      await flush();
      calls[calls.length - 1].resolve();
      await flush();
      max = Math.max(max, r.images.size);
    }
    expect(max).toBeLessThanOrEqual(PAGE_CACHE_SIZE);
    expect(r.images.has(200)).toBe(true);
    expect(r.images.has(1)).toBe(false);
  });

  it('eviction spares the current page and the page just rendered', () => {
    const cached = Array.from({ length: 24 }, (_, i) => i + 1);
    expect(pagesToEvict(cached, 12, 24)).toEqual([1]); // farthest first: 1 (11), 24 (12)→spared, 2 (10)
    expect(pagesToEvict(cached.slice(0, 22), 1, 22)).toEqual([]);
  });
});

describe('renderReason', () => {
  it.each([
    [
      'PDFium failed to open for page render ("/tmp/s/orig-1.pdf"): format error: file not in PDF format',
      'format error: file not in PDF format',
    ],
    ['Failed to read PDF for page render ("/a \\"b\\".pdf"): No such file', 'No such file'],
    ['Page 9 is out of range (1..3)', 'Page 9 is out of range (1..3)'],
  ])('%s', (error, reason) => {
    expect(renderReason(error)).toBe(reason);
  });
});
