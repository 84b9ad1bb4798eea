// The find bar: one controller for the life of the frame, searching the document in the core.
import { useEffect, useRef, useState } from 'react';
import { FindController, INITIAL_FIND, MAX_MATCHES, type FindState } from '../logic/find';
import { invoke } from '../shell';
import type { DocumentSession } from './useDocumentSession';

export function useFind(doc: DocumentSession, jumpToPage: (page: number) => void) {
  const [find, setFind] = useState<FindState>(INITIAL_FIND);
  const inputRef = useRef<HTMLInputElement>(null);
  const jump = useRef(jumpToPage);
  jump.current = jumpToPage;
  const [finder] = useState(
    () =>
      new FindController({
        search: (query) => invoke('search_document_text', { query, caseSensitive: false, maxMatches: MAX_MATCHES }),
        docKey: () => doc.now().docKey,
        hasDoc: () => !!doc.get().session,
        currentPage: () => doc.get().currentPage,
        jumpToPage: (p) => jump.current(p),
        setError: (t) => doc.setError(t),
        onChange: (s) => setFind(s),
      }),
  );
  const snapshotId = doc.state.session?.snapshotId ?? '';
  useEffect(() => {
    finder.refresh();
  }, [snapshotId, finder]);
  useEffect(() => () => finder.dispose(), [finder]);

  const openFind = () => {
    if (doc.get().workspaceMode !== 'single' || !doc.get().session) return;
    if (!finder.open()) return;
    requestAnimationFrame(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    });
  };

  return { find, finder, inputRef, openFind, toggleFind: () => (find.open ? finder.close() : openFind()) };
}

export type Find = ReturnType<typeof useFind>;
