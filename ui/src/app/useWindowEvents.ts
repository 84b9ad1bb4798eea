// What the window itself asks of the page: whether it may close, and files dragged onto it.
import { useState } from 'react';
import { CLOSE_QUESTION, CLOSE_TITLE, firstPdfPath } from '../logic/frame';
import type { DragDropPayload } from '../protocol';
import * as shell from '../shell';
import { tryListen, useLatest, useListeners } from './events';
import type { DocumentSession } from './useDocumentSession';

export function useWindowEvents(doc: DocumentSession, openPath: (path: string) => Promise<void>) {
  const [dragActive, setDragActive] = useState(false);

  /** Closing asks only when there is something to lose; a question the host cannot show lets it close. */
  const onCloseRequested = async () => {
    if (!doc.now().dirty) {
      await shell.closeWindow().catch(() => undefined);
      return;
    }
    let ok: boolean;
    try {
      ok = await shell.message({ title: CLOSE_TITLE, message: CLOSE_QUESTION, kind: 'warning', buttons: 'ok_cancel' });
    } catch {
      ok = true;
    }
    if (ok) await shell.closeWindow().catch(() => undefined);
  };

  const onDrag = (p: DragDropPayload) => {
    const busy = doc.get().busy;
    if (p.type === 'enter' || p.type === 'over') {
      if (!busy) setDragActive(true);
    } else if (p.type === 'leave') {
      setDragActive(false);
    } else if (p.type === 'drop') {
      setDragActive(false);
      if (busy) {
        doc.setError('Please wait for the current remediation or OCR task to finish before dropping another PDF.');
        return;
      }
      const pdf = firstPdfPath(p.paths);
      if (pdf) void openPath(pdf);
      else if (p.paths.length > 0) doc.setError('Please drop a .pdf file to inspect.');
    }
  };

  const latest = useLatest({ onCloseRequested, onDrag });
  useListeners(() => [
    tryListen(() => shell.onCloseRequested(() => void latest.current.onCloseRequested())),
    tryListen(() => shell.onDragDrop((p) => latest.current.onDrag(p))),
  ]);

  return { dragActive };
}
