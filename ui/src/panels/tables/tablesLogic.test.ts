import { describe, expect, it } from 'vitest';
import type { TableCell, TableInfo } from '../../analysis';
import { tableCell } from '../test/records';
import {
  applyRoleValue,
  cellBadge,
  cellView,
  cycleCell,
  firstColumnHeaders,
  firstRowHeaders,
  gridColumns,
  roleValue,
  stepCellSpan,
  stepSpan,
  type CellDraft,
  type Drafts,
} from './tablesLogic';

const cell = tableCell;

function table(rows: TableCell[][], over: Partial<TableInfo> = {}): TableInfo {
  return {
    tableId: 't1',
    page: 1,
    normBox: null,
    rowCount: rows.length,
    colCount: Math.max(0, ...rows.map((r) => r.length)),
    isRegular: true,
    missingHeaderScopeCount: 0,
    rows,
    ...over,
  };
}

const view = (tag: 'TD' | 'TH', scope: string): CellDraft => ({ cellId: 'x', tag, scope, rowSpan: 2, colSpan: 1 });
const none: Drafts = new Map();

describe('cell role cycle', () => {
  it.each([
    ['TD', '', 'TH', 'Column'],
    ['TH', 'Column', 'TH', 'Row'],
    ['TH', 'Row', 'TH', 'Both'],
    ['TH', 'Both', 'TD', ''],
    ['TH', '', 'TH', 'Column'],
    ['TH', 'Odd', 'TH', 'Column'],
  ] as const)('%s/%s → %s/%s, spans kept', (tag, scope, nextTag, nextScope) => {
    expect(cycleCell(view(tag, scope))).toEqual({ ...view(nextTag, nextScope) });
  });

  it('four clicks bring a data cell back to TD with no scope', () => {
    let v = cellView(cell('a', 0, 0), none);
    for (let i = 0; i < 4; i++) v = cycleCell(v);
    expect(v).toEqual({ cellId: 'a', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1 });
  });

  it.each([
    [view('TH', 'Row'), 'TH · Row [2r×1c]', 'TH:Row'],
    [view('TH', ''), 'TH · NO SCOPE [2r×1c]', 'TH:Column'],
    [{ ...view('TD', ''), rowSpan: 1 }, 'TD', 'TD'],
  ])('badge and selector of %j', (v, badge, role) => {
    expect(cellBadge(v)).toBe(badge);
    expect(roleValue(v)).toBe(role);
  });

  it('the selector sets tag and scope together', () => {
    expect(applyRoleValue(view('TH', 'Row'), 'TD')).toMatchObject({ tag: 'TD', scope: '' });
    expect(applyRoleValue(view('TD', ''), 'TH:Both')).toMatchObject({ tag: 'TH', scope: 'Both' });
  });

  it('reads absent or low spans from the analysis as 1', () => {
    expect(cellView(cell('a', 0, 0, { rowSpan: 0, colSpan: -2 }), none)).toMatchObject({ rowSpan: 1, colSpan: 1 });
  });
});

describe('span steps', () => {
  it.each([
    [1, -1, 24, 1],
    [3, 1, 3, 3],
    [2, 1, 3, 3],
    [30, -1, 24, 24],
    [5, 1, 0, 1],
  ])('%i %+i within %i → %i', (current, d, bound, expected) => {
    expect(stepSpan(current, d, bound)).toBe(expected);
  });

  const grid = (rowsN: number, colsN: number) =>
    table(Array.from({ length: rowsN }, (_, r) => Array.from({ length: colsN }, (_, c) => cell(`r${r}c${c}`, r, c))));

  const climb = (t: TableInfo, which: 'rowSpan' | 'colSpan', times: number) => {
    let d: Drafts = none;
    for (let i = 0; i < times; i++) d = stepCellSpan(d, t.rows[0][0], which, 1, t);
    return cellView(t.rows[0][0], d)[which];
  };

  it.each([
    ['row span in a 3-row table', 3, grid(3, 2), 'rowSpan'],
    ['column span in a 5-column table', 24, grid(1, 5), 'colSpan'],
    ['column span in a 30-column table', 34, grid(1, 30), 'colSpan'],
  ] as const)('%s stops at %i', (_n, limit, t, which) => {
    expect(climb(t, which, 60)).toBe(limit);
  });

  it('a document row span above the table steps down to the lower bound first', () => {
    const t = table([
      [cell('a', 0, 0, { rowSpan: 30 })],
      [cell('b', 1, 0)],
      [cell('c', 2, 0)],
      [cell('d', 3, 0)],
      [cell('e', 4, 0)],
    ]);
    const d = stepCellSpan(none, t.rows[0][0], 'rowSpan', -1, t);
    expect(d.get('a')?.rowSpan).toBe(24);
  });

  it('writes no draft when the value does not move', () => {
    const t = grid(2, 2);
    expect(stepCellSpan(none, t.rows[0][0], 'rowSpan', -1, t)).toBe(none);
  });
});

describe('header shortcuts and placement', () => {
  it('Row 1 → TH (Col) drafts every first-row cell, keeping spans', () => {
    const t = table([[cell('a', 0, 0, { colSpan: 2 }), cell('b', 0, 2)], [cell('c', 1, 0)]]);
    const d = firstRowHeaders(t, none);
    expect([...d.values()]).toEqual([
      { cellId: 'a', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 2 },
      { cellId: 'b', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
    ]);
    expect(firstRowHeaders(table([]), none)).toBe(none);
  });

  it('Col 1 → TH (Row) skips a cell pushed right by a row span from above', () => {
    const t = table([[cell('a', 0, 0, { rowSpan: 2 }), cell('b', 0, 1)], [cell('c', 1, 0)], [cell('d', 2, 0)]]);
    const d = firstColumnHeaders(t, none);
    expect([...d.keys()]).toEqual(['a', 'd']);
    expect(d.get('a')).toMatchObject({ tag: 'TH', scope: 'Row', rowSpan: 2 });
  });

  it('placement follows draft spans', () => {
    const t = table([[cell('a', 0, 0), cell('b', 0, 1), cell('c', 0, 2)]]);
    const d = stepCellSpan(none, t.rows[0][0], 'colSpan', 1, t);
    expect(gridColumns(t, d).get(t.rows[0][1])).toBe(2);
    expect(gridColumns(t, none).get(t.rows[0][1])).toBe(1);
  });

  it('the draft map keeps the order cells were first edited', () => {
    const t = table([[cell('a', 0, 0), cell('b', 0, 1)]]);
    let d: Drafts = stepCellSpan(none, t.rows[0][1], 'rowSpan', -1, t);
    d = firstRowHeaders(t, new Map([['b', cycleCell(cellView(t.rows[0][1], d))]]));
    expect([...d.keys()]).toEqual(['b', 'a']);
  });
});
