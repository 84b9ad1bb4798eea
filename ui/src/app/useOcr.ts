// Text recognition and auto-tagging of the open document, with the options the Audit panel sets.
import { ocrClass, ocrNotice, ocrProgressText, OCR_LABEL, OCR_STATUS } from '../logic/frame';
import { languageFromHint } from '../logic/language';
import { cannotOpen } from '../logic/scrollRender';
import * as shell from '../shell';
import { invoke } from '../shell';
import type { OcrOptions } from './documentState';
import { tryListen, useListeners } from './events';
import { TOO_DAMAGED_TO_TAG } from './useDocumentCommands';
import type { DocumentSession } from './useDocumentSession';

export function useOcr(doc: DocumentSession) {
  const { get, dispatch } = doc;
  // The core reports each page as it goes; the busy strip shows it.
  useListeners(() => [
    tryListen(() => shell.listen('ocr-progress', (p) => dispatch({ type: 'status', text: ocrProgressText(p ?? {}) }))),
  ]);

  const runOcr = async () => {
    const a = doc.now().analysis;
    if (!get().session || !a) return;
    // Recognition renders the pages and the result is checked against them: a file PDFium cannot open can't be done.
    if (cannotOpen(get().openRender)) {
      doc.setError(TOO_DAMAGED_TO_TAG);
      return;
    }
    const cls = ocrClass(a.inspection);
    if (!(await doc.confirmDiscardDrafts(OCR_LABEL[cls]))) return;
    await doc.run({
      statusText: OCR_STATUS[cls],
      clearNotice: true,
      call: () => {
        const { flavour, ocr } = get();
        return invoke('run_offline_ocr_and_tag', {
          flavour,
          langHint: languageFromHint(ocr.langHint),
          layoutMode: ocr.layoutMode,
          rebuildAll: ocr.rebuildAll,
        });
      },
      done: (r) => {
        dispatch({ type: 'ocr-tagged', session: r.session, visualDiff: r.visualDiff ?? null });
        doc.setNotice(ocrNotice(r));
      },
    });
  };

  return {
    options: doc.state.ocr,
    setOptions: (options: Partial<OcrOptions>) => dispatch({ type: 'ocr-options', options }),
    runOcr,
  };
}

export type Ocr = ReturnType<typeof useOcr>;
