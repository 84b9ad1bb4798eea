// Small pieces shared by the inspector panels.
import { useState, type KeyboardEvent, type ReactNode } from 'react';

/** "s" when the count calls for the plural. */
export function plural(n: number): string {
  return n > 1 ? 's' : '';
}

/** The first `n` characters of a text, never splitting a character that takes two UTF-16 units. */
export function firstChars(text: string, n: number): string {
  return Array.from(text).slice(0, n).join('');
}

/** A page number the overlays and jumps can use: 0 (no page) falls back to the first page. */
export function pageOrFirst(page: number): number {
  return page > 0 ? page : 1;
}

export function Code({ children }: { children: ReactNode }) {
  return <code className="pn-code">{children}</code>;
}

/** Enter / Space on a focused card, ignoring keys typed into the card's own controls. */
export function onCardActivate(handler: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      handler();
    }
  };
}

/** Stops a click inside a card's control from selecting the card. */
export function stop(e: { stopPropagation(): void }): void {
  e.stopPropagation();
}

const ICONS: Record<string, ReactNode> = {
  wrench: <path d="M14.7 6.3a4 4 0 0 0-5.4 5.4L3 18l3 3 6.3-6.3a4 4 0 0 0 5.4-5.4l-2.5 2.5-2.5-.5-.5-2.5z" />,
  sparkles: <path d="M12 3l1.8 4.7L18.5 9.5 13.8 11.3 12 16l-1.8-4.7L5.5 9.5l4.7-1.8zM19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z" />,
  scanText: <path d="M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2M7 8h8M7 12h10M7 16h6" />,
  eye: (
    <>
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
};

/** A decorative stroke icon. */
export function PanelIcon({ name }: { name: keyof typeof ICONS }) {
  return (
    <svg
      className="icon"
      width={14}
      height={14}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      focusable="false"
    >
      {ICONS[name]}
    </svg>
  );
}

/** A row of toggle chips of which one is active. */
export function FilterChips<K extends string>({
  label,
  options,
  value,
  onChange,
  children,
}: {
  label: string;
  options: readonly { key: K; text: string }[];
  value: K;
  onChange: (key: K) => void;
  children?: ReactNode;
}) {
  return (
    <div className="pn-chips" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.key}
          type="button"
          className={`pn-chip${value === o.key ? ' is-active' : ''}`}
          aria-pressed={value === o.key}
          onClick={() => onChange(o.key)}
        >
          {o.text}
        </button>
      ))}
      {children}
    </div>
  );
}

/** A labelled selector over (value, label) pairs. */
export function OptionSelect({
  label,
  options,
  value,
  disabled,
  onChange,
}: {
  label: string;
  options: readonly (readonly [string, string])[];
  value: string;
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <select aria-label={label} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

/**
 * State that belongs to one document snapshot: rebuilt from `init` as soon as the snapshot id changes, so no
 * draft outlives the snapshot it was made against.
 */
export function useSnapshotState<T>(snapshotId: string, init: () => T): [T, (fn: (v: T) => T) => void] {
  const [state, setState] = useState(() => ({ snapshotId, value: init() }));
  let current = state;
  if (state.snapshotId !== snapshotId) {
    current = { snapshotId, value: init() };
    setState(current);
  }
  const update = (fn: (v: T) => T) => setState((s) => ({ ...s, value: fn(s.value) }));
  return [current.value, update];
}

/** A button inside a selectable card: pressing it does not also select the card. */
export function CardButton({
  className = 'btn small',
  onPress,
  children,
}: {
  className?: string;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={className}
      onClick={(e) => {
        stop(e);
        onPress();
      }}
    >
      {children}
    </button>
  );
}
