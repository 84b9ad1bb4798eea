// Values derived from the document session. The page lists keep their identity while the analysis and the
// issues filter stay the same, so views that depend on them do not restart their effects on every render.
import { readAnalysis, type Analysis } from '../analysis';
import { docKey, hasUnexported } from '../logic/frame';
import {
  buildPageIssueMap,
  displayedPages as displayedPagesOf,
  issuePages as issuePagesOf,
  type PageIssueMap,
} from '../logic/pageNav';
import { anyDraft } from '../logic/tabs';
import type { DocumentState } from './documentState';

export interface PageLists {
  pageIssueMap: PageIssueMap;
  /** Pages with at least one issue. */
  issuePages: number[];
  /** The pages the rail and the views list: all, or the issue pages under the issues filter. */
  displayedPages: number[];
}

interface PageCache {
  pageIssueMap: PageIssueMap;
  issuePages: number[];
  displayed: Map<boolean, number[]>;
}

const cache = new WeakMap<Analysis, PageCache>();
const NO_DOCUMENT: PageCache = { pageIssueMap: buildPageIssueMap(null), issuePages: [], displayed: new Map() };

function entryFor(analysis: Analysis | null): PageCache {
  if (!analysis) return NO_DOCUMENT;
  let c = cache.get(analysis);
  if (!c) {
    const pageIssueMap = buildPageIssueMap(analysis);
    c = { pageIssueMap, issuePages: issuePagesOf(pageIssueMap, analysis.inspection.pageCount), displayed: new Map() };
    cache.set(analysis, c);
  }
  return c;
}

export function pageLists(analysis: Analysis | null, issuesOnly: boolean): PageLists {
  const c = entryFor(analysis);
  let displayedPages = c.displayed.get(issuesOnly);
  if (!displayedPages) {
    displayedPages = displayedPagesOf(c.issuePages, analysis?.inspection.pageCount ?? 0, issuesOnly);
    c.displayed.set(issuesOnly, displayedPages);
  }
  return { pageIssueMap: c.pageIssueMap, issuePages: c.issuePages, displayedPages };
}

export interface DocumentView extends PageLists {
  analysis: Analysis | null;
  /** A session whose analysis reads: the workspace shows. */
  docOpen: boolean;
  docKey: string;
  pageCount: number;
  hasUnexported: boolean;
  /** Unapplied drafts in a panel or an open metadata editor. */
  hasDrafts: boolean;
  /** Something would be lost by closing or replacing the document. */
  dirty: boolean;
}

export function documentView(s: DocumentState): DocumentView {
  const analysis = s.session ? readAnalysis(s.session.analysis) : null;
  const unexported = hasUnexported(s.session, s.exportedSnapshotId);
  const hasDrafts = anyDraft(s.draftFlags) || s.meta.open;
  return {
    analysis,
    docOpen: !!(s.session && analysis),
    docKey: docKey(s.session),
    pageCount: analysis?.inspection.pageCount ?? 0,
    hasUnexported: unexported,
    hasDrafts,
    dirty: unexported || hasDrafts,
    ...pageLists(analysis, s.issuesOnly),
  };
}
