// What the user does to the document as a whole: open, the sample, the profile, Auto-Fix, undo and redo,
// exports, and the edits the panels ask for.
import { useState } from 'react';
import { byData, type FocusPlan } from '../logic/focusReturn';
import { cannotOpen } from '../logic/scrollRender';
import { autofixOptions, pdfExportName, reportExportName, reportFormat } from '../logic/frame';
import { defaultStore } from '../logic/prefs';
import { addRecent, clearRecent, readRecent, type RecentFile } from '../logic/recent';
import { metadataDraftFrom } from '../panels/metadata/metadataLogic';
import type { RunEdit } from '../panels/types';
import type { Flavour, SaveDialogOptions, Session } from '../protocol';
import * as shell from '../shell';
import { errorText, invoke, invokeEdit } from '../shell';
import { documentView } from './derived';
import { tryListen, useListeners } from './events';
import type { DocumentSession } from './useDocumentSession';

const store = defaultStore();
const PDF_FILTER = { name: 'PDF Document', extensions: ['pdf'] };
export const TOO_DAMAGED =
  'This file is too damaged to repair safely here: PDFium cannot open it, so a repaired copy could not be checked against its pages. Re-export the document from its source application and open the new file.';
export const TOO_DAMAGED_TO_TAG =
  'This file is too damaged to tag safely here: PDFium cannot open it, so its pages can be neither recognised nor checked against a tagged copy. Re-export the document from its source application and open the new file.';

/** A new document is read from its audit: the keyboard starts on the Audit tab. */
const AFTER_OPEN: FocusPlan = { moveTo: () => document.getElementById('insp-tab-audit') };
const topButton = (name: string) => () => byData('aria-label', name, document.querySelector('.top-bar') ?? document);

/** The find bar's part in an open: a search in flight is dropped, and the bar closes once the new one shows. */
export interface OpenListener {
  cancel(): void;
  reset(): void;
}

export function useDocumentCommands(doc: DocumentSession, finder: OpenListener) {
  const { get, dispatch } = doc;
  const [recentFiles, setRecentFiles] = useState<RecentFile[]>(() => readRecent(store));
  // The core has the file copied: its first page can be drawn while the analysis runs.
  useListeners(() => [
    tryListen(() =>
      shell.listen('document-staged', (p) => {
        if (p && typeof p.openSeq === 'number' && typeof p.path === 'string' && typeof p.displayName === 'string') {
          dispatch({ type: 'staged', staged: { openSeq: p.openSeq, path: p.path, displayName: p.displayName } });
        }
      }),
    ),
  ]);

  const opened = (s: Session, from: 'file' | 'sample') => {
    finder.cancel();
    dispatch({ type: 'opened', session: s, from });
    finder.reset();
  };

  const openPath = async (path: string) => {
    if (get().busy) {
      doc.setError('Please wait for the current remediation or OCR operation to finish before opening another PDF.');
      return;
    }
    if (!(await doc.confirmReplace())) return;
    await doc.run(
      {
        statusText: 'Running local veraPDF & StructTree inspection…',
        clearNotice: true,
        quietWhenSuperseded: true,
        call: () => {
          finder.cancel();
          dispatch({ type: 'open-start', path });
          return invoke('open_document', { path, flavour: get().flavour });
        },
        done: (s) => {
          opened(s, 'file');
          setRecentFiles(addRecent(store, path, Date.now()));
        },
      },
      AFTER_OPEN,
    );
  };

  const openWithDialog = async () => {
    doc.setError(null);
    doc.setNotice(null);
    let chosen: string | string[] | null;
    try {
      chosen = await shell.openDialog({ multiple: false, filters: [PDF_FILTER] });
    } catch (e) {
      doc.setError(errorText(e));
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path === 'string' && path !== '') await openPath(path);
  };

  const openSample = async () => {
    if (!(await doc.confirmReplace())) return;
    await doc.run(
      {
        statusText: 'Generating Fall 2026 Syllabus sample & running veraPDF…',
        clearNotice: true,
        call: () => {
          finder.cancel();
          return invoke('create_sample_document', { flavour: get().flavour });
        },
        done: (s) => opened(s, 'sample'),
      },
      AFTER_OPEN,
    );
  };

  /** Without a document (or in the batch view) only the selector changes; otherwise the document is re-validated. */
  const switchFlavour = async (p: Flavour) => {
    const s = get();
    if (p === s.flavour) return;
    const v = documentView(s);
    if (!v.docOpen || s.workspaceMode === 'batch') {
      dispatch({ type: 'flavour', flavour: p });
      return;
    }
    const old = s.flavour;
    await doc.run({
      statusText: `Re-validating against ${p.toUpperCase()}…`,
      call: () => invoke('revalidate', { flavour: p }),
      done: (session) => {
        // Another document was opened meanwhile: this report belongs to nothing on screen.
        if (documentView(get()).docKey !== v.docKey) return;
        dispatch({ type: 'revalidated', session, flavour: p });
      },
      failure: (t) => `Failed to switch to ${p.toUpperCase()} (still showing ${old.toUpperCase()} report): ${t}`,
    });
  };

  const runAutofix = async () => {
    const a = documentView(get()).analysis;
    if (!get().session || !a) return;
    // Auto-Fix is checked page by page against the pages as drawn: a file PDFium cannot open cannot pass.
    if (cannotOpen(get().openRender)) {
      doc.setError(TOO_DAMAGED);
      return;
    }
    if (!(await doc.confirmDiscardDrafts('Auto-Fix'))) return;
    await doc.run({
      statusText: 'Running Tier-1 Safe Auto-Fix + 150 DPI PDFium Visual Diff…',
      clearNotice: true,
      call: () => {
        const flavour = get().flavour;
        return invoke('run_autofix', { flavour, options: autofixOptions(a.inspection) });
      },
      done: (r) => {
        dispatch({
          type: 'autofixed',
          session: r.session,
          autofix: r.autofix ?? null,
          visualDiff: r.visualDiff ?? null,
        });
        const warnings = Array.isArray(r.autofix?.warnings) ? r.autofix.warnings : [];
        const applied = Array.isArray(r.autofix?.actionsApplied) ? r.autofix.actionsApplied : [];
        if (warnings.length > 0 && applied.length === 0) doc.setError(String(warnings[0]));
      },
    });
  };

  const undoRedo = async (which: 'undo' | 'redo') => {
    const s = get().session;
    if (!s || !(which === 'undo' ? s.canUndo : s.canRedo)) return;
    if (!(await doc.confirmDiscardDrafts(which === 'undo' ? 'Undo' : 'Redo'))) return;
    await doc.run(
      {
        statusText: which === 'undo' ? 'Reverting snapshot…' : 'Restoring snapshot…',
        call: () => invoke(which === 'undo' ? 'undo_edit' : 'redo_edit', { flavour: get().flavour }),
        done: (session) => dispatch({ type: 'session', session }),
        // Undoing the oldest edit disables Undo (and redoing the newest, Redo): the other one is next to it.
      },
      { fallback: topButton(which === 'undo' ? 'Redo' : 'Undo') },
    );
  };

  /** Asks where to write, then writes; a cancelled dialog does nothing. */
  const exportTo = async (options: SaveDialogOptions, write: (dest: string) => Promise<void>) => {
    doc.setError(null);
    let dest: string | null;
    try {
      dest = await shell.saveDialog(options);
    } catch (e) {
      doc.setError(errorText(e));
      return;
    }
    if (!dest) return;
    try {
      await write(dest);
    } catch (e) {
      doc.setError(errorText(e));
    }
  };

  const exportPdf = async () => {
    const s = get().session;
    if (!s) return;
    const snap = s.snapshotId;
    await exportTo({ defaultPath: pdfExportName(s.displayName), filters: [PDF_FILTER] }, async (destPath) => {
      const out = await invoke('export_pdf', { destPath });
      dispatch({ type: 'exported', snapshotId: snap });
      doc.setNotice(`Exported fixed PDF to: ${out}`);
    });
  };

  const exportReport = async () => {
    const s = get().session;
    if (!s) return;
    const filters = [
      { name: 'HTML Audit Certificate (Printable PDF)', extensions: ['html'] },
      { name: 'CSV Spreadsheet', extensions: ['csv'] },
    ];
    await exportTo({ defaultPath: reportExportName(s.displayName), filters }, async (destPath) => {
      const out = await invoke('export_single_audit_report', {
        destPath,
        format: reportFormat(destPath),
        flavour: get().flavour,
      });
      doc.setNotice(`Exported compliance report to: ${out}`);
    });
  };

  /** The common form of a document edit started from a panel. */
  const runEdit: RunEdit = async (req) => {
    if (!get().session) return false;
    if (!(await doc.confirmDiscardDrafts(req.label, req.panelKey))) return false;
    return doc.run(
      {
        statusText: req.statusText,
        call: () => invokeEdit(req.command, req.args, get().flavour),
        done: (s) => {
          dispatch({ type: 'session', session: s });
          req.onSuccess?.(s);
        },
      },
      req.focus,
    );
  };

  const markUntaggedArtifact = (page: number | null) => {
    void runEdit({
      label: 'Mark Untagged Content as /Artifact',
      statusText:
        page !== null
          ? `Wrapping untagged content on page ${page} as /Artifact (0px diff)…`
          : 'Wrapping all stray untagged content as /Artifact (0px diff)…',
      command: 'mark_untagged_as_artifact',
      args: { page },
      onSuccess: (s) => {
        dispatch({ type: 'untagged-gone' });
        const raw = s.editSummary?.wrappedUntagged;
        const n = typeof raw === 'number' ? raw : 0;
        doc.setNotice(
          `Wrapped ${n} untagged operator run${n === 1 ? '' : 's'}${page !== null ? ` on page ${page}` : ''} as /Artifact (0px visual diff). Undo anytime.`,
        );
      },
    });
  };

  const openMetadata = () => {
    const a = documentView(get()).analysis;
    if (!get().session || !a) return;
    dispatch({ type: 'metadata-open', draft: metadataDraftFrom(a.inspection) });
  };

  return {
    recentFiles,
    clearRecentFiles: () => setRecentFiles(clearRecent(store)),
    openPath,
    openWithDialog,
    openSample,
    switchFlavour,
    runAutofix,
    undoRedo,
    exportPdf,
    exportReport,
    runEdit,
    markUntaggedArtifact,
    openMetadata,
  };
}

export type DocumentCommands = ReturnType<typeof useDocumentCommands>;
