import { clipText, splitFileName } from '../logic/pdfText';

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

/**
 * A file name on one line that, short of room, loses characters from its middle: its start and its extension stay
 * ("Syllabus_Fa…Sample.pdf"), the whole name is the tooltip. A screen reader hears the name once, as one word,
 * from a hidden copy: the two shown parts are laid out as separate boxes.
 */
export function PdfFileName({ name, max = PDF_TEXT_MAX }: { name: string; max?: number }) {
  const s = splitFileName(name, max);
  if (!s.tail) {
    return <PdfText text={name} max={max} line />;
  }
  return (
    <bdi className="pdf-text file-name" title={s.full}>
      <span className="sr-only">{s.head + s.tail}</span>
      <span className="file-name-head" aria-hidden="true">
        {s.head}
      </span>
      <span className="file-name-tail" aria-hidden="true">
        {s.tail}
      </span>
    </bdi>
  );
}
