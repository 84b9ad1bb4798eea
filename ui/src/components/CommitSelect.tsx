import { useRef, useState, type ReactNode } from 'react';

/** Keys that change a closed selector's value by themselves (besides typing a letter). */
const BROWSE_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown']);

/**
 * A selector whose choice only takes effect on an explicit action: picking an option from the open list, Enter,
 * or its Apply button. Keys that step through a closed selector only browse: the choice waits, with an Apply
 * button beside it, and Escape puts the current value back. A selector that edits the document or re-validates
 * on every arrow key changes the context while the user is still choosing.
 */
export function CommitSelect({
  label,
  value,
  options,
  disabled,
  className,
  onCommit,
}: {
  label: string;
  value: string;
  options: readonly (readonly [string, ReactNode])[];
  disabled?: boolean;
  className?: string;
  onCommit: (value: string) => void;
}) {
  // A choice made against another current value is forgotten when that value changes.
  const [pending, setPending] = useState<{ from: string; to: string } | null>(null);
  const waiting = pending && pending.from === value && pending.to !== value ? pending.to : null;
  // Set by a browsing key for the change event the same key causes; a pick from the open list has no such key.
  const browsing = useRef(false);
  const select = useRef<HTMLSelectElement>(null);

  const commit = (v: string) => {
    setPending(null);
    if (v !== value) onCommit(v);
  };

  return (
    <span className="commit-select">
      <select
        ref={select}
        aria-label={label}
        className={className}
        value={waiting ?? value}
        disabled={disabled}
        onKeyDown={(e) => {
          if (BROWSE_KEYS.has(e.key) || (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey)) {
            browsing.current = true;
            setTimeout(() => {
              browsing.current = false;
            }, 0);
          } else if (e.key === 'Enter' && waiting !== null) {
            e.preventDefault();
            commit(waiting);
          } else if (e.key === 'Escape' && waiting !== null) {
            e.preventDefault();
            e.stopPropagation();
            setPending(null);
          }
        }}
        onChange={(e) => {
          const v = e.target.value;
          if (browsing.current) {
            browsing.current = false;
            setPending({ from: value, to: v });
          } else {
            commit(v);
          }
        }}
      >
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
      {waiting !== null && (
        <button
          type="button"
          className="btn small primary"
          aria-label={`Apply ${label}`}
          disabled={disabled}
          onClick={() => {
            // The button goes with the choice: the selector keeps the keyboard for what follows.
            select.current?.focus();
            commit(waiting);
          }}
        >
          Apply
        </button>
      )}
    </span>
  );
}
