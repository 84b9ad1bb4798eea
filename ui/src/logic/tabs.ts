// Inspector tab keys and the draft flags that four of them report.
export const TABS = [
  { key: 'audit', label: 'Audit' },
  { key: 'screen-reader', label: 'Screen Reader' },
  { key: 'reading-order', label: 'Reading Order' },
  { key: 'tables', label: 'Tables' },
  { key: 'alt-text', label: 'Alt-Text' },
  { key: 'forms', label: 'Forms' },
] as const;

export type TabKey = (typeof TABS)[number]['key'];

export const EDITOR_TABS: readonly TabKey[] = ['reading-order', 'tables', 'alt-text', 'forms'];

export const DRAFT_NAMES: Record<string, string> = {
  'reading-order': 'Reading Order',
  tables: 'Tables',
  'alt-text': 'Alt-Text',
  forms: 'Forms',
  metadata: 'Document Metadata',
};

/** Draft flags in the order their keys first entered the map. */
export type DraftFlags = ReadonlyMap<string, boolean>;

/** A new map only when the value changes, so React skips no-op updates. */
export function setDraftFlag(flags: DraftFlags, key: string, dirty: boolean): DraftFlags {
  if ((flags.get(key) ?? false) === dirty) return flags;
  const next = new Map(flags);
  next.set(key, dirty);
  return next;
}

export function anyDraft(flags: DraftFlags): boolean {
  for (const v of flags.values()) if (v) return true;
  return false;
}

/**
 * The question to ask before an action that creates a new snapshot, or null when nothing would be lost.
 */
export function draftsQuestion(
  flags: DraftFlags,
  metadataOpen: boolean,
  label: string,
  panelKey?: string,
): string | null {
  const names: string[] = [];
  for (const [k, v] of flags) if (v && k !== panelKey) names.push(DRAFT_NAMES[k] ?? k);
  if (metadataOpen && panelKey !== 'metadata') names.push('Document Metadata');
  if (names.length === 0) return null;
  const joined = names.join(', ');
  return panelKey
    ? `You have unsaved draft edits in ${joined}. Saving ${label} creates a new document snapshot and will clear unapplied drafts in other panels. Discard those drafts and continue?`
    : `You have unsaved draft edits in ${joined}. Running ${label} creates a new document snapshot and will clear unapplied drafts. Discard those drafts and continue?`;
}

export const DRAFTS_TITLE = 'Unsaved Drafts in Other Panel';
