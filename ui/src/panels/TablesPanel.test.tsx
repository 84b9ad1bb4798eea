import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TableInfo } from '../analysis';
import { TablesEditor } from './TablesPanel';
import { editorHarness } from './test/harness';
import { tableCell } from './test/records';

afterEach(cleanup);

const cell = tableCell;

function table(over: Partial<TableInfo> = {}): TableInfo {
  return {
    tableId: 't1',
    page: 2,
    normBox: null,
    rowCount: 2,
    colCount: 3,
    isRegular: true,
    missingHeaderScopeCount: 0,
    rows: [
      [
        cell('a', 0, 0),
        cell('b', 0, 1, { tag: 'TH', text: 'A header with a rather long text inside' }),
        cell('c', 0, 2),
      ],
      [cell('d', 1, 0), cell('e', 1, 1, { text: '' }), cell('f', 1, 2)],
    ],
    ...over,
  };
}

function setup(tables: TableInfo[] = [table()], over: Parameters<typeof editorHarness>[0] = {}) {
  const h = editorHarness(over);
  render(<TablesEditor {...h.props} tables={tables} />);
  return h;
}

const cellButton = (label: RegExp) => screen.getAllByRole('button', { name: label })[0];
const save = () => screen.getByRole('button', { name: /^Save Table Changes & Re-Validate/ }) as HTMLButtonElement;

describe('tables editor', () => {
  it('cycles a cell four times back to TD and still counts and sends it', () => {
    const h = setup();
    for (let i = 0; i < 4; i++) fireEvent.click(cellButton(/T a$/));
    expect(save().textContent).toBe('Save Table Changes & Re-Validate (1)');
    expect(screen.getByRole('button', { name: 'Reset (1)' })).toBeTruthy();
    expect(h.props.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(save());
    expect(h.edits[0]).toMatchObject({
      label: 'Table changes',
      panelKey: 'tables',
      statusText: 'Updating Table TH, Scope & RowSpan/ColSpan attributes…',
      command: 'update_table_cells',
      args: { updates: [{ cellId: 'a', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1 }] },
    });
  });

  it('shows a header without scope in red and as Column in the selector', () => {
    setup();
    fireEvent.click(cellButton(/T a$/));
    fireEvent.click(cellButton(/T a$/));
    // b is untouched: its badge says it lacks a scope.
    expect(screen.getByText('TH · NO SCOPE').className).toContain('danger');
    fireEvent.click(cellButton(/A header/));
    const bar = screen.getByRole('group', { name: 'Span editor for Table 1' });
    expect(within(bar).getByText('R1C2')).toBeTruthy();
    const shown = within(bar).getByText('A header with a rather long…');
    expect(shown.getAttribute('title')).toBe('A header with a rather long text inside');
    expect(
      (within(bar).getByRole('combobox', { name: 'Selected cell role and scope' }) as HTMLSelectElement).value,
    ).toBe('TH:Column');
  });

  it('shows the first cell in the span bar and "(empty cell)" for an empty one', () => {
    setup();
    const bar = () => screen.getByRole('group', { name: 'Span editor for Table 1' });
    expect(within(bar()).getByText('R1C1')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /—$/ }));
    expect(within(bar()).getByText('(empty cell)').getAttribute('title')).toBe('(empty cell)');
  });

  it('steps spans within bounds and moves later cells on the grid', () => {
    setup();
    const bar = () => screen.getByRole('group', { name: 'Span editor for Table 1' });
    const inc = (name: string) => within(bar()).getByRole('button', { name }) as HTMLButtonElement;
    expect(inc('Decrease RowSpan').disabled).toBe(true);
    fireEvent.click(inc('Increase RowSpan'));
    expect(inc('Increase RowSpan').disabled).toBe(true);
    fireEvent.click(inc('Increase ColSpan'));
    expect(screen.getByText('TD [2r×2c]')).toBeTruthy();
    const td = screen.getByText('TD [2r×2c]').closest('td') as HTMLTableCellElement;
    expect(td.rowSpan).toBe(2);
    expect(td.colSpan).toBe(2);
    fireEvent.click(cellButton(/A header/));
    expect(within(bar()).getByText('R1C3')).toBeTruthy();
  });

  it('applies the header shortcuts and Reset drops the drafts', () => {
    const h = setup();
    fireEvent.click(screen.getByRole('button', { name: 'Row 1 → TH (Col) (Table 1)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Col 1 → TH (Row) (Table 1)' }));
    expect(save().textContent).toContain('(4)');
    fireEvent.click(save());
    expect((h.edits[0].args as { updates: unknown[] }).updates).toEqual([
      { cellId: 'a', tag: 'TH', scope: 'Row', rowSpan: 1, colSpan: 1 },
      { cellId: 'b', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
      { cellId: 'c', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
      { cellId: 'd', tag: 'TH', scope: 'Row', rowSpan: 1, colSpan: 1 },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Reset (4)' }));
    expect(save().disabled).toBe(true);
    expect(h.props.onDirtyChange).toHaveBeenLastCalledWith(false);
  });

  it('shows the head badges, highlights and unwraps', () => {
    const h = setup([table({ isRegular: false, missingHeaderScopeCount: 2 })], { selectedNodeId: 't1' });
    const card = screen.getByRole('article', { name: 'Table 1' });
    expect(card.className).toContain('is-selected');
    for (const t of ['2×3', 'Irregular Grid', '2 TH missing Scope']) expect(within(card).getByText(t)).toBeTruthy();
    fireEvent.click(within(card).getByRole('button', { name: 'Highlight p.2 (Table 1)' }));
    expect(h.props.onJumpPage).toHaveBeenCalledWith(2);
    expect(h.props.onSelectNode).toHaveBeenCalledWith('t1', 2);
    const unwrap = within(card).getByRole('button', { name: 'Unwrap → Div (Table 1)' });
    expect(unwrap.className).toContain('warn-outline');
    fireEvent.click(unwrap);
    expect(h.edits[0]).toMatchObject({
      label: 'unwrapping layout table',
      statusText: 'Unwrapping layout table into semantic <Div>/<P> tags…',
      command: 'unwrap_layout_table',
      args: { tableId: 't1' },
    });
    expect(h.edits[0].panelKey).toBeUndefined();
    h.succeed();
    expect(h.props.clearSelection).toHaveBeenCalled();
    expect(h.props.setNotice).toHaveBeenCalledWith(
      'Unwrapped layout table into semantic <Div>/<P> tags. Undo anytime.',
    );
  });

  it('a table without rows has no span bar and its row shortcut does nothing', () => {
    setup([table({ rows: [], rowCount: 0, colCount: 0 })]);
    expect(screen.queryByRole('group', { name: /^Span editor/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Row 1 → TH (Col) (Table 1)' }));
    expect(save().disabled).toBe(true);
  });

  it('disables every working control while busy', () => {
    setup([table()], { busy: true });
    for (const b of screen.getAllByRole('button')) {
      if (b.textContent?.startsWith('Highlight')) continue;
      expect((b as HTMLButtonElement).disabled).toBe(true);
    }
  });

  it('with no tables shows only the empty message', () => {
    setup([]);
    expect(screen.getByText('No <Table> structures detected in this PDF.')).toBeTruthy();
  });
});
