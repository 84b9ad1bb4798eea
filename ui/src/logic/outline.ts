// Outline entries for the rail: the PDF's bookmarks, or headings derived from the reading order.
import type { OutlineEntry, ReadingOrderNode } from '../analysis';

export function outlineEntries(
  outline: OutlineEntry[],
  readingOrder: ReadingOrderNode[],
): { entries: OutlineEntry[]; derived: boolean } {
  if (outline.length > 0) return { entries: outline, derived: false };
  const entries: OutlineEntry[] = [];
  for (const n of readingOrder) {
    if (!n.isHeading || !(n.headingLevel > 0)) continue;
    const title = n.textPreview.trim() || n.mappedTag || 'Heading';
    entries.push({ title, page: Math.max(1, n.page || 1), depth: Math.min(4, Math.max(0, n.headingLevel - 1)) });
  }
  return { entries, derived: true };
}

export function filterOutline(entries: OutlineEntry[], filter: string): OutlineEntry[] {
  const q = filter.trim().toLowerCase();
  if (q === '') return entries;
  return entries.filter((e) => e.title.toLowerCase().includes(q) || String(e.page).includes(q));
}
