// The batch folder audit: the folder report the frame keeps across workspaces, the progress the core reports while
// a batch job runs, and the view's actions. Batch jobs share the frame's busy flag with the document commands, so
// only one long call runs at a time; the core refuses a second batch job as well.
import { useState } from 'react';
import { BATCH_RESULTS_ID, BATCH_TABLE_ID, batchReportTitle, progressStatusText } from '../batch/batchLogic';
import { firstFocusable, type FocusPlan } from '../logic/focusReturn';
import type { BatchJob, BatchProgress, BatchScanReport, Flavour } from '../protocol';
import * as shell from '../shell';
import { errorText, invoke } from '../shell';
import { tryListen, useLatest, useListeners } from './events';
import type { DocumentSession } from './useDocumentSession';

const OUTPUT_TITLES: Record<Exclude<BatchJob, 'scan'>, string> = {
  autofix: 'Choose Output Folder for Fixed PDF Copies (Originals Never Overwritten)',
  ocr: 'Choose Output Folder for OCR-Tagged PDF Copies (Originals Never Overwritten)',
};

// A finished job shows its results: the keyboard goes to the table (the region when no row is shown), not back to a
// start button that may be gone or to the top of the page.
const AFTER_JOB: FocusPlan = {
  moveTo: () => firstFocusable(document.getElementById(BATCH_TABLE_ID), document.getElementById(BATCH_RESULTS_ID)),
};

function firstPath(chosen: string | string[] | null): string | null {
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return path ? path : null;
}

export function useBatch(doc: DocumentSession, openPath: (path: string) => Promise<void>) {
  const { get, dispatch } = doc;
  const [report, setReport] = useState<BatchScanReport | null>(null);
  const [progress, setProgress] = useState<BatchProgress | null>(null);
  const [recursive, setRecursive] = useState(true);
  const latestReport = useLatest(report);

  useListeners(() => [
    tryListen(() =>
      shell.listen('batch-progress', (p) => {
        // A notice that arrives after its job ended must not bring back a finished card or status.
        if (!get().busy) return;
        setProgress(p);
        dispatch({ type: 'status', text: progressStatusText(p) });
      }),
    ),
  ]);

  /** Asks for one folder; null when the dialog was cancelled or failed (the failure is shown). */
  const chooseFolder = async (title?: string): Promise<string | null> => {
    doc.setError(null);
    doc.setNotice(null);
    try {
      return firstPath(await shell.openDialog({ title, directory: true, multiple: false }));
    } catch (e) {
      doc.setError(errorText(e));
      return null;
    }
  };

  /** Runs one batch job with its first progress record shown at once; the card goes when the job ends. */
  const runJob = async <T>(first: BatchProgress, statusText: string, call: () => Promise<T>, done: (r: T) => void) => {
    if (get().busy) return;
    setProgress(first);
    try {
      await doc.run({ statusText, clearNotice: true, call, done }, AFTER_JOB);
    } finally {
      setProgress(null);
    }
  };

  const scan = async (folderPath: string, flavour: Flavour) => {
    await runJob(
      { job: 'scan', current: 0, total: 1, fileName: '', cancelled: false },
      `Scanning folder PDFs offline against ${flavour.toUpperCase()}…`,
      () => invoke('batch_scan_folder', { folderPath, flavour, recursive }),
      (r) => {
        setReport(r);
        dispatch({ type: 'workspace', mode: 'batch' });
      },
    );
  };

  const selectFolder = async () => {
    if (get().busy) return;
    const folderPath = await chooseFolder();
    if (!folderPath) return;
    await scan(folderPath, get().flavour);
  };

  /** The shown folder again, against `flavour`, which becomes the selected profile. */
  const rescan = async (flavour: Flavour) => {
    const current = latestReport.current;
    if (!current || get().busy) return;
    doc.setError(null);
    if (get().flavour !== flavour) dispatch({ type: 'flavour', flavour });
    await scan(current.folderPath, flavour);
  };

  const repair = async (job: Exclude<BatchJob, 'scan'>) => {
    const current = latestReport.current;
    if (!current || get().busy) return;
    const outputDir = await chooseFolder(OUTPUT_TITLES[job]);
    if (!outputDir) return;
    const ocr = get().ocr;
    const isOcr = job === 'ocr';
    await runJob(
      {
        job,
        current: 0,
        total: Math.max(1, isOcr ? current.scannedFiles : current.failingFiles),
        fileName: '',
        cancelled: false,
      },
      isOcr
        ? 'Running Batch Offline OS OCR & Auto-Tag + 150 DPI 0px Visual Diff…'
        : 'Running Batch Tier-1 Safe Auto-Fix + 150 DPI 0px Visual Diff…',
      () =>
        isOcr
          ? invoke('batch_ocr_folder', {
              report: current,
              outputDir,
              langHint: ocr.langHint,
              layoutMode: ocr.layoutMode,
            })
          : invoke('batch_autofix_folder', { report: current, outputDir }),
      (r) => {
        setReport(r);
        const notice = isOcr
          ? r.cancelled
            ? `Batch Offline OCR cancelled. Partial OCR copies written to: ${outputDir}`
            : `Batch Offline OCR finished. Accessible copies written to: ${outputDir}`
          : r.cancelled
            ? `Batch Auto-Fix cancelled. Partial fixed copies written to: ${outputDir}`
            : `Batch Auto-Fix finished. Fixed copies written to: ${outputDir}`;
        doc.setNotice(notice);
      },
    );
  };

  const cancel = async () => {
    try {
      await invoke('cancel_batch_job', {});
      dispatch({ type: 'status', text: 'Cancelling batch job after current file…' });
    } catch {
      // Nothing to tell: the job simply runs to its end.
    }
  };

  const exportReport = async (format: 'csv' | 'html') => {
    const current = latestReport.current;
    if (!current) return;
    doc.setError(null);
    const filter =
      format === 'csv'
        ? { name: 'CSV Spreadsheet', extensions: ['csv'] }
        : { name: 'HTML Audit Certificate', extensions: ['html'] };
    try {
      const destPath = await shell.saveDialog({
        defaultPath: `Ovra_Batch_Compliance_Audit.${format}`,
        filters: [filter],
      });
      if (!destPath) return;
      const written = await invoke('export_compliance_report', {
        destPath,
        format,
        reportTitle: batchReportTitle(current),
        flavour: current.flavour,
        rows: current.files,
      });
      doc.setNotice(`Exported ${format.toUpperCase()} compliance report to: ${written}`);
    } catch (e) {
      doc.setError(errorText(e));
    }
  };

  return {
    report,
    progress,
    recursive,
    setRecursive,
    selectFolder,
    rescan,
    autoFix: () => repair('autofix'),
    ocr: () => repair('ocr'),
    cancel,
    exportReport,
    openInStudio: (path: string) => openPath(path),
  };
}

export type Batch = ReturnType<typeof useBatch>;
