import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { JUMP_IDLE_MS, JumpFollower, type JumpView } from './scrollJump';

/** A view whose scroll position the test moves by hand, as a smooth scroll would frame by frame. */
function fakeView(init: { top?: number; max?: number; target?: number | null } = {}) {
  const v = {
    top: init.top ?? 0,
    max: init.max ?? 100_000,
    target: init.target === undefined ? 50_000 : init.target,
    calls: [] as { top: number; smooth: boolean }[],
    stops: 0,
  };
  const view: JumpView = {
    scrollTop: () => v.top,
    maxScrollTop: () => v.max,
    targetTop: () => v.target,
    scrollTo: (top, smooth) => v.calls.push({ top, smooth }),
    stop: () => {
      v.stops++;
    },
  };
  return { v, follower: new JumpFollower(view) };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('following a jump in the scroll view', () => {
  it('owns every scroll event of a long animation, however long it runs, until the target is reached', () => {
    const { v, follower } = fakeView();
    follower.start(true);
    expect(v.calls).toEqual([{ top: 50_000, smooth: true }]);
    // Two seconds of frames: far longer than any fixed window.
    for (let t = 0; t < 120; t++) {
      v.top = Math.round((50_000 * t) / 120);
      vi.advanceTimersByTime(16);
      expect(follower.onScroll()).toBe(true);
      expect(follower.active).toBe(true);
    }
    v.top = 50_000;
    expect(follower.onScroll()).toBe(true);
    expect(follower.active).toBe(false);
    expect(v.calls).toHaveLength(1);
    // A trailing event at the resting place changes nothing; the first real move is the user's again.
    expect(follower.onScroll()).toBe(true);
    v.top = 50_200;
    expect(follower.onScroll()).toBe(false);
  });

  it('aims again when pages above the target change height on the way', () => {
    const { v, follower } = fakeView();
    follower.start(true);
    v.top = 10_000;
    v.target = 50_400;
    expect(follower.onScroll()).toBe(true);
    expect(v.calls.at(-1)).toEqual({ top: 50_400, smooth: true });
    v.top = 50_400;
    follower.onScroll();
    expect(follower.active).toBe(false);
  });

  it.each([
    ['scrollend fires short of the target', (f: JumpFollower) => f.onScrollEnd()],
    ['no scroll event comes for a while (a view without scrollend)', () => vi.advanceTimersByTime(JUMP_IDLE_MS)],
  ])('ends without animation on the target when %s', (_name, end) => {
    const { v, follower } = fakeView();
    follower.start(true);
    v.top = 30_000;
    follower.onScroll();
    end(follower);
    expect(v.calls.at(-1)).toEqual({ top: 50_000, smooth: false });
    expect(follower.active).toBe(false);
    v.top = 50_000;
    expect(follower.onScroll()).toBe(true);
  });

  it('keeps waiting while scroll events keep coming', () => {
    const { v, follower } = fakeView();
    follower.start(true);
    for (let i = 1; i <= 10; i++) {
      vi.advanceTimersByTime(JUMP_IDLE_MS - 1);
      v.top = i * 1000;
      follower.onScroll();
    }
    expect(follower.active).toBe(true);
    expect(v.calls).toHaveLength(1);
  });

  it('gives the view back at once when the user scrolls, and stops the animation where it is', () => {
    const { v, follower } = fakeView();
    follower.start(true);
    v.top = 20_000;
    follower.onScroll();
    follower.cancel();
    expect(v.stops).toBe(1);
    expect(follower.active).toBe(false);
    v.top = 19_600;
    expect(follower.onScroll()).toBe(false);
    vi.advanceTimersByTime(JUMP_IDLE_MS * 2);
    expect(v.calls).toHaveLength(1);
    // Cancelling with no jump running stops nothing.
    follower.cancel();
    expect(v.stops).toBe(1);
  });

  it('arrives at the end of the document when the last page cannot reach the top', () => {
    const { v, follower } = fakeView({ max: 40_000, target: 40_300 });
    follower.start(false);
    expect(v.calls).toEqual([{ top: 40_000, smooth: false }]);
    v.top = 40_000;
    expect(follower.onScroll()).toBe(true);
    expect(follower.active).toBe(false);
  });

  it.each([
    ['is already there', { top: 50_000 }],
    ['is not in the view', { target: null }],
  ])('does not scroll when the target %s', (_name, init) => {
    const { v, follower } = fakeView(init);
    follower.start(true);
    expect(v.calls).toEqual([]);
    expect(follower.active).toBe(false);
  });
});
