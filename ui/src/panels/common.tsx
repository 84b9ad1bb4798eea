// Small pieces shared by the inspector panels.
import { useEffect, useState, type KeyboardEvent, type ReactNode } from 'react';
import { SrOnly, SrSuffix } from '../components/SrOnly';
import type { SelectionProps } from './types';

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

/**
 * A short "p.N" label whose name also says what it jumps for: "Go to p.N (block 3)". The visible text stays part of
 * the name, so speech input finds the button by what it shows.
 */
export function PageLabel({ page, of }: { page: number; of: string }) {
  return (
    <>
      <SrOnly>Go to</SrOnly> p.{page}
      <SrSuffix>{of}</SrSuffix>
    </>
  );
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

/** Tells the frame whether an editor holds unsaved drafts, whenever that changes. */
export function useReportDirty(dirty: boolean, onDirtyChange: (dirty: boolean) => void): void {
  useEffect(() => {
    onDirtyChange(dirty);
  }, [dirty, onDirtyChange]);
}

/** The whole panel when its document has nothing for it to show. */
export function EmptyPanel({ children }: { children: ReactNode }) {
  return (
    <div className="pn-panel">
      <p className="pn-empty">{children}</p>
    </div>
  );
}

/**
 * The sticky bar at the foot of an editor with its Reset and Save buttons: a named group that the skip link "Skip
 * to panel actions" can focus even while its buttons are disabled.
 */
export function PanelFooter({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="pn-footer" role="group" aria-label={label} tabIndex={-1}>
      {children}
    </div>
  );
}

/** An editor's save: names what it saves and how many changes; nothing to save, or a busy frame, disables it. */
export function SaveChangesButton({
  what,
  count,
  busy,
  onSave,
}: {
  what: string;
  count: number;
  busy: boolean;
  onSave: () => void;
}) {
  return (
    <button type="button" className="btn primary" disabled={count === 0 || busy} onClick={onSave}>
      Save {what} Changes &amp; Re-Validate ({count})
    </button>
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

/** Two chips: every item, or only those that still need attention. */
export function OnlyFilter({
  label,
  allText,
  onlyText,
  only,
  onChange,
}: {
  label: string;
  allText: string;
  onlyText: string;
  only: boolean;
  onChange: (only: boolean) => void;
}) {
  return (
    <FilterChips
      label={label}
      options={[
        { key: 'all', text: allText },
        { key: 'only', text: onlyText },
      ]}
      value={only ? 'only' : 'all'}
      onChange={(k) => onChange(k === 'only')}
    />
  );
}

/** What a card does for the node it stands for: select it, or jump to its page first when it has one. */
export interface CardSelection {
  page: number;
  selected: boolean;
  select: () => void;
  jumpAndSelect: () => void;
}

export function cardSelection(p: SelectionProps, nodeId: string, nodePage: number): CardSelection {
  const page = pageOrFirst(nodePage);
  const select = () => p.onSelectNode(nodeId, page);
  return {
    page,
    selected: p.selectedNodeId === nodeId,
    select,
    jumpAndSelect: () => {
      if (nodePage > 0) p.onJumpPage(nodePage);
      select();
    },
  };
}

/** A focusable card for one node: a click selects it, Enter / Space jumps to its page and selects it. */
export function NodeCard({
  label,
  missing,
  selection: s,
  children,
}: {
  label: string;
  missing: boolean;
  selection: CardSelection;
  children: ReactNode;
}) {
  return (
    <article
      className={`pn-card${missing ? ' is-missing' : ''}${s.selected ? ' is-selected' : ''}`}
      tabIndex={0}
      aria-label={label}
      aria-current={s.selected ? 'true' : undefined}
      onClick={s.select}
      onKeyDown={onCardActivate(s.jumpAndSelect)}
    >
      {children}
    </article>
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
