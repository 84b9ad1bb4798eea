// What the batch view derives from a folder report: row facts, counts, filters, sorting, labels and the texts of
// the progress card and status strip. Pure.
import { validationPassed } from '../analysis';
import type { BatchFileSummary, BatchProgress, BatchScanReport, Flavour } from '../protocol';
import { declaredPartSwitch, PROFILES, type ProfileSwitch } from '../profiles';

export type BatchFilter = 'all' | 'quick_win' | 'failing' | 'compliant' | 'scanned';
export type BatchSort = 'quick_wins' | 'hardest' | 'checks_desc' | 'name_asc';

/** A row passes as the document view's verdict does: compliant, from a validation that completed. */
export function effectivelyCompliant(r: BatchFileSummary): boolean {
  return (
    !r.error &&
    validationPassed({
      compliant: r.afterCompliant ?? r.compliant,
      // The row keeps one mark for both ways a validation can stop short.
      parserFailed: false,
      validationIncomplete: r.validationIncomplete,
    })
  );
}

export function currentChecks(r: BatchFileSummary): number {
  return r.afterFailedChecks ?? r.failedChecks;
}

export function ocrEligible(r: BatchFileSummary): boolean {
  return !r.error && !effectivelyCompliant(r) && (r.isLikelyScanned || !r.hasStructTree);
}

export function quickWin(r: BatchFileSummary): boolean {
  return !effectivelyCompliant(r) && r.triageTier === 'quick_win';
}

export interface BatchCounts {
  rows: number;
  /** OCR-eligible rows. */
  ocr: number;
  quickWins: number;
  needsFix: number;
  pass: number;
}

export function batchCounts(report: BatchScanReport): BatchCounts {
  const f = report.files;
  const pass = f.filter(effectivelyCompliant).length;
  return {
    rows: f.length,
    ocr: f.filter(ocrEligible).length,
    quickWins: f.filter(quickWin).length,
    needsFix: f.length - pass,
    pass,
  };
}

export function filterRows(rows: BatchFileSummary[], filter: BatchFilter): BatchFileSummary[] {
  switch (filter) {
    case 'compliant':
      return rows.filter(effectivelyCompliant);
    case 'failing':
      return rows.filter((r) => !effectivelyCompliant(r));
    case 'quick_win':
      return rows.filter(quickWin);
    case 'scanned':
      return rows.filter((r) => r.isLikelyScanned || !r.hasStructTree);
    default:
      return rows;
  }
}

const collator = new Intl.Collator();

/** A stable sort: rows that compare equal keep the report's order. */
export function sortRows(rows: BatchFileSummary[], sort: BatchSort): BatchFileSummary[] {
  const byName = (a: BatchFileSummary, b: BatchFileSummary) => collator.compare(a.relPath, b.relPath);
  const compare: Record<BatchSort, (a: BatchFileSummary, b: BatchFileSummary) => number> = {
    quick_wins: (a, b) => {
      const key = (r: BatchFileSummary) => (effectivelyCompliant(r) ? 999 : r.effortScore);
      return key(a) - key(b) || byName(a, b);
    },
    hardest: (a, b) => b.effortScore - a.effortScore || currentChecks(b) - currentChecks(a),
    checks_desc: (a, b) => currentChecks(b) - currentChecks(a) || b.effortScore - a.effortScore,
    name_asc: byName,
  };
  return [...rows].sort(compare[sort]);
}

export interface TierLook {
  label: string;
  badge: 'pass' | 'accent' | 'warn' | 'fail';
  /** The effort bar's colour; none for a tier the view does not know. */
  bar: string | null;
}

const TIERS: Record<string, TierLook> = {
  pass: { label: 'Machine Pass', badge: 'pass', bar: '#16a34a' },
  quick_win: { label: 'Quick Win', badge: 'accent', bar: '#0ea5e9' },
  needs_ocr: { label: 'Needs OCR', badge: 'warn', bar: '#d97706' },
  manual_review: { label: 'Manual Fix', badge: 'fail', bar: '#dc2626' },
  incomplete: { label: 'Incomplete', badge: 'warn', bar: '#64748b' },
  error: { label: 'Error', badge: 'warn', bar: '#64748b' },
};

export function tierLook(tier: string): TierLook {
  return Object.prototype.hasOwnProperty.call(TIERS, tier)
    ? TIERS[tier]
    : { label: 'Manual Fix', badge: 'fail', bar: null };
}

/** The effort bar's fill in percent. */
export function effortFill(r: BatchFileSummary): number {
  return effectivelyCompliant(r) ? r.effortScore : Math.max(r.effortScore, 8);
}

/** Whole percent, halves up. */
export function percentOf(part: number, whole: number): number {
  if (whole <= 0) return 0;
  return Math.floor((100 * part) / whole + 0.5);
}

export function progressPercent(p: BatchProgress): number {
  return Math.min(100, percentOf(p.current, p.total));
}

export function progressTitle(job: BatchProgress['job']): string {
  if (job === 'scan') return 'Scanning PDFs Offline';
  if (job === 'ocr') return 'Running Batch Offline OCR & Auto-Tag';
  return 'Running Batch Tier-1 Auto-Fix';
}

/** The status strip while a batch job reports progress. */
export function progressStatusText(p: BatchProgress): string {
  const verb = p.job === 'scan' ? 'Scanning' : p.job === 'ocr' ? 'Offline OCR' : 'Auto-Fixing';
  return `${verb} ${p.current}/${p.total}${p.fileName ? ` · ${p.fileName}` : ''}…`;
}

/** Seconds with one decimal. */
export function elapsedSeconds(ms: number): string {
  return (ms / 1000).toFixed(1);
}

export function checksCell(r: BatchFileSummary): { text: string; changed: boolean } {
  // A count from a check that did not complete is no count of what is left.
  const now = r.validationIncomplete ? '?' : String(currentChecks(r));
  if (r.afterFailedChecks !== null && (r.afterFailedChecks !== r.failedChecks || r.validationIncomplete)) {
    return { text: `${r.failedChecks} → ${now}`, changed: true };
  }
  return { text: now, changed: false };
}

export type FindingsCell = { kind: 'error' | 'incomplete' | 'fixed' | 'issues' | 'none'; text: string };

/** What the row found, in the file it describes: after a job, the copy. */
export function findingsCell(r: BatchFileSummary): FindingsCell {
  if (r.error) return { kind: 'error', text: r.error };
  const copy = r.describes === 'output';
  if (r.validationIncomplete) {
    const why = r.validationError ?? 'the validator stopped before a verdict';
    const what = copy ? 'Validation of the fixed copy' : 'Validation';
    return { kind: 'incomplete', text: `${what} did not complete: ${why}. Zero failures here are not a result.` };
  }
  const pass = effectivelyCompliant(r);
  if (pass && r.actionsApplied.length > 0) {
    return { kind: 'fixed', text: `Fixed: ${r.actionsApplied.slice(0, 3).join(' · ')} · Human review required` };
  }
  if (r.topIssues.length > 0 || !pass) {
    const issues = r.topIssues.slice(0, 2).join(' · ') || 'Failing checks not listed';
    return { kind: 'issues', text: copy ? `In the fixed copy: ${issues}` : issues };
  }
  return { kind: 'none', text: `0 automated errors${copy ? ' in the fixed copy' : ''} · Human review required` };
}

export const BATCH_OCR_LANGUAGES: [string, string][] = [
  ['auto', 'OCR: Auto Lang'],
  ['en-US', 'en-US'],
  ['zh-CN', 'zh-CN'],
  ['de-DE', 'de-DE'],
  ['fr-FR', 'fr-FR'],
  ['es-ES', 'es-ES'],
  ['ja-JP', 'ja-JP'],
];

export const BATCH_OCR_LAYOUTS: [string, string][] = [
  ['auto', 'Auto Columns'],
  ['single_column', 'Single Column'],
  ['multi_column', '2-Column'],
];

export const BATCH_SORTS: [BatchSort, string][] = [
  ['quick_wins', 'Effort: Quick Wins First'],
  ['hardest', 'Effort: Hardest First'],
  ['checks_desc', 'Failed Checks: High → Low'],
  ['name_asc', 'Filename: A → Z'],
];

/** The results region and its table, where the keyboard goes when a batch job is done. */
export const BATCH_RESULTS_ID = 'batch-results';
export const BATCH_TABLE_ID = 'batch-results-table';

/** What the results table holds, for a screen reader entering it. */
export function batchTableCaption(report: BatchScanReport, shown: number, sort: BatchSort): string {
  const order = BATCH_SORTS.find(([key]) => key === sort)?.[1] ?? '';
  const files = report.files.length === 1 ? 'file' : 'files';
  return `PDF files audited in ${report.folderPath}: ${shown} of ${report.files.length} ${files} shown, sorted by ${order}`;
}

export function batchReportTitle(report: BatchScanReport): string {
  return `Batch PDF/UA Compliance Audit (${report.totalFiles} PDFs)`;
}

function reportFlavour(report: BatchScanReport): Flavour | null {
  return PROFILES.find((p) => p.id === report.flavour)?.id ?? null;
}

/** The profile's name as the profile menu shows it; the text itself for one it does not know. */
export function flavourLabel(flavour: string): string {
  return PROFILES.find((p) => p.id === flavour)?.label ?? flavour.toUpperCase();
}

/**
 * The PDF/UA part a row's file declares, when its results are against another part's profile (as the document
 * view tells it). A file that could not be read declares nothing the row can trust.
 */
export function rowDeclaredPart(r: BatchFileSummary, report: BatchScanReport): ProfileSwitch | null {
  const flavour = reportFlavour(report);
  return r.error || !flavour ? null : declaredPartSwitch(r, flavour);
}

/** The profile the files that declare another part ask for, and how many do; the part most of them declare. */
export function declaredPartSummary(report: BatchScanReport): { to: ProfileSwitch; files: number } | null {
  const byTarget = new Map<Flavour, { to: ProfileSwitch; files: number }>();
  for (const r of report.files) {
    const to = rowDeclaredPart(r, report);
    if (!to) continue;
    const seen = byTarget.get(to.to);
    byTarget.set(to.to, { to, files: (seen?.files ?? 0) + 1 });
  }
  let best: { to: ProfileSwitch; files: number } | null = null;
  for (const s of byTarget.values()) if (!best || s.files > best.files) best = s;
  return best;
}

/** Results checked against another profile than the selected one: they are stale until the folder is scanned again. */
export function staleProfile(report: BatchScanReport, selected: Flavour): boolean {
  return report.flavour !== selected;
}
