// The pages near the view of one area (the page view or the thumbnail rail), told to the core whenever they change:
// a render asked for under one view is dropped before it reaches the renderer once a later view leaves its page out.

export type ViewArea = 'pages' | 'thumbnails';
export type TellView = (area: ViewArea, seq: number, pages: number[]) => void;

/**
 * Views are numbered across every area and view in the order they are made, so a late one never wins. The core
 * outlives a reload of the page, and it keeps the highest number it was told: numbers start from the clock so that
 * a reloaded page's first view still comes after the last one of the page before it.
 */
let lastSeq = 0;

function nextSeq(): number {
  lastSeq = Math.max(lastSeq + 1, Date.now());
  return lastSeq;
}

export class PagesInView {
  private readonly shown = new Set<number>();
  private told: number | undefined;

  constructor(
    private readonly area: ViewArea,
    private readonly tell: TellView,
  ) {}

  /** The number of the view last told; undefined before the first, and renders asked for then are never dropped. */
  get seq(): number | undefined {
    return this.told;
  }

  has(page: number): boolean {
    return this.shown.has(page);
  }

  /** Pages that came near the view and pages that left it; tells the core when that changed anything. */
  update(entered: Iterable<number>, left: Iterable<number> = []): void {
    let changed = false;
    for (const p of entered) {
      if (!this.shown.has(p)) {
        this.shown.add(p);
        changed = true;
      }
    }
    for (const p of left) changed = this.shown.delete(p) || changed;
    if (changed) this.tellNow();
  }

  /** Exactly these pages are shown now (the single-page view); returns the view's number. */
  show(pages: number[]): number {
    this.shown.clear();
    for (const p of pages) this.shown.add(p);
    return this.tellNow();
  }

  /** Forgets every page without telling (a new document: its first view is told when it comes). */
  clear(): void {
    this.shown.clear();
  }

  private tellNow(): number {
    this.told = nextSeq();
    this.tell(
      this.area,
      this.told,
      [...this.shown].sort((a, b) => a - b),
    );
    return this.told;
  }
}
