// Sections, moves and batch ticks of the reading order editor.
import type { ReadingOrderNode } from '../../analysis';

export const ROLES = ['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'Caption', 'BlockQuote', 'Note'] as const;

export interface Section {
  parentId: string;
  label: string;
  count: number;
  firstPage: number;
  nodes: ReadingOrderNode[];
}

/** Blocks grouped by parent, in the order each parent first occurs. */
export function buildSections(nodes: ReadingOrderNode[]): Section[] {
  const byParent = new Map<string, ReadingOrderNode[]>();
  for (const n of nodes) {
    const list = byParent.get(n.parentId);
    if (list) list.push(n);
    else byParent.set(n.parentId, [n]);
  }
  return [...byParent].map(([parentId, list]) => {
    const first = list[0];
    const parent = first.parentTag ?? (parentId === 'root' ? 'StructTreeRoot' : 'Container');
    return {
      parentId,
      label: `<${parent}> (${parentId})`,
      count: list.length,
      firstPage: first.page > 0 ? first.page : 1,
      nodes: list,
    };
  });
}

export function sectionOption(s: Section): string {
  return `${s.label} · ${s.count} blocks (p.${s.firstPage})`;
}

/** The active section after the nodes changed: kept when it still exists, else the first, else "root". */
export function correctSection(sections: Section[], active: string): string {
  if (sections.length === 0) return 'root';
  return sections.some((s) => s.parentId === active) ? active : sections[0].parentId;
}

/** The list with the item at `from` moved to `to`, or null when the move does nothing. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] | null {
  if (to < 0 || to >= list.length || from < 0 || from >= list.length || to === from) return null;
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

/** What the role selector shows, or null when the block's role is not one the user can switch from. */
export function roleSelectorValue(mappedTag: string): string | null {
  if (mappedTag === 'H') return 'P';
  return (ROLES as readonly string[]).includes(mappedTag) ? mappedTag : null;
}

export function allVisibleTicked(visibleIds: string[], ticked: readonly string[]): boolean {
  return visibleIds.length > 0 && visibleIds.every((id) => ticked.includes(id));
}

/** The ticked list after the "Select Visible" / "Deselect Visible" chip; hidden blocks keep their state. */
export function toggleVisible(visibleIds: string[], ticked: readonly string[]): string[] {
  if (allVisibleTicked(visibleIds, ticked)) return ticked.filter((id) => !visibleIds.includes(id));
  return [...ticked, ...visibleIds.filter((id) => !ticked.includes(id))];
}

export function toggleTick(ticked: readonly string[], id: string): string[] {
  return ticked.includes(id) ? ticked.filter((x) => x !== id) : [...ticked, id];
}
