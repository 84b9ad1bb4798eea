// Texts and derived values of the application frame that do not depend on React.
import { readAnalysis, validationPassed, type Analysis, type Inspection } from '../analysis';
import type { AutofixResult, OcrTagResponse, OcrWay, Session, VisualDiffReport } from '../protocol';

/** The veraPDF release the engine bundles; every text that names the validator names this one. */
export const VERAPDF_VERSION = '1.30.2';

export function shortcutPrefix(platform: string | undefined, userAgent: string): string {
  const source = platform && platform.length > 0 ? platform : userAgent;
  return /mac|iphone|ipad/i.test(source) ? '⌘' : 'Ctrl+';
}

export function docKey(s: Session | null): string {
  return s ? `${s.originalPath}::${s.snapshotId}` : '';
}

export function hasUnexported(s: Session | null, exportedSnapshotId: string | null): boolean {
  return !!s && s.snapshotId !== '' && s.snapshotId !== exportedSnapshotId;
}

export function windowTitle(mode: 'single' | 'batch', s: Session | null, dirty: boolean): string {
  if (mode === 'batch') return 'Batch Folder Audit — Ovra';
  if (s) return `${dirty ? '• ' : ''}${s.displayName} — Ovra`;
  return 'Ovra';
}

export function statusBarText(busy: boolean, statusText: string, a: Analysis | null): string {
  if (busy) return statusText || 'Working…';
  if (a) {
    const i = a.inspection;
    return `PDF ${i.pdfVersion} · ${i.pageCount}p · ${Math.round(i.fileSizeBytes / 1024)} KB`;
  }
  return 'Offline Engine Ready';
}

export function validationHeadline(a: Analysis): string {
  const v = a.validation;
  if (v.parserFailed) return 'Validation Did Not Complete · veraPDF Could Not Parse This File';
  if (v.validationIncomplete)
    return `Validation Did Not Complete · ${v.failedRules} Failing Rules Found Before It Stopped`;
  return validationPassed(v)
    ? `0 Machine-Checkable Errors · ${v.profileName} (Human review required)`
    : `${v.failedRules} Failing Rules · ${v.failedChecks} Checks`;
}

export function visualDiffPill(d: VisualDiffReport): string {
  return d.zeroPixelDiff
    ? `0px Visual Diff (${d.pagesCompared}p @ 150 DPI)`
    : `${d.totalChangedPixels}px changed (RMSE ${d.maxPageRmse})`;
}

export function autofixPill(a: AutofixResult): string {
  return `Auto-Fix ${a.beforeFailedChecks} → ${a.afterFailedChecks}`;
}

function exportBase(displayName: string): string {
  return displayName.replace(/\.pdf$/i, '');
}

export function pdfExportName(displayName: string): string {
  return `${exportBase(displayName)}_PDFUA_Fixed.pdf`;
}

export function reportExportName(displayName: string): string {
  return `${exportBase(displayName)}_Compliance_Audit.html`;
}

export function reportFormat(path: string): 'csv' | 'html' {
  return path.toLowerCase().endsWith('.csv') ? 'csv' : 'html';
}

export function firstPdfPath(paths: string[]): string | null {
  return paths.find((p) => p.toLowerCase().endsWith('.pdf')) ?? null;
}

/** The way the core's plan takes with the current "Rebuild all pages" setting. */
export function ocrWay(s: Session, rebuildAll: boolean): OcrWay {
  return rebuildAll ? s.ocrWay.rebuildAll : s.ocrWay.keepTags;
}

// A skip is the core's to explain when asked; until then the action is named as the OCR it was asked for.
export const OCR_LABEL: Record<OcrWay, string> = {
  vector: 'Native Vector Auto-Tag',
  hybrid: 'Hybrid Vector Auto-Tag + Offline OCR',
  ocr: 'Offline OCR & Auto-Tag',
  skip: 'Offline OCR & Auto-Tag',
};

export const OCR_STATUS: Record<OcrWay, string> = {
  vector: 'Running Native Vector Auto-Tag (direct glyph tagging, 0 OCR, 0px diff)…',
  hybrid: 'Running Hybrid Vector Auto-Tag + Selective Offline OS OCR (0px diff)…',
  ocr: 'Running 100% Offline OS OCR & building tagged PDF/UA text layer (0px diff)…',
  skip: 'Running 100% Offline OS OCR & building tagged PDF/UA text layer (0px diff)…',
};

export function ocrProgressText(p: { currentPage?: unknown; totalPages?: unknown; phase?: unknown }): string {
  if (p.phase === 'ocr') return `Running Offline OS OCR — Page ${p.currentPage} / ${p.totalPages}…`;
  if (p.phase === 'tagging') return 'Embedding searchable Unicode layer & building PDF/UA StructTreeRoot…';
  return 'Verifying 150 DPI 0-pixel visual diff…';
}

/** How a run's language and layout are named, in the notice as in the batch row's note (contracts/ocr-words.json). */
export function languageWords(language: string | undefined): string {
  // Without a language the text told surely, none was set: the audit then asks the user for it.
  return language || 'no language set';
}

export function layoutWords(layout: string | undefined): string {
  return layout === 'multi_column' ? '2-column' : 'single-column';
}

export function ocrNotice(r: OcrTagResponse): string {
  const layout = layoutWords(r.detectedLayout);
  const tag = r.ocrTag && typeof r.ocrTag === 'object' ? r.ocrTag : {};
  // Vector tagging tags every page with the document's own fonts and its reply names neither; the
  // notice then counts the pages of the new analysis rather than print "undefined".
  const pagesTagged =
    typeof tag.pagesTagged === 'number'
      ? String(tag.pagesTagged)
      : String(readAnalysis(r.session?.analysis)?.inspection.pageCount ?? 0);
  const fontUsed = typeof tag.fontUsed === 'string' && tag.fontUsed !== '' ? tag.fontUsed : "the document's own fonts";
  const diff = r.visualDiff
    ? r.visualDiff.zeroPixelDiff
      ? '0px visual diff'
      : `${r.visualDiff.totalChangedPixels}px diff`
    : '0px visual diff';
  const language = languageWords(r.detectedLanguage);
  return `${r.ocrEngine}: Built ${r.totalLines} semantic block(s) (${language}, ${layout}), tagged ${pagesTagged} page(s) via ${fontUsed} — ${diff}.`;
}

/**
 * The engine declares the PDF/UA part of the profile the command names; the options give only the document's own
 * language (the engine checks it). Without one the engine takes it from the text when that is sure, and otherwise
 * leaves it for the metadata editor: a guessed language is worse than none.
 */
export function autofixOptions(i: Inspection): { language?: string } {
  return i.language ? { language: i.language } : {};
}

export const REPLACE_DOC_TITLE = 'Unsaved Changes';
export function replaceDocQuestion(hasDrafts: boolean): string {
  return hasDrafts
    ? 'You have unsaved draft edits or unexported remediation changes in the current document. Discard them and open another PDF?'
    : 'You have unexported remediation changes in the current document. Open another PDF and discard unexported edits?';
}
export function installQuestion(hasDrafts: boolean): string {
  return hasDrafts
    ? 'You have unsaved draft edits or unexported remediation changes in the current document. Installing the update will restart Ovra and discard them. Continue anyway?'
    : 'You have unexported PDF/UA remediation changes in the current document. Installing the update will restart Ovra and discard unexported edits. Continue anyway?';
}
export const CLOSE_TITLE = 'Unexported Remediation Changes';
export const CLOSE_QUESTION =
  'You have unexported PDF/UA remediation changes. Close Ovra without exporting your fixed PDF?';
