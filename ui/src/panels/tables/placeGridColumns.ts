// Places table cells on grid columns the way an HTML table lays them out: cells spanning rows from above push
// later cells of the rows they cover to the right.

export interface SpanCell {
  colSpan: number;
  rowSpan: number;
}

function span(n: number): number {
  return Number.isFinite(n) && n >= 1 ? Math.floor(n) : 1;
}

/** The grid column of every cell, keyed by the cell object. `spanOf` gives the spans to lay out with. */
export function placeGridColumns<C>(rows: readonly (readonly C[])[], spanOf: (cell: C) => SpanCell): Map<C, number> {
  const occupied: Set<number>[] = [];
  const taken = (r: number) => (occupied[r] ??= new Set());
  const placed = new Map<C, number>();
  rows.forEach((row, r) => {
    let col = 0;
    for (const cell of row) {
      while (taken(r).has(col)) col += 1;
      placed.set(cell, col);
      const s = spanOf(cell);
      const cs = span(s.colSpan);
      const rs = span(s.rowSpan);
      for (let dr = 0; dr < rs; dr++) {
        const set = taken(r + dr);
        for (let dc = 0; dc < cs; dc++) set.add(col + dc);
      }
      col += cs;
    }
  });
  return placed;
}

/** The cells placed in the first grid column, in row order. */
export function firstGridColumnCells<C>(rows: readonly (readonly C[])[], spanOf: (cell: C) => SpanCell): C[] {
  const placed = placeGridColumns(rows, spanOf);
  return rows.flat().filter((c) => placed.get(c) === 0);
}
