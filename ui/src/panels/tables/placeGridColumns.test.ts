import { describe, expect, it } from 'vitest';
import { firstGridColumnCells, placeGridColumns } from './placeGridColumns';

interface C {
  id: string;
  rowSpan: number;
  colSpan: number;
}
const c = (id: string, rowSpan = 1, colSpan = 1): C => ({ id, rowSpan, colSpan });
const columns = (rows: C[][]) => {
  const placed = placeGridColumns(rows, (x) => x);
  return rows.map((r) => r.map((x) => placed.get(x)));
};

describe('placeGridColumns', () => {
  it.each([
    [
      'a plain grid',
      [
        [c('a'), c('b')],
        [c('c'), c('d')],
      ],
      [
        [0, 1],
        [0, 1],
      ],
    ],
    ['a row span pushes the next row right', [[c('a', 2), c('b')], [c('c')]], [[0, 1], [1]]],
    [
      'a column span moves the rest of its row',
      [
        [c('a', 1, 2), c('b')],
        [c('c'), c('d'), c('e')],
      ],
      [
        [0, 2],
        [0, 1, 2],
      ],
    ],
    ['spans below 1 count as 1', [[c('a', 0, -3), c('b')]], [[0, 1]]],
    [
      'a block span covers both rows and columns',
      [[c('a', 2, 2), c('b')], [c('c'), c('d')], [c('e')]],
      [[0, 2], [2, 3], [0]],
    ],
    ['a span into a missing row is harmless', [[c('a', 5)], []], [[0], []]],
  ])('%s', (_name, rows, expected) => {
    expect(columns(rows)).toEqual(expected);
  });

  it('lists the cells of the first column in row order', () => {
    const rows = [[c('a', 2), c('b')], [c('c')], [c('d'), c('e')]];
    expect(firstGridColumnCells(rows, (x) => x).map((x) => x.id)).toEqual(['a', 'd']);
  });
});
