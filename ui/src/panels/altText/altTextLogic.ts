// Figure drafts of the alt-text drawer and what counts as a change.
import type { FigureInfo } from '../../analysis';

export interface FigureDraft {
  figureId: string;
  altText: string;
  markAsArtifact: boolean;
}

export type FigureDrafts = ReadonlyMap<string, FigureDraft>;

export function initialDrafts(figures: FigureInfo[]): Map<string, FigureDraft> {
  return new Map(
    figures.map((f) => [f.figureId, { figureId: f.figureId, altText: f.altText ?? '', markAsArtifact: false }]),
  );
}

export function isChanged(f: FigureInfo, d: FigureDraft | undefined): boolean {
  if (!d) return false;
  return d.markAsArtifact || d.altText.trim() !== (f.altText ?? '').trim();
}

/** The drafts to send, in figure order; the text goes as typed. */
export function figureChanges(figures: FigureInfo[], drafts: FigureDrafts): FigureDraft[] {
  const out: FigureDraft[] = [];
  for (const f of figures) {
    const d = drafts.get(f.figureId);
    if (d && isChanged(f, d)) out.push({ figureId: d.figureId, altText: d.altText, markAsArtifact: d.markAsArtifact });
  }
  return out;
}

export function isMissing(f: FigureInfo, d: FigureDraft | undefined): boolean {
  const text = d ? d.altText : (f.altText ?? '');
  return !f.hasAlt && text.trim() === '' && !(d?.markAsArtifact ?? false);
}

export type FigureStatus = 'missing' | 'artifact' | 'ready';

export function figureStatus(f: FigureInfo, d: FigureDraft | undefined): FigureStatus {
  if (isMissing(f, d)) return 'missing';
  if (d?.markAsArtifact) return 'artifact';
  return 'ready';
}

/** A crop can be asked for only with a whole region on a real page. */
export function canCrop(f: FigureInfo): boolean {
  return f.page > 0 && Array.isArray(f.normBox) && f.normBox.length === 4;
}
