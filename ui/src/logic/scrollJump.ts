// Following a programmatic jump of the continuous scroll view until it has arrived. A smooth scroll over a long
// document can run for any length of time, and the pages it passes must not become current on the way, so the
// jump owns the view until the target page is at the top, the scroll has ended, or the user scrolls by hand.

export interface JumpView {
  scrollTop(): number;
  /** The largest scroll position the view allows. */
  maxScrollTop(): number;
  /** Where the target page starts now; pages above it may change height while the jump runs. */
  targetTop(): number | null;
  scrollTo(top: number, smooth: boolean): void;
  /** Stops a running scroll animation where it is. */
  stop(): void;
}

/** A scroll counts as having ended when no scroll event came for this long (for views without `scrollend`). */
export const JUMP_IDLE_MS = 300;
const TOLERANCE = 1;

export class JumpFollower {
  private dest: number | null = null;
  private smooth = false;
  /** Where the last jump came to rest; scroll events that leave the view there change nothing. */
  private restingAt: number | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private view: JumpView) {}

  /** True while a jump owns the view. */
  get active(): boolean {
    return this.dest !== null;
  }

  private destination(): number | null {
    const top = this.view.targetTop();
    if (top === null) return null;
    return Math.max(0, Math.min(top, this.view.maxScrollTop()));
  }

  private armIdle(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      this.onScrollEnd();
    }, JUMP_IDLE_MS);
  }

  private clearIdle(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }

  private arrive(at: number): void {
    this.dest = null;
    this.restingAt = at;
    this.clearIdle();
  }

  /** Starts a jump to the target the view reports. */
  start(smooth: boolean): void {
    const dest = this.destination();
    this.restingAt = null;
    if (dest === null) {
      this.dest = null;
      this.clearIdle();
      return;
    }
    this.smooth = smooth;
    if (Math.abs(this.view.scrollTop() - dest) <= TOLERANCE) {
      this.arrive(dest);
      return;
    }
    this.dest = dest;
    this.view.scrollTo(dest, smooth);
    this.armIdle();
  }

  /**
   * Called for every scroll event. Returns true when the event belongs to the jump (or leaves the view where the
   * jump put it), so the view must not pick a new current page from it.
   */
  onScroll(): boolean {
    const now = this.view.scrollTop();
    if (this.dest === null) {
      if (this.restingAt !== null && Math.abs(now - this.restingAt) <= TOLERANCE) return true;
      this.restingAt = null;
      return false;
    }
    const dest = this.destination();
    if (dest === null) {
      this.arrive(now);
      return true;
    }
    if (Math.abs(now - dest) <= TOLERANCE) {
      this.arrive(dest);
      return true;
    }
    if (Math.abs(dest - this.dest) > TOLERANCE) {
      // The target moved (pages above it got their real height): aim again.
      this.dest = dest;
      this.view.scrollTo(dest, this.smooth);
    }
    this.armIdle();
    return true;
  }

  /** The scroll came to rest; a jump that stopped short is finished without animation. */
  onScrollEnd(): void {
    if (this.dest === null) return;
    const dest = this.destination() ?? this.view.scrollTop();
    if (Math.abs(this.view.scrollTop() - dest) > TOLERANCE) this.view.scrollTo(dest, false);
    this.arrive(dest);
  }

  /** The user scrolled, pressed a key or touched the view: the jump gives the view back at once. */
  cancel(): void {
    if (this.dest !== null) this.view.stop();
    this.dest = null;
    this.restingAt = null;
    this.clearIdle();
  }

  dispose(): void {
    this.dest = null;
    this.clearIdle();
  }
}
