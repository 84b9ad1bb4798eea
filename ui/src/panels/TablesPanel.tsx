// The tables editor: each table as a clickable grid, cell roles and spans held as drafts, saved in one edit.
import type { TableCell, TableInfo } from '../analysis';
import { PdfText } from '../components/PdfText';
import { byData, firstFocusable } from '../logic/focusReturn';
import { Code, EmptyPanel, PanelFooter, SaveChangesButton, useReportDirty, useSnapshotState } from './common';
import { SrSuffix } from '../components/SrOnly';
import {
  applyRoleValue,
  cellBadge,
  cellView,
  cycleCell,
  firstColumnHeaders,
  firstRowHeaders,
  focusedCell,
  gridColumns,
  roleValue,
  spanBounds,
  stepCellSpan,
  withDraft,
  type Drafts,
} from './tables/tablesLogic';
import type { TablesPanelProps } from './types';

const ROLE_OPTIONS: [string, string][] = [
  ['TD', 'TD'],
  ['TH:Column', 'TH · Column'],
  ['TH:Row', 'TH · Row'],
  ['TH:Both', 'TH · Both'],
];

export function TablesEditor(p: TablesPanelProps) {
  const [current, setState] = useSnapshotState<{ drafts: Drafts; focus: ReadonlyMap<string, string> }>(
    p.snapshotId,
    () => ({ drafts: new Map(), focus: new Map() }),
  );
  const drafts = current.drafts;
  const n = drafts.size;
  const dirty = n > 0;

  useReportDirty(dirty, p.onDirtyChange);

  if (p.tables.length === 0) {
    return <EmptyPanel>No &lt;Table&gt; structures detected in this PDF.</EmptyPanel>;
  }

  const setDrafts = (fn: (d: Drafts) => Drafts) => setState((s) => ({ ...s, drafts: fn(s.drafts) }));
  const setFocus = (tableId: string, cellId: string) =>
    setState((s) => {
      const focus = new Map(s.focus);
      focus.set(tableId, cellId);
      return { ...s, focus };
    });

  const save = () => {
    const updates = [...drafts.values()].map((d) => ({
      cellId: d.cellId,
      tag: d.tag,
      scope: d.tag === 'TD' ? '' : d.scope,
      rowSpan: Math.max(1, Math.floor(d.rowSpan)),
      colSpan: Math.max(1, Math.floor(d.colSpan)),
    }));
    // Afterwards the keyboard goes to the first cell saved, else to the first cell of its table.
    const first = updates[0]?.cellId ?? '';
    const table = p.tables.findIndex((t) => t.rows.some((row) => row.some((c) => c.cellId === first))) + 1;
    void p.runEdit({
      label: 'Table changes',
      panelKey: 'tables',
      statusText: 'Updating Table TH, Scope & RowSpan/ColSpan attributes…',
      command: 'update_table_cells',
      args: { updates },
      focus: {
        fallback: () =>
          firstFocusable(
            byData('data-cell-id', first),
            `#insp-tabpanel article[aria-label="Table ${table}"] .tbl-cell`,
            '#insp-tabpanel .tbl-cell',
          ),
      },
    });
  };

  const unwrap = (tableId: string) => {
    void p.runEdit({
      label: 'unwrapping layout table',
      statusText: 'Unwrapping layout table into semantic <Div>/<P> tags…',
      command: 'unwrap_layout_table',
      args: { tableId },
      onSuccess: () => {
        p.clearSelection();
        p.setNotice('Unwrapped layout table into semantic <Div>/<P> tags. Undo anytime.');
      },
    });
  };

  return (
    <div className="pn-panel">
      <div className="pn-box info">
        <strong>Visual Table &amp; Span Inspector (Matterhorn 15-003 / 15-004):</strong> Click any cell to cycle{' '}
        <Code>TD → TH (Column) → TH (Row) → TH (Both)</Code>, tune <Code>RowSpan / ColSpan</Code> below the grid, or
        unwrap decorative layout pseudo-tables into <Code>&lt;Div&gt;</Code> without altering page layout.
      </div>
      {p.tables.map((t, idx) => (
        <TableCard
          key={t.tableId || idx}
          table={t}
          number={idx + 1}
          drafts={drafts}
          focusId={current.focus.get(t.tableId)}
          panel={p}
          onCycle={(cell) => {
            setFocus(t.tableId, cell.cellId);
            setDrafts((d) => withDraft(d, cycleCell(cellView(cell, d))));
          }}
          onRole={(cell, value) => setDrafts((d) => withDraft(d, applyRoleValue(cellView(cell, d), value)))}
          onStep={(cell, which, delta) => setDrafts((d) => stepCellSpan(d, cell, which, delta, t))}
          onRowHeaders={() => setDrafts((d) => firstRowHeaders(t, d))}
          onColHeaders={() => setDrafts((d) => firstColumnHeaders(t, d))}
          onUnwrap={() => unwrap(t.tableId)}
        />
      ))}
      <PanelFooter label="Table actions">
        <button type="button" className="btn" disabled={n === 0 || p.busy} onClick={() => setDrafts(() => new Map())}>
          Reset ({n})
        </button>
        <SaveChangesButton what="Table" count={n} busy={p.busy} onSave={save} />
      </PanelFooter>
    </div>
  );
}

interface TableCardProps {
  table: TableInfo;
  number: number;
  drafts: Drafts;
  focusId: string | undefined;
  panel: TablesPanelProps;
  onCycle: (cell: TableCell) => void;
  onRole: (cell: TableCell, value: string) => void;
  onStep: (cell: TableCell, which: 'rowSpan' | 'colSpan', d: 1 | -1) => void;
  onRowHeaders: () => void;
  onColHeaders: () => void;
  onUnwrap: () => void;
}

function TableCard({ table: t, number, drafts, focusId, panel: p, ...on }: TableCardProps) {
  const focused = focusedCell(t, focusId);
  const columns = gridColumns(t, drafts);
  const selected = p.selectedNodeId === t.tableId;
  return (
    <article className={`pn-card${selected ? ' is-selected' : ''}`} aria-label={`Table ${number}`}>
      <div className="pn-card-head">
        <strong>Table #{number}</strong>
        <span className="badge grey">
          {t.rowCount}×{t.colCount}
        </span>
        {t.isRegular ? (
          <span className="badge ok">Regular Grid</span>
        ) : (
          <span className="badge danger">Irregular Grid</span>
        )}
        {t.missingHeaderScopeCount > 0 && (
          <span className="badge danger">{t.missingHeaderScopeCount} TH missing Scope</span>
        )}
      </div>
      <div className="pn-row">
        {t.page > 0 && (
          <button
            type="button"
            className="btn small"
            onClick={() => {
              p.onJumpPage(t.page);
              p.onSelectNode(t.tableId, t.page);
            }}
          >
            Highlight p.{t.page}
            <SrSuffix>Table {number}</SrSuffix>
          </button>
        )}
        <button type="button" className="btn small primary" disabled={p.busy} onClick={on.onRowHeaders}>
          Row 1 → TH (Col)
          <SrSuffix>Table {number}</SrSuffix>
        </button>
        <button type="button" className="btn small" disabled={p.busy} onClick={on.onColHeaders}>
          Col 1 → TH (Row)
          <SrSuffix>Table {number}</SrSuffix>
        </button>
        <button
          type="button"
          className={`btn small${t.isRegular ? '' : ' warn-outline'}`}
          disabled={p.busy}
          title="Unwrap layout pseudo-table into semantic <Div>/<P> tags (0px visual diff; nested inner data tables remain intact)"
          onClick={on.onUnwrap}
        >
          Unwrap → Div
          <SrSuffix>Table {number}</SrSuffix>
        </button>
      </div>
      <div className="tbl-scroll">
        <table className="tbl-grid">
          <tbody>
            {t.rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => {
                  const view = cellView(cell, drafts);
                  const isHead = view.tag === 'TH';
                  const isFocus = focused?.cellId === cell.cellId;
                  return (
                    <td
                      key={cell.cellId || `${r}-${c}`}
                      rowSpan={view.rowSpan > 1 ? view.rowSpan : undefined}
                      colSpan={view.colSpan > 1 ? view.colSpan : undefined}
                      className={`${isHead ? 'is-head' : ''}${isFocus ? ' is-focus' : ''}`}
                    >
                      <button
                        type="button"
                        className="tbl-cell"
                        data-cell-id={cell.cellId}
                        disabled={p.busy}
                        aria-current={isFocus ? true : undefined}
                        title="Click to cycle TD / TH Scope and focus for RowSpan/ColSpan editing"
                        onClick={() => on.onCycle(cell)}
                      >
                        <span className={`badge ${isHead ? (view.scope ? 'blue' : 'danger') : 'grey'}`}>
                          {cellBadge(view)}
                        </span>{' '}
                        <span>{cell.text ? <PdfText text={cell.text} /> : '—'}</span>
                      </button>
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {focused && (
        <SpanBar table={t} number={number} cell={focused} column={columns.get(focused)} {...{ drafts, p, on }} />
      )}
    </article>
  );
}

/** The span steppers: the name shown, the span they change, the bound that stops stepping up. */
const SPAN_STEPPERS = [
  ['RowSpan', 'rowSpan', 'rowUp'],
  ['ColSpan', 'colSpan', 'colUp'],
] as const;

function SpanBar({
  table: t,
  number,
  cell,
  column,
  drafts,
  p,
  on,
}: {
  table: TableInfo;
  number: number;
  cell: TableCell;
  column: number | undefined;
  drafts: Drafts;
  p: TablesPanelProps;
  on: Pick<TableCardProps, 'onRole' | 'onStep'>;
}) {
  const view = cellView(cell, drafts);
  const b = spanBounds(t);
  const text = cell.text || '(empty cell)';
  const col = column ?? cell.colIndex;
  return (
    <div className="tbl-spanbar" role="group" aria-label={`Span editor for Table ${number}`}>
      <span className="mono">
        R{cell.rowIndex + 1}C{col + 1}
      </span>
      <span className="tbl-celltext" title={cell.text ? undefined : text}>
        {cell.text ? <PdfText text={cell.text} max={28} line /> : text}
      </span>
      <select
        aria-label="Selected cell role and scope"
        value={roleValue(view)}
        disabled={p.busy}
        onChange={(e) => on.onRole(cell, e.target.value)}
      >
        {ROLE_OPTIONS.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
      {SPAN_STEPPERS.map(([name, which, up]) => (
        <Stepper
          key={name}
          name={name}
          value={view[which]}
          downDisabled={p.busy || view[which] <= 1}
          upDisabled={p.busy || view[which] >= b[up]}
          onStep={(d) => on.onStep(cell, which, d)}
        />
      ))}
    </div>
  );
}

function Stepper(props: {
  name: string;
  value: number;
  downDisabled: boolean;
  upDisabled: boolean;
  onStep: (d: 1 | -1) => void;
}) {
  return (
    <span className="pn-stepper" role="group" aria-label={props.name}>
      <span aria-hidden>{props.name}</span>
      <button
        type="button"
        className="btn small"
        aria-label={`Decrease ${props.name}`}
        disabled={props.downDisabled}
        onClick={() => props.onStep(-1)}
      >
        −
      </button>
      <output aria-live="polite">{props.value}</output>
      <button
        type="button"
        className="btn small"
        aria-label={`Increase ${props.name}`}
        disabled={props.upDisabled}
        onClick={() => props.onStep(1)}
      >
        +
      </button>
    </span>
  );
}
