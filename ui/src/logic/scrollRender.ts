// Render scheduling of the continuous scroll view: one render in flight, the queued page nearest to the current
// page first, and at most 22 cached images (the current page and the page just rendered are never evicted). Pages
// that leave the view leave the queue too, and the core is told which pages are in view, so that a render it still
// holds for a page scrolled past is dropped there.
import { classifyError } from '../errors';
import { PagesInView, type TellView } from './pagesInView';
import type { RenderedPage } from '../protocol';

export const PAGE_CACHE_SIZE = 22;

/** Whether the document as opened renders: unknown ("pending") until a page render of it ends. */
export type RenderCheck = 'pending' | 'renders' | { failed: string };

export interface ScrollRenderHost {
  render(page: number, width: number, viewSeq: number | undefined): Promise<RenderedPage>;
  /** Tells the core the pages now in view. */
  tellView?: TellView;
  currentPage(): number;
  zoomWidth(): number;
  onImages(): void;
  onError(text: string): void;
  /** A page render ended: `error` is null when it rendered, else the renderer's reason. */
  onRendered?(page: number, error: string | null): void;
}

/** Pages to evict, farthest from the current page first (ties: lower page first). */
export function pagesToEvict(cached: number[], current: number, justRendered: number, max = PAGE_CACHE_SIZE): number[] {
  if (cached.length <= max) return [];
  const order = [...cached].sort((a, b) => {
    const da = Math.abs(a - current);
    const db = Math.abs(b - current);
    return da !== db ? db - da : a - b;
  });
  return order.slice(0, cached.length - max).filter((p) => p !== justRendered && p !== current);
}

/**
 * Why a render failed, in the renderer's words: "PDFium failed to open … ("/path"): format error" becomes "format
 * error". The path named is the session's private copy, which means nothing to the user.
 */
export function renderReason(error: string): string {
  const m = /\("(?:[^"\\]|\\.)*"\):\s*(.+)$/s.exec(error);
  return m ? m[1] : error;
}

/**
 * PDFium cannot open the document as opened: none of its pages can be drawn (a page that failed for another reason,
 * a time limit say, may draw another time).
 */
export function cannotOpen(check: RenderCheck): boolean {
  return typeof check === 'object' && classifyError(check.failed) === 'PDFIUM_OPEN_FAILED';
}

export class ScrollRenderer {
  readonly images = new Map<number, RenderedPage>();
  /** Why a page could not be rendered, until it renders. */
  readonly errors = new Map<number, string>();
  private rendered = new Set<number>();
  private inFlight = new Set<number>();
  private queued: number[] = [];
  private running = false;
  private mounted = true;
  private key: string;
  private seeded = false;
  private readonly view: PagesInView;

  constructor(
    key: string,
    private host: ScrollRenderHost,
  ) {
    this.key = key;
    this.view = new PagesInView('pages', host.tellView ?? (() => undefined));
  }

  get cacheKey(): string {
    return this.key;
  }

  /** Called while the view renders with its new key, so it does not ask for another render. */
  setKey(key: string): void {
    if (key === this.key) return;
    this.key = key;
    this.images.clear();
    this.errors.clear();
    this.rendered.clear();
    this.inFlight.clear();
    this.queued = [];
    this.seeded = false;
    this.view.clear();
  }

  /** An image of a page drawn before the view came (page 1 of a document whose analysis ran): taken once per key. */
  seed(page: number, img: RenderedPage): void {
    if (this.seeded) return;
    this.seeded = true;
    if (this.has(page)) return;
    this.rendered.add(page);
    this.images.set(page, img);
  }

  /** Pages that came near the view are rendered; those that left it are no longer waited for. */
  seen(entered: number[], left: number[]): void {
    this.view.update(entered, left);
    if (left.length > 0) this.queued = this.queued.filter((p) => !left.includes(p));
    for (const p of entered) this.request(p);
  }

  has(page: number): boolean {
    return this.rendered.has(page) || this.inFlight.has(page);
  }

  request(page: number): void {
    if (this.has(page)) return;
    if (!this.queued.includes(page)) this.queued.push(page);
    void this.loop(this.key);
  }

  async loop(startKey: string): Promise<void> {
    if (this.running || !this.mounted) return;
    this.running = true;
    try {
      while (this.mounted && this.queued.length > 0 && this.key === startKey) {
        const candidates = this.queued.filter((p) => !this.has(p));
        if (candidates.length === 0) {
          this.queued = [];
          break;
        }
        const cur = this.host.currentPage();
        let best = candidates[0];
        for (const p of candidates) if (Math.abs(p - cur) < Math.abs(best - cur)) best = p;
        this.queued = this.queued.filter((p) => p !== best);
        this.inFlight.add(best);
        try {
          const img = await this.host.render(best, this.host.zoomWidth(), this.view.seq);
          if (!this.mounted || this.key !== startKey) break;
          this.rendered.add(best);
          this.images.set(best, img);
          this.errors.delete(best);
          for (const p of pagesToEvict([...this.images.keys()], this.host.currentPage(), best)) {
            this.images.delete(p);
            this.rendered.delete(p);
          }
          this.host.onImages();
          this.host.onRendered?.(best, null);
        } catch (e) {
          const why = e instanceof Error ? e.message : String(e);
          if (classifyError(why) === 'RENDER_SUPERSEDED') {
            // Dropped by the core for a view that left the page out; asked again if the page came back since.
            if (this.mounted && this.key === startKey && this.view.has(best) && !this.queued.includes(best)) {
              this.queued.push(best);
            }
          } else if (this.mounted && this.key === startKey) {
            this.errors.set(best, why);
            this.host.onError(`PDFium render error (p.${best}): ${why}`);
            this.host.onImages();
            this.host.onRendered?.(best, why);
          }
        } finally {
          if (this.key === startKey) this.inFlight.delete(best);
        }
      }
    } finally {
      this.running = false;
    }
    if (this.mounted && this.queued.length > 0) void this.loop(this.key);
  }

  unmount(): void {
    this.mounted = false;
  }
}
