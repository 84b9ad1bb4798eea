// Moving through the document: the current page, the issues filter, the page-jump field and selecting a node.
import { useEffect, useRef, useState } from 'react';
import { clampPage, issuesOnlyTarget, nextIssuePage, parsePageText, stepTarget } from '../logic/pageNav';
import type { DocumentSession } from './useDocumentSession';

export function usePageNavigation(doc: DocumentSession) {
  const { get, dispatch } = doc;
  const [pageJumpText, setPageJumpText] = useState('1');
  const pageJumpRef = useRef<HTMLInputElement>(null);
  const currentPage = doc.state.currentPage;
  useEffect(() => setPageJumpText(String(currentPage)), [currentPage]);

  /** Makes `p` the current page and brings it into view. */
  const showPage = (p: number) => dispatch({ type: 'show-page', page: p });

  /** Any page of the document; leaves the issues filter when the page has no issue. */
  const jumpToPage = (p: number) => {
    const v = doc.now();
    if (v.pageCount <= 0 || !Number.isFinite(p)) return;
    const q = clampPage(Math.round(p), v.pageCount);
    if (get().issuesOnly && !v.issuePages.includes(q)) dispatch({ type: 'issues-only', on: false });
    showPage(q);
  };

  const stepPage = (d: -1 | 1) => {
    if (!get().session) return;
    const t = stepTarget(doc.now().displayedPages, get().currentPage, d);
    if (t !== null) showPage(t);
  };

  const setIssuesOnly = (on: boolean) => {
    dispatch({ type: 'issues-only', on });
    if (on) {
      const t = issuesOnlyTarget(doc.now().issuePages, get().currentPage);
      if (t !== null) showPage(t);
    }
  };

  const jumpNextIssuePage = () => {
    const t = nextIssuePage(doc.now().issuePages, get().currentPage);
    if (t !== null) showPage(t);
  };

  const selectNode = (id: string, page: number) => {
    dispatch({ type: 'select', nodeId: id });
    if (page > 0) jumpToPage(page);
  };

  const highlightUntagged = () => {
    dispatch({ type: 'overlay-mode', mode: 'untagged' });
    const first = doc.now().analysis?.inspection.untaggedItems[0];
    if (first && first.page > 0) {
      jumpToPage(first.page);
      dispatch({ type: 'select', nodeId: first.untaggedId });
    }
  };

  const commitPageJump = () => {
    const n = parsePageText(pageJumpText);
    if (n === null) {
      setPageJumpText(String(get().currentPage));
      return;
    }
    const count = doc.now().pageCount;
    if (count > 0) setPageJumpText(String(clampPage(n, count)));
    jumpToPage(n);
  };

  const focusPageJump = () => {
    if (get().workspaceMode !== 'single' || !get().session) return;
    pageJumpRef.current?.focus();
    pageJumpRef.current?.select();
  };

  return {
    pageJumpText,
    setPageJumpText,
    pageJumpRef,
    commitPageJump,
    focusPageJump,
    jumpToPage,
    stepPage,
    setIssuesOnly,
    jumpNextIssuePage,
    selectNode,
    highlightUntagged,
  };
}

export type PageNavigation = ReturnType<typeof usePageNavigation>;
