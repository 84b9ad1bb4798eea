// The single-page view's image: one render per page and width, and only the newest request's reply is shown.
import { useEffect, useRef } from 'react';
import { classifyError } from '../errors';
import { docKey as docKeyOf } from '../logic/frame';
import { PagesInView } from '../logic/pagesInView';
import type { PageDisplayMode } from '../logic/prefs';
import { errorText, invoke, tellPagesInView } from '../shell';
import { previewKey } from './documentState';
import type { DocumentSession } from './useDocumentSession';

export function usePageRender(doc: DocumentSession, pageDisplayMode: PageDisplayMode, zoomWidth: number) {
  const { session, workspaceMode, currentPage } = doc.state;
  const docOpen = doc.view.docOpen;
  const { dispatch, get } = doc;
  const seqRef = useRef(0);
  const pending = useRef<{ key: string; page: number; width: number } | null>(null);
  // The page shown is the view: the core drops a render still waiting for a page the user has turned past.
  const view = useRef<PagesInView | null>(null);
  if (!view.current) view.current = new PagesInView('pages', tellPagesInView);
  useEffect(() => {
    const seq = ++seqRef.current;
    if (!session || !docOpen || workspaceMode !== 'single' || pageDisplayMode === 'scroll') {
      pending.current = null;
      return;
    }
    const key = docKeyOf(session);
    const page = currentPage;
    const width = zoomWidth;
    pending.current = { key, page, width };
    dispatch({ type: 'render-start', docKey: key, page });
    // A reply for another document, page or width than the newest request is dropped.
    const stale = () => seq !== seqRef.current || docKeyOf(get().session) !== key;
    const viewSeq = view.current?.show([page]);
    invoke('render_page', { page, width, viewSeq }).then(
      (reply) => {
        const pr = pending.current;
        if (stale() || !pr || pr.key !== key || pr.page !== page || pr.width !== width) return;
        dispatch({ type: 'rendered', page: { docKey: key, page, width, data: reply } });
      },
      (e) => {
        if (!stale() && classifyError(errorText(e)) !== 'RENDER_SUPERSEDED') {
          dispatch({ type: 'render-failed', text: errorText(e) });
        }
      },
    );
  }, [session, docOpen, workspaceMode, pageDisplayMode, currentPage, zoomWidth, dispatch, get]);

  // Page 1 of a document whose analysis still runs, drawn from the open's copy. A failure shows nothing here: the
  // open's reply says what went wrong, and the page is drawn again once the document is open.
  const staged = doc.state.opening?.staged ?? null;
  useEffect(() => {
    if (!staged || workspaceMode !== 'single') return;
    const width = zoomWidth;
    const viewSeq = view.current?.show([1]);
    invoke('render_page', { page: 1, width, viewSeq, openSeq: staged.openSeq }).then(
      (reply) =>
        dispatch({
          type: 'preview-rendered',
          openSeq: staged.openSeq,
          page: { docKey: previewKey(staged), page: 1, width, data: reply },
        }),
      () => undefined,
    );
  }, [staged, workspaceMode, zoomWidth, dispatch]);
}
