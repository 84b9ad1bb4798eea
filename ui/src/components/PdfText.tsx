import { clipText } from '../logic/pdfText';

/** Length past which a document text is cut unless the caller asks for another. */
export const PDF_TEXT_MAX = 80;

/**
 * A text from the document: isolated from the direction of what surrounds it, control characters visible, cut
 * to `max` characters with the whole text as tooltip. With `line` it stays on one line and ends in an ellipsis
 * where its box runs out of room; the tooltip then always holds the whole text.
 */
export function PdfText({
  text,
  max = PDF_TEXT_MAX,
  line = false,
  className,
}: {
  text: string;
  max?: number;
  line?: boolean;
  className?: string;
}) {
  const c = clipText(text, max);
  const cls = ['pdf-text', line ? 'one-line' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <bdi className={cls} title={c.cut || (line && c.full !== '') ? c.full : undefined}>
      {c.shown}
    </bdi>
  );
}
