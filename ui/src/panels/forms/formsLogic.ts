// Widget drafts of the forms panel: tooltips shared per field group, Form-tag requests, and the update records.
import type { FormFieldInfo } from '../../analysis';

export interface WidgetDraft {
  fieldId: string;
  fieldGroupKey: string;
  page: number;
  annotIndex: number;
  tooltip: string;
  ensureFormTag: boolean;
}

export type WidgetDrafts = ReadonlyMap<string, WidgetDraft>;

export interface FormFieldUpdate {
  fieldId: string;
  page: number;
  annotIndex: number;
  tooltip: string | null;
  updateTooltip: boolean;
  ensureFormTag: boolean;
}

export function groupKey(f: FormFieldInfo): string {
  return f.fieldGroupKey || f.fieldId;
}

export function initialWidgetDrafts(fields: FormFieldInfo[], hasStructTree: boolean): Map<string, WidgetDraft> {
  return new Map(
    fields.map((f) => [
      f.fieldId,
      {
        fieldId: f.fieldId,
        fieldGroupKey: groupKey(f),
        page: f.page,
        annotIndex: f.annotIndex,
        tooltip: f.tooltip ?? '',
        ensureFormTag: hasStructTree,
      },
    ]),
  );
}

/** Typing in one widget writes the text into every widget of its field group. */
export function setGroupTooltip(drafts: WidgetDrafts, fieldId: string, tooltip: string): Map<string, WidgetDraft> {
  const next = new Map(drafts);
  const g = drafts.get(fieldId)?.fieldGroupKey;
  if (g === undefined) return next;
  for (const [id, d] of drafts) if (d.fieldGroupKey === g) next.set(id, { ...d, tooltip });
  return next;
}

export function tooltipChanged(f: FormFieldInfo, d: WidgetDraft): boolean {
  return d.tooltip.trim() !== (f.tooltip ?? '').trim();
}

/** One tooltip update per field group, on its first changed widget; Form tags for untagged widgets. */
export function buildFormUpdates(
  fields: FormFieldInfo[],
  drafts: WidgetDrafts,
  hasStructTree: boolean,
): FormFieldUpdate[] {
  const carried = new Set<string>();
  const out: FormFieldUpdate[] = [];
  for (const f of fields) {
    const d = drafts.get(f.fieldId);
    if (!d) continue;
    const g = d.fieldGroupKey;
    const needsTag = hasStructTree && d.ensureFormTag && !f.isTaggedInForm;
    const carries = tooltipChanged(f, d) && !carried.has(g);
    if (carries) carried.add(g);
    if (carries || needsTag) {
      out.push({
        fieldId: f.fieldId,
        page: f.page,
        annotIndex: f.annotIndex,
        tooltip: carries ? d.tooltip.trim() : null,
        updateTooltip: carries,
        ensureFormTag: needsTag,
      });
    }
  }
  return out;
}

/** Only tooltip edits count as unsaved work; a pending Form-tag request alone does not. */
export function formsDirty(fields: FormFieldInfo[], drafts: WidgetDrafts): boolean {
  return fields.some((f) => {
    const d = drafts.get(f.fieldId);
    return d !== undefined && tooltipChanged(f, d);
  });
}

export function needsFix(f: FormFieldInfo): boolean {
  return !f.hasTooltip || !f.isTaggedInForm;
}

function s(n: number): string {
  return n > 1 ? 's' : '';
}

export function formsStatusText(updates: FormFieldUpdate[]): string {
  const t = updates.filter((u) => u.updateTooltip).length;
  const g = updates.filter((u) => u.ensureFormTag).length;
  if (t > 0 && g > 0) return 'Updating Form /TU tooltips & <Form> OBJR structure…';
  if (g > 0) return 'Updating <Form> OBJR structure tags…';
  return 'Saving Form /TU tooltips…';
}

/** The notice after a save, from the counts the core reports (the requested counts when it reports none). */
export function formsNotice(updates: FormFieldUpdate[], editSummary: Record<string, unknown> | undefined): string {
  const t = updates.filter((u) => u.updateTooltip).length;
  const g = updates.filter((u) => u.ensureFormTag).length;
  const T = typeof editSummary?.tooltipApplied === 'number' ? editSummary.tooltipApplied : t;
  const G = typeof editSummary?.taggedApplied === 'number' ? editSummary.taggedApplied : g;
  if (T > 0 && G > 0) {
    return `Saved /TU tooltip for ${T} field${s(T)} and tagged ${G} widget${s(G)} with <Form> OBJR. Undo anytime.`;
  }
  if (T > 0) return `Saved /TU tooltip for ${T} form field${s(T)}. Undo anytime.`;
  if (G > 0) return `Tagged ${G} form widget${s(G)} with <Form> OBJR. Undo anytime.`;
  return 'No form field changes were applied.';
}
