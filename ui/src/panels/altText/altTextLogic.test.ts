import { describe, expect, it } from 'vitest';
import type { FigureInfo } from '../../analysis';
import { canCrop, figureChanges, figureStatus, initialDrafts, isChanged, type FigureDraft } from './altTextLogic';

function fig(over: Partial<FigureInfo> = {}): FigureInfo {
  return { figureId: 'f1', page: 1, normBox: [0.1, 0.1, 0.5, 0.5], hasAlt: false, hasBBox: true, ...over };
}
const draft = (altText: string, markAsArtifact = false): FigureDraft => ({ figureId: 'f1', altText, markAsArtifact });

describe('what counts as a change', () => {
  it.each([
    ['spaces into an empty text', fig(), draft('   '), false, 'missing'],
    ['text into an empty one', fig(), draft('Chart'), true, 'ready'],
    ['trailing spaces on an existing text', fig({ altText: 'Chart', hasAlt: true }), draft('Chart  '), false, 'ready'],
    ['the old text typed back', fig({ altText: 'Chart', hasAlt: true }), draft('Chart'), false, 'ready'],
    ['clearing an existing text', fig({ altText: 'Chart', hasAlt: true }), draft(''), true, 'ready'],
    ['the decorative box alone', fig({ altText: 'Chart', hasAlt: true }), draft('Chart', true), true, 'artifact'],
    ['the decorative box on a missing figure', fig(), draft('', true), true, 'artifact'],
  ])('%s', (_name, f, d, changed, status) => {
    expect(isChanged(f, d)).toBe(changed);
    expect(figureStatus(f, d)).toBe(status);
  });

  it('sends changes in figure order with the text as typed', () => {
    const figures = [
      fig({ figureId: 'a' }),
      fig({ figureId: 'b', altText: 'x', hasAlt: true }),
      fig({ figureId: 'c' }),
    ];
    const drafts = initialDrafts(figures);
    drafts.set('c', { figureId: 'c', altText: ' Pie chart ', markAsArtifact: false });
    drafts.set('a', { figureId: 'a', altText: '', markAsArtifact: true });
    expect(figureChanges(figures, drafts)).toEqual([
      { figureId: 'a', altText: '', markAsArtifact: true },
      { figureId: 'c', altText: ' Pie chart ', markAsArtifact: false },
    ]);
    expect(figureChanges(figures, initialDrafts(figures))).toEqual([]);
  });

  it.each([
    [fig(), true],
    [fig({ normBox: null }), false],
    [fig({ page: 0 }), false],
  ])('crop possible for %j: %s', (f, expected) => {
    expect(canCrop(f)).toBe(expected);
  });
});
