// Folder reports for the batch view's tests.
import type { BatchFileSummary, BatchScanReport } from '../protocol';

export function batchRow(relPath: string, over: Partial<BatchFileSummary> = {}): BatchFileSummary {
  return {
    filePath: `/audit/${relPath}`,
    relPath,
    fileName: relPath.split('/').pop() ?? relPath,
    pageCount: 2,
    title: '',
    language: 'en-US',
    pdfUaPart: '',
    isLikelyScanned: false,
    hasStructTree: true,
    compliant: false,
    profileName: 'PDF/UA-1',
    failedRules: 1,
    failedChecks: 5,
    autoFixableChecks: 5,
    manualChecks: 0,
    triageTier: 'quick_win',
    effortScore: 15,
    topIssues: [],
    error: null,
    fixedOutputPath: null,
    afterCompliant: null,
    afterFailedRules: null,
    afterFailedChecks: null,
    actionsApplied: [],
    ocrLinesAdded: null,
    visualDiffZero: null,
    visualDiffChangedPixels: null,
    validationIncomplete: false,
    validationError: null,
    describes: 'input',
    ...over,
  };
}

export function batchReport(files: BatchFileSummary[], over: Partial<BatchScanReport> = {}): BatchScanReport {
  const ok = files.filter((f) => !f.error && f.compliant).length;
  const errors = files.filter((f) => f.error).length;
  return {
    folderPath: '/audit',
    flavour: 'ua1',
    totalFiles: files.length,
    compliantFiles: ok,
    failingFiles: files.length - ok - errors,
    errorFiles: errors,
    scannedFiles: files.filter((f) => !f.error && (f.isLikelyScanned || !f.hasStructTree)).length,
    totalFailedChecks: files.reduce((n, f) => n + (f.error ? 0 : f.failedChecks), 0),
    totalAutoFixableChecks: files.reduce((n, f) => n + f.autoFixableChecks, 0),
    elapsedMs: 12345,
    cancelled: false,
    files,
    ...over,
  };
}
