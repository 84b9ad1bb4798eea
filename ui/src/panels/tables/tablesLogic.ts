// Cell drafts of the tables editor: the TD / TH scope cycle, span steps with their bounds and the header
// shortcuts.
import type { TableCell, TableInfo } from '../../analysis';
import { firstGridColumnCells, placeGridColumns } from './placeGridColumns';

/** One edited cell, as sent to the core. */
export interface CellDraft {
  cellId: string;
  tag: 'TD' | 'TH';
  scope: string;
  rowSpan: number;
  colSpan: number;
}

export type Drafts = ReadonlyMap<string, CellDraft>;

function spanOf(n: number | undefined): number {
  return typeof n === 'number' && Number.isFinite(n) ? Math.max(1, Math.floor(n)) : 1;
}

/** What the editor shows and computes for a cell: its draft, else the analysis values. */
export function cellView(cell: TableCell, drafts: Drafts): CellDraft {
  const d = drafts.get(cell.cellId);
  if (d) return d;
  return {
    cellId: cell.cellId,
    tag: cell.tag === 'TH' ? 'TH' : 'TD',
    scope: cell.scope,
    rowSpan: spanOf(cell.rowSpan),
    colSpan: spanOf(cell.colSpan),
  };
}

/** The next step of TD → TH (Column) → TH (Row) → TH (Both) → TD. */
export function cycleCell(view: CellDraft): CellDraft {
  if (view.tag === 'TD') return { ...view, tag: 'TH', scope: 'Column' };
  switch (view.scope) {
    case 'Column':
      return { ...view, scope: 'Row' };
    case 'Row':
      return { ...view, scope: 'Both' };
    case 'Both':
      return { ...view, tag: 'TD', scope: '' };
    default:
      return { ...view, scope: 'Column' };
  }
}

/** The cell's badge text. */
export function cellBadge(view: CellDraft): string {
  const head = view.tag === 'TH' ? (view.scope ? `TH · ${view.scope}` : 'TH · NO SCOPE') : 'TD';
  const spans = view.rowSpan > 1 || view.colSpan > 1 ? ` [${view.rowSpan}r×${view.colSpan}c]` : '';
  return head + spans;
}

/** The role selector's value: "TD" or "TH:{scope}", an empty scope shown as Column. */
export function roleValue(view: CellDraft): string {
  return view.tag === 'TH' ? `TH:${view.scope || 'Column'}` : 'TD';
}

export function applyRoleValue(view: CellDraft, value: string): CellDraft {
  if (value === 'TD') return { ...view, tag: 'TD', scope: '' };
  return { ...view, tag: 'TH', scope: value.slice(3) };
}

/** A stepped span: never below 1, never above the bound (itself at least 1). */
export function stepSpan(current: number, d: number, bound: number): number {
  return Math.max(1, Math.min(Math.max(1, bound), current + d));
}

export interface SpanBounds {
  rowDown: number;
  rowUp: number;
  colDown: number;
  colUp: number;
}

export function spanBounds(t: TableInfo): SpanBounds {
  const col = Math.max(24, t.colCount + 4);
  return { rowDown: Math.max(24, t.rowCount), rowUp: Math.max(1, t.rowCount), colDown: col, colUp: col };
}

export function withDraft(drafts: Drafts, d: CellDraft): Map<string, CellDraft> {
  const next = new Map(drafts);
  next.set(d.cellId, d);
  return next;
}

/** The draft map after a span step, or the same map when the value would not change. */
export function stepCellSpan(
  drafts: Drafts,
  cell: TableCell,
  which: 'rowSpan' | 'colSpan',
  d: 1 | -1,
  t: TableInfo,
): Drafts {
  const view = cellView(cell, drafts);
  const b = spanBounds(t);
  const bound = which === 'rowSpan' ? (d > 0 ? b.rowUp : b.rowDown) : d > 0 ? b.colUp : b.colDown;
  const value = stepSpan(view[which], d, bound);
  if (value === view[which]) return drafts;
  return withDraft(drafts, { ...view, [which]: value });
}

export function gridColumns(t: TableInfo, drafts: Drafts): Map<TableCell, number> {
  return placeGridColumns(t.rows, (c) => cellView(c, drafts));
}

/** "Row 1 → TH (Col)": every cell of the first row becomes a column header. */
export function firstRowHeaders(t: TableInfo, drafts: Drafts): Drafts {
  if (t.rows.length === 0) return drafts;
  const next = new Map(drafts);
  for (const c of t.rows[0]) next.set(c.cellId, { ...cellView(c, drafts), tag: 'TH', scope: 'Column' });
  return next;
}

/** "Col 1 → TH (Row)": every cell placed in the first grid column becomes a row header. */
export function firstColumnHeaders(t: TableInfo, drafts: Drafts): Drafts {
  const cells = firstGridColumnCells(t.rows, (c) => cellView(c, drafts));
  if (cells.length === 0) return drafts;
  const next = new Map(drafts);
  for (const c of cells) next.set(c.cellId, { ...cellView(c, drafts), tag: 'TH', scope: 'Row' });
  return next;
}

/** The focused cell of a table: the stored one when it still exists, else the first cell. */
export function focusedCell(t: TableInfo, stored: string | undefined): TableCell | null {
  const flat = t.rows.flat();
  return (stored !== undefined ? flat.find((c) => c.cellId === stored) : undefined) ?? flat[0] ?? null;
}
