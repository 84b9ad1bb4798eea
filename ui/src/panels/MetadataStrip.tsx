// The document's identification chips and the editor for title, language and DisplayDocTitle.
import { useRef, useState, type FormEvent } from 'react';
import { PdfText } from '../components/PdfText';
import { visibleText } from '../logic/pdfText';
import { metadataArgs, metadataChips, metadataDraftFrom } from './metadata/metadataLogic';
import type { MetadataDraft, MetadataStripProps } from './types';

export function MetadataStrip(p: MetadataStripProps) {
  // Fields are kept here only when the frame does not hold them; they restart from the analysis on each open.
  const [local, setLocal] = useState<MetadataDraft>(() => metadataDraftFrom(p.inspection));
  const [wasOpen, setWasOpen] = useState(p.open);
  if (wasOpen !== p.open) {
    setWasOpen(p.open);
    if (p.open) setLocal(metadataDraftFrom(p.inspection));
  }
  const draft = p.draft ?? local;
  const toggle = useRef<HTMLButtonElement>(null);
  const change = (patch: Partial<MetadataDraft>) => {
    const next = { ...draft, ...patch };
    if (p.onDraftChange) p.onDraftChange(next);
    else setLocal(next);
  };

  const save = (e?: FormEvent) => {
    e?.preventDefault();
    if (p.busy) return;
    void p.runEdit({
      label: 'Document Metadata changes',
      panelKey: 'metadata',
      statusText: 'Updating PDF Title, XMP dc:title & Catalog /Lang…',
      command: 'update_metadata',
      args: metadataArgs(draft),
      onSuccess: () => {
        p.onClose();
        p.setNotice?.('Updated document Title & Language metadata.');
      },
      // The editor closes on success: its button takes the keyboard, as after Escape.
      focus: { fallback: () => toggle.current },
    });
  };

  return (
    <div className="meta-wrap">
      <div className="meta-strip" role="group" aria-label="Document metadata">
        {metadataChips(p.inspection).map((c) => (
          <span
            key={c.label}
            className={`chip ${c.tone}${c.documentText ? ' doc-value' : ''}`}
            title={c.documentText ? `${c.label}: ${visibleText(c.value)}` : undefined}
          >
            {c.label}: {c.documentText ? <PdfText text={c.value} max={c.documentText.max} /> : c.value}
          </span>
        ))}
        <span className="grow" />
        <button
          ref={toggle}
          type="button"
          className="btn small"
          disabled={p.busy}
          aria-expanded={p.open}
          aria-controls={p.open ? 'meta-editor' : undefined}
          onClick={p.open ? p.onClose : p.onOpen}
        >
          {p.open ? 'Cancel' : 'Edit Metadata'}
        </button>
      </div>
      {p.open && (
        <form
          id="meta-editor"
          className="meta-editor"
          aria-label="Edit document metadata"
          onSubmit={save}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.preventDefault();
            e.stopPropagation();
            p.onClose();
            toggle.current?.focus();
          }}
        >
          <label>
            Title
            <input
              type="text"
              value={draft.title}
              placeholder="Document title (dc:title)"
              onChange={(e) => change({ title: e.target.value })}
            />
          </label>
          <label>
            Lang (BCP 47)
            <input
              type="text"
              className="mono narrow"
              value={draft.language}
              placeholder="en-US"
              onChange={(e) => change({ language: e.target.value })}
            />
          </label>
          <label className="pn-check">
            <input
              type="checkbox"
              checked={draft.displayDocTitle}
              onChange={(e) => change({ displayDocTitle: e.target.checked })}
            />
            DisplayDocTitle
          </label>
          <button type="submit" className="btn small primary" disabled={p.busy}>
            Save
          </button>
        </form>
      )}
    </div>
  );
}
