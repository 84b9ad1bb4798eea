import { describe, expect, it } from 'vitest';
import type { RenderedPage } from '../protocol';
import { flush } from '../test/fakeShell';
import { PAGE_CACHE_SIZE, ScrollRenderer, pagesToEvict, renderReason } from './scrollRender';

const img = (page: number): RenderedPage => ({ page, width: 860, height: 1113, dataUrl: 'data:image/png;base64,' });

function setup(current = 1) {
  const calls: { page: number; width: number; resolve(): void; reject(e: string): void }[] = [];
  const errors: string[] = [];
  const env = { current, width: 860 };
  const r = new ScrollRenderer('doc::10::860', {
    render: (page, width) =>
      new Promise((resolve, reject) =>
        calls.push({ page, width, resolve: () => resolve(img(page)), reject: (e) => reject(new Error(e)) }),
      ),
    currentPage: () => env.current,
    zoomWidth: () => env.width,
    onImages: () => undefined,
    onError: (t) => errors.push(t),
  });
  return { r, calls, errors, env };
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
