// What the Audit panel derives from the analysis: the document class, the untagged counts, the filter counts
// and the editor buttons each issue card routes to.
import { EDITORS, type EditorName, type Inspection, type ValidationIssue } from '../../analysis';
import type { TabKey } from '../../logic/tabs';
import { admitsPdfVersion, declaredPartSwitch, profileOf, type ProfileSwitch, switchTo } from '../../profiles';
import type { Flavour } from '../../protocol';

export type IssueFilter = 'all' | 'tier1_auto' | 'tier2_visual' | 'source_required';
export const FILTERS: IssueFilter[] = ['all', 'tier1_auto', 'tier2_visual', 'source_required'];

export type DocClass = 'mixed' | 'untagged-digital' | 'hybrid' | 'scanned';

export interface DocFacts {
  /** Number of scanned pages. */
  scanned: number;
  needsOcr: boolean;
  docClass: DocClass;
  /** Untagged items in the whole document (the list may be a sample). */
  untaggedTotal: number;
  /** Untagged items listed for the current page. */
  untaggedOnPage: number;
}

export function docFacts(ins: Inspection, currentPage: number): DocFacts {
  const s = ins.scannedPages.length;
  const p = ins.pageCount;
  const mixed = ins.hasStructTree && s > 0 && s < p;
  const untaggedDigital = !ins.hasStructTree && s === 0;
  const hybrid = !ins.hasStructTree && s > 0 && s < p;
  const docClass: DocClass = mixed ? 'mixed' : untaggedDigital ? 'untagged-digital' : hybrid ? 'hybrid' : 'scanned';
  return {
    scanned: s,
    needsOcr: ins.isLikelyScanned || s > 0 || !ins.hasStructTree,
    docClass,
    untaggedTotal: ins.untaggedTotalCount,
    untaggedOnPage: ins.untaggedItems.filter((u) => u.page === currentPage).length,
  };
}

export function bannerText(docClass: DocClass, scannedPages: number[]): { heading: string; text: string } {
  const pages = scannedPages.join(', ');
  switch (docClass) {
    case 'mixed':
      return {
        heading: `Mixed Tagged + Scanned PDF (Scanned Pages: ${pages})`,
        text: 'By default, Ovra only OCRs the scanned page(s) and merges them into the existing tag tree — preserving Tables, Alt-Text, Forms, and Reading Order on already-tagged pages.',
      };
    case 'untagged-digital':
      return {
        heading: 'Untagged Digital PDF Detected (Word / PPT / LaTeX Vector Text)',
        text: 'This PDF already contains crisp vector text, fonts, and layout — no raster OCR needed! Run Native Vector Auto-Tag to wrap existing glyphs directly into <Document>, <H1–H3>, <L>/<LI>, <P>, <Link>, and <Form> tags with zero OCR typos and 0px visual diff.',
      };
    case 'hybrid':
      return {
        heading: `Hybrid Untagged PDF (Digital Pages + Scanned Pages: ${pages})`,
        text: 'Ovra will natively vector-tag your digital pages (zero OCR typos) and run 100% offline OS OCR only on the scanned page(s), merging both into a single PDF/UA structure tree.',
      };
    default:
      return {
        heading: `Scanned Image-Only PDF Detected (Pages: ${pages})`,
        text: 'These pages contain raster images with no selectable text layer. Screen readers cannot read scanned images until OCR generates a searchable Unicode text layer and document structure tree.',
      };
  }
}

export function ocrButtonLabel(docClass: DocClass, scanned: number, rebuildAll: boolean): string {
  if (docClass === 'mixed' && !rebuildAll) return `OCR Scanned Pages (${scanned})`;
  if (docClass === 'untagged-digital') return 'Run Native Vector Auto-Tag';
  if (docClass === 'hybrid') return `Vector Auto-Tag + OCR (${scanned}p)`;
  return 'Run Offline OCR & Auto-Tag';
}

export function filterCounts(issues: ValidationIssue[]): Record<IssueFilter, number> {
  const c: Record<IssueFilter, number> = { all: issues.length, tier1_auto: 0, tier2_visual: 0, source_required: 0 };
  for (const i of issues) {
    if (i.fixCategory === 'tier1_auto' || i.fixCategory === 'tier2_visual' || i.fixCategory === 'source_required') {
      c[i.fixCategory] += 1;
    }
  }
  return c;
}

export function passesFilter(issue: ValidationIssue, filter: IssueFilter): boolean {
  return filter === 'all' || issue.fixCategory === filter;
}

export type Route =
  | { kind: 'tab'; tab: TabKey; label: string }
  | { kind: 'metadata'; label: string }
  | { kind: 'untagged'; highlightLabel: string };

/** Each editor's button, or none when the open document has nothing that editor could change. */
const ROUTES: Record<EditorName, (ins: Inspection) => Route | null> = {
  tables: (ins) => (ins.tables.length > 0 ? { kind: 'tab', tab: 'tables', label: 'Open Tables Tab' } : null),
  'alt-text': () => ({ kind: 'tab', tab: 'alt-text', label: 'Open Alt-Text Drawer' }),
  forms: (ins) => (ins.formFields.length > 0 ? { kind: 'tab', tab: 'forms', label: 'Open Forms Tab' } : null),
  metadata: () => ({ kind: 'metadata', label: 'Edit Metadata' }),
  'reading-order': (ins) =>
    ins.readingOrder.length > 0 ? { kind: 'tab', tab: 'reading-order', label: 'Open Reading Order' } : null,
  untagged: (ins) =>
    ins.hasStructTree && ins.untaggedTotalCount > 0
      ? { kind: 'untagged', highlightLabel: `Highlight Untagged (${ins.untaggedItems.length})` }
      : null,
};

/** The editor buttons of one issue card, in display order: the editors the rule names that apply here. */
export function issueRoutes(issue: ValidationIssue, ins: Inspection): Route[] {
  const routes: Route[] = [];
  for (const editor of EDITORS) {
    const route = issue.editors.includes(editor) ? ROUTES[editor](ins) : null;
    if (route) routes.push(route);
  }
  return routes;
}

export const PAGE_CHIP_LIMIT = 10;
export const LOCATION_LIMIT = 6;

/** A switch to the validation profile of another PDF/UA part. */
/** The rules that a check against another part's profile answers: the identification's part and the header. */
const WRONG_PART_RULES = new Set(['ISO_14289_1:5-2', 'ISO_14289_2:5-2']);
const HEADER_RULE = 'ISO_14289_1:6.1-1';

/**
 * The profile switch an issue card offers: a PDF 2.0 file fails PDF/UA-1's header rule and belongs under PDF/UA-2;
 * a file declaring another part fails the identification rule of the active part.
 */
export function issueProfileSwitch(issue: ValidationIssue, ins: Inspection, flavour: Flavour): ProfileSwitch | null {
  const version = ins.pdfVersion.trim();
  if (issue.id === HEADER_RULE && flavour === 'ua1' && admitsPdfVersion(profileOf('ua2'), version)) {
    return switchTo('2', ins.pdfUaPart.trim() === '2' ? '2' : null, '1');
  }
  return WRONG_PART_RULES.has(issue.id) ? declaredPartSwitch(ins, flavour) : null;
}
