import type { RefObject } from 'react';
import type { FindState } from '../logic/find';
import { findStatus } from '../logic/find';
import { visibleText } from '../logic/pdfText';
import { Icon, IconButton } from './Icons';

export function FindBar({
  state,
  inputRef,
  onType,
  onStep,
  onClose,
  onActivate,
}: {
  state: FindState;
  inputRef: RefObject<HTMLInputElement | null>;
  onType: (t: string) => void;
  onStep: (d: -1 | 1) => void;
  onClose: () => void;
  onActivate: () => void;
}) {
  const q = state.query.trim();
  const r = state.result && state.result.query === q ? state.result : null;
  const noMatch = q === '' || !r || r.matches.length === 0;
  const match = r && r.matches.length > 0 ? r.matches[state.matchIndex] : undefined;
  return (
    <div className="find-bar" role="search" aria-label="Find text in PDF">
      <label className="search-field grow">
        <Icon name="search" size={12} />
        <input
          ref={inputRef}
          type="text"
          aria-label="Find text"
          placeholder="Find text across all pages… (Enter = next, Shift+Enter = prev)"
          value={state.query}
          onChange={(e) => onType(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              onStep(e.shiftKey ? -1 : 1);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              onClose();
            }
          }}
        />
      </label>
      <span className="find-status mono" aria-live="polite">
        {findStatus(state)}
      </span>
      <IconButton
        icon="up"
        label="Previous match"
        title="Previous match (Shift+Enter)"
        disabled={noMatch}
        onClick={() => onStep(-1)}
      />
      <IconButton
        icon="down"
        label="Next match"
        title="Next match (Enter)"
        disabled={noMatch}
        onClick={() => onStep(1)}
      />
      <IconButton icon="close" label="Close search bar" title="Close (Esc)" onClick={onClose} />
      {match && (
        <button
          type="button"
          className="snippet"
          title={`Jump to page ${match.page}: ${visibleText(match.snippetBefore + match.matchText + match.snippetAfter)}`}
          onClick={onActivate}
        >
          <span className="mono muted">p.{match.page}</span>{' '}
          <bdi className="pdf-text">
            {visibleText(match.snippetBefore)}
            <mark>{visibleText(match.matchText)}</mark>
            {visibleText(match.snippetAfter)}
          </bdi>
        </button>
      )}
    </div>
  );
}
