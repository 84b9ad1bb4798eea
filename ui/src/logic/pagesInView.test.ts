import { afterEach, describe, expect, it, vi } from 'vitest';

describe('view numbers', () => {
  afterEach(() => vi.restoreAllMocks());

  it('a reloaded page numbers its first view after every view of the page before it', async () => {
    const told: number[] = [];
    const clock = vi.spyOn(Date, 'now').mockReturnValue(1_000_000);
    vi.resetModules();
    const before = await import('./pagesInView');
    const view = new before.PagesInView('pages', (_area, seq) => told.push(seq));
    // A fast scroll tells many views within one millisecond.
    for (let p = 1; p <= 500; p++) view.show([p]);
    // The core keeps the last number; a reload loads the module afresh, its counter at zero.
    clock.mockReturnValue(1_001_000);
    vi.resetModules();
    const after = await import('./pagesInView');
    new after.PagesInView('thumbnails', (_area, seq) => told.push(seq)).show([1]);
    for (let i = 1; i < told.length; i++) expect(told[i]).toBeGreaterThan(told[i - 1]);
  });
});
