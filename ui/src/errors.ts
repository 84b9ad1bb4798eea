// Errors from the core that the front end acts on, known by the code their message begins with. Decisions are
// made on the code; the message itself is what the user sees, unchanged.
export const ERROR_CODES = [
  /** A newer open started while this one ran; the newer document is the one shown. */
  { code: 'STALE_OPEN', prefix: 'STALE_OPEN:' },
  /** The document or snapshot changed while an operation ran; its output was discarded. */
  { code: 'STALE_SESSION', prefix: 'STALE_SESSION:' },
  /** PDFium cannot open the file at all: no page can be drawn, so no repair can be checked against the pages. */
  { code: 'PDFIUM_OPEN_FAILED', prefix: 'PDFium failed to open ' },
  /** A page render the user no longer waits for (scrolled away, another document) was dropped before it ran. */
  { code: 'RENDER_SUPERSEDED', prefix: 'RENDER_SUPERSEDED:' },
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number]['code'];

/** The code of an error message, or null for a message no caller acts on. */
export function classifyError(text: string): ErrorCode | null {
  return ERROR_CODES.find((e) => text.startsWith(e.prefix))?.code ?? null;
}
