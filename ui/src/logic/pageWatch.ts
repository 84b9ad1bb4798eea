// Loading pages as they come near the view: the page rail's thumbnails and the scroll view's renders.

/**
 * Calls `changed(entered, left)` whenever some of `elements` (each carrying its page number in `data-page`) come
 * within `margin` pixels above or below the visible part of `root`, or leave that band. Returns the function that
 * stops watching.
 */
export function watchPages(
  root: Element,
  elements: Iterable<HTMLElement>,
  margin: number,
  changed: (entered: number[], left: number[]) => void,
): () => void {
  const io = new IntersectionObserver(
    (entries) => {
      const entered: number[] = [];
      const left: number[] = [];
      for (const e of entries) {
        const page = Number((e.target as HTMLElement).dataset.page);
        if (page > 0) (e.isIntersecting ? entered : left).push(page);
      }
      if (entered.length > 0 || left.length > 0) changed(entered, left);
    },
    { root, rootMargin: `${margin}px 0px ${margin}px 0px`, threshold: 0.01 },
  );
  for (const el of elements) io.observe(el);
  return () => io.disconnect();
}
