// Structure boxes drawn over the pages, derived from the analysis, the overlay mode, the active tab and the
// selection.
import type { Analysis, NormBox } from '../analysis';
import { clipText, visibleText } from './pdfText';
import type { TabKey } from './tabs';

export type OverlayMode = 'off' | 'zones' | 'tables-figures' | 'untagged';
export type OverlayKind =
  'zone' | 'table' | 'figure' | 'figure-missing' | 'untagged' | 'form' | 'form-missing' | 'selected';

export interface Overlay {
  id: string;
  label: string;
  badge?: string;
  kind: OverlayKind;
  normBox: NormBox;
  tab?: TabKey;
}

export type OverlaysByPage = Map<number, Overlay[]>;

/** An untagged item's text in a label: its first 28 characters, made visible. */
function preview28(s: string): string {
  return clipText(s, 28).shown;
}

export function buildOverlaysByPage(
  a: Analysis | null,
  mode: OverlayMode,
  activeTab: TabKey,
  selectedNodeId: string | null,
): OverlaysByPage {
  const out: OverlaysByPage = new Map();
  if (!a) return out;
  const added = new Set<string>();
  const add = (page: number, box: NormBox | null, o: Omit<Overlay, 'normBox'>) => {
    if (!(page > 0) || !box) return;
    const listForPage = out.get(page) ?? [];
    listForPage.push({ ...o, normBox: box });
    out.set(page, listForPage);
    added.add(o.id);
  };
  const ins = a.inspection;
  if (mode === 'zones') {
    ins.readingOrder.forEach((n, i) =>
      add(n.page, n.normBox, {
        id: n.nodeId,
        label: n.mappedTag,
        badge: String(i + 1),
        kind: 'zone',
        tab: 'reading-order',
      }),
    );
  } else if (mode === 'tables-figures') {
    ins.tables.forEach((t, i) =>
      add(t.page, t.normBox, {
        id: t.tableId,
        label: `Table #${i + 1} (${t.rowCount}×${t.colCount})`,
        kind: 'table',
        tab: 'tables',
      }),
    );
    ins.figures.forEach((f, i) =>
      add(f.page, f.normBox, {
        id: f.figureId,
        label: f.hasAlt ? `Figure #${i + 1}` : `Figure #${i + 1} · Missing Alt`,
        kind: f.hasAlt ? 'figure' : 'figure-missing',
        tab: 'alt-text',
      }),
    );
  } else if (mode === 'untagged') {
    ins.untaggedItems.forEach((u, i) =>
      add(u.page, u.normBox, {
        id: u.untaggedId,
        label:
          u.kind === 'text'
            ? `Untagged Text: ${preview28(u.preview)}`
            : u.kind === 'image'
              ? visibleText(u.preview)
              : 'Untagged Vector Path',
        badge: `U${i + 1}`,
        kind: 'untagged',
        tab: 'audit',
      }),
    );
  }
  if (activeTab === 'forms' || mode === 'tables-figures') {
    ins.formFields.forEach((f, i) => {
      if (added.has(f.fieldId)) return;
      const missing = !f.hasTooltip || !f.isTaggedInForm;
      add(f.page, f.normBox, {
        id: f.fieldId,
        label: missing ? `Field #${i + 1} · Needs Fix` : `Field #${i + 1} (${f.fieldType})`,
        kind: missing ? 'form-missing' : 'form',
        tab: 'forms',
      });
    });
  }
  if (selectedNodeId && !added.has(selectedNodeId)) {
    const id = selectedNodeId;
    const sr = ins.screenReaderItems.find((x) => x.nodeId === id && x.normBox);
    const fig = ins.figures.find((x) => x.figureId === id && x.normBox);
    const tab = ins.tables.find((x) => x.tableId === id && x.normBox);
    const ff = ins.formFields.find((x) => x.fieldId === id && x.normBox);
    const un = ins.untaggedItems.find((x) => x.untaggedId === id && x.normBox);
    if (sr) add(sr.page, sr.normBox, { id, label: `${sr.mappedTag} · ${sr.roleLabel}`, kind: 'selected' });
    else if (fig) add(fig.page, fig.normBox, { id, label: 'Figure', kind: 'selected' });
    else if (tab) add(tab.page, tab.normBox, { id, label: 'Table', kind: 'selected' });
    else if (ff) add(ff.page, ff.normBox, { id, label: `Form Field (${ff.fieldType})`, kind: 'selected' });
    else if (un) add(un.page, un.normBox, { id, label: `Untagged · ${preview28(un.preview)}`, kind: 'untagged' });
  }
  return out;
}

/** The mode to show: with nothing untagged left to draw, "untagged" falls back to the zones. */
export function shownOverlayMode(mode: OverlayMode, untaggedCount: number): OverlayMode {
  return mode === 'untagged' && untaggedCount === 0 ? 'zones' : mode;
}

export function overlayTooltip(o: Overlay): string {
  return o.badge ? `#${o.badge} ${o.label}` : o.label;
}
