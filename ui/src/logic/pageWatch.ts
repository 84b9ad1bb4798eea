// Loading pages as they come near the view: the page rail's thumbnails and the scroll view's renders.

/**
 * Calls `request(page)` whenever one of `elements` (each carrying its page number in `data-page`) comes within
 * `margin` pixels above or below the visible part of `root`. Returns the function that stops watching.
 */
export function watchPages(
  root: Element,
  elements: Iterable<HTMLElement>,
  margin: number,
  request: (page: number) => void,
): () => void {
  const io = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const page = Number((e.target as HTMLElement).dataset.page);
        if (page > 0) request(page);
      }
    },
    { root, rootMargin: `${margin}px 0px ${margin}px 0px`, threshold: 0.01 },
  );
  for (const el of elements) io.observe(el);
  return () => io.disconnect();
}
