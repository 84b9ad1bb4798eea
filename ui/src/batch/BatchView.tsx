// The batch folder audit: scan a folder, triage its PDFs, repair them into copies, and export the report.
import { useEffect, useRef, useState } from 'react';
import { Icon } from '../components/Icons';
import { SrSuffix } from '../components/SrOnly';
import { canTakeFocus } from '../logic/focusReturn';
import { VERAPDF_VERSION } from '../logic/frame';
import type { BatchFileSummary, BatchProgress, BatchScanReport, Flavour } from '../protocol';
import {
  BATCH_OCR_LANGUAGES,
  BATCH_OCR_LAYOUTS,
  BATCH_RESULTS_ID,
  BATCH_SORTS,
  BATCH_TABLE_ID,
  batchCounts,
  batchTableCaption,
  checksCell,
  declaredPartSummary,
  effectivelyCompliant,
  effortFill,
  elapsedSeconds,
  filterRows,
  findingsCell,
  flavourLabel,
  percentOf,
  progressPercent,
  progressTitle,
  rowDeclaredPart,
  sortRows,
  staleProfile,
  tierLook,
  type BatchFilter,
  type BatchSort,
} from './batchLogic';

export interface BatchViewProps {
  report: BatchScanReport | null;
  flavour: Flavour;
  busy: boolean;
  progress: BatchProgress | null;
  recursive: boolean;
  ocrLangHint: string;
  ocrLayoutMode: string;
  onToggleRecursive: (on: boolean) => void;
  onChangeOcrLangHint: (hint: string) => void;
  onChangeOcrLayoutMode: (mode: string) => void;
  onSelectFolder: () => void;
  onBatchAutoFix: () => void;
  onBatchOcr: () => void;
  onCancelBatch: () => void;
  onExportReport: (format: 'csv' | 'html') => void;
  onOpenInStudio: (path: string) => void;
  /** Scans the report's folder again against this profile, which becomes the selected one. */
  onRescan: (flavour: Flavour) => void;
}

const HUMAN_REVIEW_TIP =
  'Automated checks passed; heading semantics, table header speech, alt-text accuracy, and reading order still require human review';

function Choice(p: {
  label: string;
  value: string;
  options: [string, string][];
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <select aria-label={p.label} value={p.value} disabled={p.disabled} onChange={(e) => p.onChange(e.target.value)}>
      {p.options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

/**
 * The running job's card. It takes the keyboard when it appears and the focus has nowhere to be (the button that
 * started the job is disabled while it runs), so Tab goes on to Cancel and a screen reader hears the job.
 */
function ProgressCard({ progress, onCancel }: { progress: BatchProgress; onCancel: () => void }) {
  const percent = progressPercent(progress);
  const card = useRef<HTMLElement>(null);
  useEffect(() => {
    const active = document.activeElement;
    if (!active || active === document.body || !canTakeFocus(active)) card.current?.focus();
  }, []);
  return (
    <section
      ref={card}
      className="batch-card batch-progress"
      role="status"
      aria-live="polite"
      aria-labelledby="batch-progress-title"
      tabIndex={-1}
    >
      <div className="batch-progress-head">
        <strong id="batch-progress-title">{progressTitle(progress.job)}</strong>{' '}
        <span className="mono">
          ({progress.current} / {progress.total} · {percent}%)
        </span>
        {progress.fileName && <span className="batch-progress-file">{progress.fileName}</span>}
        <button type="button" className="btn small" onClick={onCancel}>
          <Icon name="stop" /> Cancel
        </button>
      </div>
      <div className="batch-bar" aria-hidden="true">
        <div style={{ width: `${percent}%` }} />
      </div>
    </section>
  );
}

function Row({
  row,
  report,
  busy,
  onOpen,
}: {
  row: BatchFileSummary;
  report: BatchScanReport;
  busy: boolean;
  onOpen: (path: string) => void;
}) {
  const pass = effectivelyCompliant(row);
  const declared = rowDeclaredPart(row, report);
  const tier = tierLook(row.triageTier);
  const checks = checksCell(row);
  const findings = findingsCell(row);
  // A file that could not be read is not known to be scanned or untagged.
  const scannedOrUntagged = !row.error && (row.isLikelyScanned || !row.hasStructTree);
  return (
    <tr>
      <th scope="row">
        <strong title={row.filePath}>{row.relPath}</strong>
        {scannedOrUntagged && !pass && (
          <>
            {' '}
            <span className="badge warn">{row.isLikelyScanned ? 'Scanned' : 'Untagged'}</span>
          </>
        )}
        {declared && (
          <>
            {' '}
            <span className="badge accent" title={`Its XMP metadata claims PDF/UA-${declared.declared}`}>
              Declares PDF/UA-{declared.declared}
            </span>
          </>
        )}
      </th>
      <td>
        {row.error ? (
          <span className="badge warn">ERROR</span>
        ) : row.validationIncomplete ? (
          <span className="badge warn">INCOMPLETE</span>
        ) : pass ? (
          <span className="badge ok">MACHINE PASS</span>
        ) : (
          <span className="badge danger">NEEDS FIX</span>
        )}
      </td>
      <td>
        {row.error ? (
          <span className="badge warn">Blocked (Error)</span>
        ) : row.validationIncomplete ? (
          <span className="badge warn">Blocked (Incomplete)</span>
        ) : pass ? (
          <span className="badge accent" title={HUMAN_REVIEW_TIP}>
            Required
          </span>
        ) : (
          <span className="muted pending-fix">Pending Fix</span>
        )}
      </td>
      <td>
        <span className={`badge tier-${tier.badge}`}>{tier.label}</span>
        <div className="effort-bar" title={`Remediation Effort Score: ${row.effortScore}/100`}>
          {tier.bar && <div style={{ width: `${effortFill(row)}%`, background: tier.bar }} />}
        </div>
      </td>
      <td>{row.pageCount}</td>
      <td>{checks.changed ? <strong>{checks.text}</strong> : checks.text}</td>
      <td>
        {row.visualDiffZero === true ? (
          <span className="badge accent">0px Diff</span>
        ) : row.visualDiffZero === false ? (
          // A rejection without a pixel count (the page count changed) must not read as "0px".
          <span className="badge warn">
            {row.visualDiffChangedPixels !== null ? `${row.visualDiffChangedPixels}px` : 'Rejected'}
          </span>
        ) : (
          '—'
        )}
      </td>
      <td>{row.language || '—'}</td>
      <td className={`findings findings-${findings.kind}`}>{findings.text}</td>
      <td>
        <button
          type="button"
          className="btn small"
          disabled={busy}
          onClick={() => onOpen(row.fixedOutputPath ?? row.filePath)}
        >
          Open in Studio<SrSuffix>{row.relPath}</SrSuffix>
        </button>
      </td>
    </tr>
  );
}

export function BatchView(p: BatchViewProps) {
  const [filter, setFilter] = useState<BatchFilter>('all');
  const [sort, setSort] = useState<BatchSort>('quick_wins');
  const report = p.report;
  const counts = report ? batchCounts(report) : null;
  const stale = !!report && staleProfile(report, p.flavour);
  const declared = report ? declaredPartSummary(report) : null;
  const hasRows = !!report && report.files.length > 0;
  const rows = report ? sortRows(filterRows(report.files, filter), sort) : [];
  const chips: [BatchFilter, string][] = counts
    ? [
        ['all', `All (${counts.rows})`],
        ['quick_win', `Quick Wins (${counts.quickWins})`],
        ['failing', `Needs Fix (${counts.needsFix})`],
        ['compliant', `Machine Pass (${counts.pass})`],
        ['scanned', `Scanned / Untagged (${counts.ocr})`],
      ]
    : [];

  return (
    <section className="batch-view" aria-label="Batch folder audit">
      <header className="batch-card batch-header">
        <div>
          <h1>Batch Folder Compliance Audit</h1>
          <p className="muted">
            Scan entire folders of PDFs locally against <strong>{p.flavour.toUpperCase()}</strong>, triage remediation
            effort, run non-destructive Batch Tier-1 Auto-Fix or Batch Offline OCR with 150 DPI 0px visual diff
            verification, and export ADA Title II / EU EAA reports.
          </p>
        </div>
        <div className="batch-actions">
          <label className="batch-check">
            <input
              type="checkbox"
              checked={p.recursive}
              disabled={p.busy}
              onChange={(e) => p.onToggleRecursive(e.target.checked)}
            />{' '}
            Include subfolders
          </label>
          <button type="button" className="btn primary" disabled={p.busy} onClick={p.onSelectFolder}>
            <Icon name="folder" /> Choose Folder &amp; Scan PDFs…
          </button>
          {hasRows && report && counts && (
            <>
              <button
                type="button"
                className="btn accent"
                disabled={p.busy || report.failingFiles === 0}
                onClick={p.onBatchAutoFix}
              >
                <Icon name="wand" /> Batch Tier-1 Auto-Fix ({report.failingFiles})
              </button>
              {counts.ocr > 0 && (
                <>
                  <Choice
                    label="Batch OCR language hint"
                    value={p.ocrLangHint}
                    options={BATCH_OCR_LANGUAGES}
                    disabled={p.busy}
                    onChange={p.onChangeOcrLangHint}
                  />
                  <Choice
                    label="Batch OCR layout mode"
                    value={p.ocrLayoutMode}
                    options={BATCH_OCR_LAYOUTS}
                    disabled={p.busy}
                    onChange={p.onChangeOcrLayoutMode}
                  />
                  <button
                    type="button"
                    className="btn accent"
                    disabled={p.busy}
                    onClick={p.onBatchOcr}
                    title="Run Native Vector Auto-Tag on digital PDFs + 100% offline OS OCR on scanned PDFs (writes copies to chosen folder)"
                  >
                    <Icon name="scanText" /> Batch Auto-Tag &amp; OCR ({counts.ocr})
                  </button>
                </>
              )}
              <button type="button" className="btn" disabled={p.busy} onClick={() => p.onExportReport('csv')}>
                Export CSV
              </button>
              <button type="button" className="btn" disabled={p.busy} onClick={() => p.onExportReport('html')}>
                Export Audit Report (HTML)
              </button>
            </>
          )}
        </div>
      </header>

      {p.busy && p.progress && <ProgressCard progress={p.progress} onCancel={p.onCancelBatch} />}

      {report && counts ? (
        // Where the keyboard goes once a job is done: the table, or this region when no row is shown.
        <section id={BATCH_RESULTS_ID} className="batch-results" aria-label="Batch audit results" tabIndex={-1}>
          {report.cancelled && (
            <div className="batch-warning">
              <strong>Batch operation cancelled by user.</strong> Showing partial results completed before cancellation
              ({report.totalFiles} file(s) processed).
            </div>
          )}
          {stale && (
            <section className="batch-warning" role="region" aria-label="Results from another profile">
              <strong>These results are stale.</strong> They were checked against {flavourLabel(report.flavour)}; the
              selected profile is {flavourLabel(p.flavour)}.{' '}
              <button type="button" className="btn small" disabled={p.busy} onClick={() => p.onRescan(p.flavour)}>
                Rescan Against {flavourLabel(p.flavour)}
              </button>
            </section>
          )}
          {declared && !stale && (
            <section className="batch-note" role="region" aria-label="Declared PDF/UA part">
              <strong>
                {declared.files} File{declared.files === 1 ? '' : 's'} Declare{declared.files === 1 ? 's' : ''} PDF/UA-
                {declared.to.declared}
              </strong>{' '}
              — {declared.files === 1 ? 'its' : 'their'} XMP metadata claims PDF/UA-{declared.to.declared}, but these
              results are against {declared.to.from}.{' '}
              <button
                type="button"
                className="btn small primary"
                disabled={p.busy}
                onClick={() => p.onRescan(declared.to.to)}
              >
                {declared.to.label}
              </button>
            </section>
          )}
          <div className="batch-note" role="note">
            <strong>Automated vs. Human Review Scope:</strong> Batch validation verifies <em>machine-checkable</em>{' '}
            PDF/UA &amp; WCAG rules via veraPDF. Even when <strong>Automated Status</strong> is{' '}
            <strong>MACHINE PASS</strong>, heading semantics, table header speech, alt-text accuracy, and multi-column
            reading order still require human review.
          </div>
          <div className="batch-kpis">
            <div className="batch-card kpi">
              <span className="kpi-caption">Folder Audited</span>
              <span className="kpi-value mono kpi-path">{report.folderPath}</span>
              <span className="kpi-small">
                {report.totalFiles} PDF(s) · {elapsedSeconds(report.elapsedMs)}s offline
              </span>
            </div>
            <div className="batch-card kpi">
              <span className="kpi-caption">Machine-Checkable Pass</span>
              <span className="kpi-value kpi-pass">{report.compliantFiles}</span>
              <span className="kpi-small">
                {percentOf(report.compliantFiles, report.totalFiles)}% automated pass · Human review required
              </span>
            </div>
            <div className="batch-card kpi">
              <span className="kpi-caption">Needs Remediation</span>
              <span className="kpi-value kpi-fail">{report.failingFiles}</span>
              <span className="kpi-small">
                {report.totalFailedChecks} check(s) · {counts.quickWins} quick win(s)
              </span>
            </div>
            <div className="batch-card kpi">
              <span className="kpi-caption">Auto-Fixable / Needs OCR</span>
              <span className="kpi-value">{report.totalAutoFixableChecks}</span>
              <span className="kpi-small">Tier-1 checks · {counts.ocr} scanned/untagged PDF(s)</span>
            </div>
          </div>
          <div className="batch-card batch-table-card">
            <div className="batch-filters">
              {chips.map(([key, label]) => (
                <button
                  key={key}
                  type="button"
                  className="pill-btn"
                  aria-pressed={filter === key}
                  onClick={() => setFilter(key)}
                >
                  {label}
                </button>
              ))}
              <label className="batch-sort">
                Sort:{' '}
                <Choice
                  label="Sort batch files"
                  value={sort}
                  options={BATCH_SORTS}
                  onChange={(v) => setSort(v as BatchSort)}
                />
              </label>
            </div>
            {rows.length === 0 ? (
              <p className="muted">No PDFs match the current filter.</p>
            ) : (
              <div className="batch-table-scroll">
                <table id={BATCH_TABLE_ID} className="batch-table" tabIndex={-1}>
                  <caption className="sr-only">{batchTableCaption(report, rows.length, sort)}</caption>
                  <thead>
                    <tr>
                      {[
                        'Document',
                        'Automated Status',
                        'Human Review',
                        'Effort Triage',
                        'Pages',
                        'Checks',
                        'Visual Diff',
                        'Lang',
                        'Audit Findings / Actions',
                        'Action',
                      ].map((h) => (
                        <th key={h} scope="col">
                          {h}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {rows.map((r) => (
                      <Row key={r.filePath} row={r} report={report} busy={p.busy} onOpen={p.onOpenInStudio} />
                    ))}
                  </tbody>
                </table>
              </div>
            )}
          </div>
        </section>
      ) : (
        <div className="batch-card batch-empty">
          <p>
            <strong>Select a folder to start an offline compliance audit</strong>
          </p>
          <p className="muted">
            All checks, effort triage, Tier-1 Auto-Fix, and Batch Offline OCR run on your local CPU using veraPDF{' '}
            {VERAPDF_VERSION}, BSD-3 PDFium, and native OS OCR. Zero files or metadata ever leave your machine.
          </p>
          <button type="button" className="btn primary" disabled={p.busy} onClick={p.onSelectFolder}>
            Select PDF Folder…
          </button>
        </div>
      )}
    </section>
  );
}
