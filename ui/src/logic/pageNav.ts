// Page issue map, displayed pages and the page jumps shared by every view of the document workspace.
import type { Analysis } from '../analysis';

export type PageIssueMap = Map<number, number>;

export function buildPageIssueMap(a: Analysis | null): PageIssueMap {
  const map: PageIssueMap = new Map();
  if (!a) return map;
  const P = a.inspection.pageCount;
  const add = (p: number, n: number) => {
    if (!(p >= 1 && p <= P && n > 0)) return;
    map.set(p, (map.get(p) ?? 0) + n);
  };
  for (const [k, c] of Object.entries(a.validation.pageIssueCounts)) {
    if (k.trim() === '') continue;
    const p = Number(k);
    if (Number.isFinite(p) && c > 0) add(p, c);
  }
  for (const f of a.inspection.figures) if (!f.hasAlt && f.page > 0) add(f.page, 1);
  for (const t of a.inspection.tables) {
    if (t.page <= 0) continue;
    const n = (t.isRegular ? 0 : 1) + (t.missingHeaderScopeCount || 0);
    if (n > 0) add(t.page, n);
  }
  for (const f of a.inspection.formFields) {
    if ((!f.hasTooltip || !f.isTaggedInForm) && f.page > 0) add(f.page, 1);
  }
  for (const n of a.inspection.readingOrder) {
    if (n.warnings.length > 0 && n.page > 0) add(n.page, n.warnings.length);
  }
  for (const p of a.inspection.scannedPages) {
    if (p >= 1 && p <= P && !map.has(p)) map.set(p, 1);
  }
  return map;
}

export function issuePages(map: PageIssueMap, pageCount: number): number[] {
  const out: number[] = [];
  for (let p = 1; p <= pageCount; p++) if ((map.get(p) ?? 0) > 0) out.push(p);
  return out;
}

export function allPages(pageCount: number): number[] {
  return Array.from({ length: Math.max(0, pageCount) }, (_, i) => i + 1);
}

export function displayedPages(issues: number[], pageCount: number, issuesOnly: boolean): number[] {
  return issuesOnly ? issues : allPages(pageCount);
}

export function canStep(displayed: number[], current: number, d: -1 | 1): boolean {
  if (displayed.length === 0) return false;
  const i = displayed.indexOf(current);
  if (i >= 0) return d < 0 ? i > 0 : i < displayed.length - 1;
  return d < 0 ? displayed[0] < current : displayed[displayed.length - 1] > current;
}

/** Target of a step, or null when the current page stays. */
export function stepTarget(displayed: number[], current: number, d: -1 | 1): number | null {
  if (displayed.length === 0) return null;
  const i = displayed.indexOf(current);
  if (i >= 0) {
    const t = displayed[Math.min(Math.max(i + d, 0), displayed.length - 1)];
    return t !== current ? t : null;
  }
  if (d > 0) return displayed.find((p) => p > current) ?? displayed[0];
  const below = displayed.filter((p) => p < current);
  return below.length > 0 ? below[below.length - 1] : displayed[displayed.length - 1];
}

export function clampPage(p: number, n: number): number {
  return Math.min(Math.max(p, 1), n);
}

/** First issue page above the current one, wrapping to the first; null without issue pages. */
export function nextIssuePage(issues: number[], current: number): number | null {
  if (issues.length === 0) return null;
  return issues.find((p) => p > current) ?? issues[0];
}

/** Page to move to when the issues-only filter is switched on; null when the current page stays. */
export function issuesOnlyTarget(issues: number[], current: number): number | null {
  if (issues.length === 0 || issues.includes(current)) return null;
  return issues.find((p) => p >= current) ?? issues[0];
}

/**
 * The page-jump field's text as a whole number, or null. Numbers too long to hold exactly still read as whole
 * numbers (capped), so the jump clamps them to the last page instead of ignoring them.
 */
export function parsePageText(text: string): number | null {
  if (!/^\d+$/.test(text)) return null;
  return Math.min(Number(text), Number.MAX_SAFE_INTEGER);
}
