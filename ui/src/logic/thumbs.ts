// Lazy thumbnail loading for the page rail: pages that come near the visible list are queued and fetched in
// small ascending batches, coalescing fast scrolls into few calls. Pages that leave the list's view leave the queue,
// and the core is told which pages are in view, so that it drops the thumbnails of a batch scrolled past.
import type { RenderedPage } from '../protocol';
import { PagesInView, type TellView } from './pagesInView';

export const THUMB_WIDTH = 176;
export const THUMB_BATCH = 16;
export const FIRST_FLUSH_MS = 45;
export const NEXT_FLUSH_MS = 30;

export class ThumbnailLoader {
  readonly images = new Map<number, RenderedPage>();
  private done = new Set<number>();
  private inFlight = new Set<number>();
  private queued = new Set<number>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private key: string;
  private readonly view: PagesInView;

  constructor(
    key: string,
    private fetch: (pages: number[], viewSeq: number | undefined) => Promise<RenderedPage[]>,
    private onUpdate: () => void,
    tellView: TellView = () => undefined,
  ) {
    this.key = key;
    this.view = new PagesInView('thumbnails', tellView);
  }

  /**
   * A new document (or page count) empties everything; a new snapshot of the same document keeps it. Called
   * while the rail renders with its new key, so it does not ask for another render.
   */
  setKey(key: string): void {
    if (key === this.key) return;
    this.key = key;
    this.images.clear();
    this.done.clear();
    this.inFlight.clear();
    this.queued.clear();
    this.view.clear();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Cards that came near the list's view are loaded; those that left it are no longer waited for. */
  seen(entered: number[], left: number[]): void {
    this.view.update(entered, left);
    for (const p of left) this.queued.delete(p);
    for (const p of entered) this.request(p);
  }

  request(page: number): void {
    if (this.done.has(page) || this.inFlight.has(page)) return;
    this.queued.add(page);
    if (this.timer === null) this.schedule(FIRST_FLUSH_MS);
  }

  private schedule(ms: number): void {
    this.timer = setTimeout(() => void this.flush(), ms);
  }

  async flush(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const batch = [...this.queued]
      .filter((p) => !this.done.has(p) && !this.inFlight.has(p))
      .sort((a, b) => a - b)
      .slice(0, THUMB_BATCH);
    if (batch.length === 0) return;
    for (const p of batch) {
      this.queued.delete(p);
      this.inFlight.add(p);
    }
    const key = this.key;
    try {
      const reply = await this.fetch(batch, this.view.seq);
      if (key === this.key && Array.isArray(reply)) {
        for (const img of reply) {
          if (!img || typeof img.page !== 'number') continue;
          this.images.set(img.page, img);
          this.done.add(img.page);
        }
        // The core leaves out what a later view left out; a page back in view since is asked for again.
        for (const p of batch) if (!this.done.has(p) && this.view.has(p)) this.queued.add(p);
        this.onUpdate();
      }
    } catch {
      // A failed batch leaves its cards on the page-number placeholder until requested again.
    } finally {
      if (key === this.key) {
        for (const p of batch) this.inFlight.delete(p);
        if (this.queued.size > 0 && this.timer === null) this.schedule(NEXT_FLUSH_MS);
      }
    }
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.key = '\u0000disposed';
  }
}
