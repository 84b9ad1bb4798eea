import { describe, expect, it } from 'vitest';
import { readAnalysis } from '../analysis';
import { analysisRecord } from '../test/fixtures';
import { filterOutline, outlineEntries } from './outline';

const nodes = (list: Record<string, unknown>[]) =>
  readAnalysis(analysisRecord({ inspection: { readingOrder: list } }))!.inspection.readingOrder;

describe('outline', () => {
  it('prefers the bookmarks', () => {
    const r = outlineEntries(
      [{ title: 'Intro', page: 1, depth: 0 }],
      nodes([{ isHeading: true, headingLevel: 1, textPreview: 'H' }]),
    );
    expect(r).toEqual({ entries: [{ title: 'Intro', page: 1, depth: 0 }], derived: false });
  });

  it('derives headings from the reading order', () => {
    const r = outlineEntries(
      [],
      nodes([
        { isHeading: true, headingLevel: 1, textPreview: '  Welcome ', page: 0 },
        { isHeading: true, headingLevel: 7, textPreview: '', mappedTag: 'H7', page: 4 },
        { isHeading: true, headingLevel: 2, textPreview: '', mappedTag: '', page: 3 },
        { isHeading: false, headingLevel: 2, textPreview: 'body' },
        { isHeading: true, headingLevel: 0, textPreview: 'not a level' },
      ]),
    );
    expect(r.derived).toBe(true);
    expect(r.entries).toEqual([
      { title: 'Welcome', page: 1, depth: 0 },
      { title: 'H7', page: 4, depth: 4 },
      { title: 'Heading', page: 3, depth: 1 },
    ]);
  });

  it('filters by title or by the page number written in decimal', () => {
    const entries = [
      { title: 'Grading', page: 12, depth: 0 },
      { title: 'Week 12 readings', page: 3, depth: 0 },
      { title: 'Appendix', page: 112, depth: 0 },
      { title: 'Index', page: 120, depth: 0 },
      { title: 'Other', page: 21, depth: 0 },
    ];
    expect(filterOutline(entries, ' 12 ').map((e) => e.title)).toEqual([
      'Grading',
      'Week 12 readings',
      'Appendix',
      'Index',
    ]);
    expect(filterOutline(entries, 'GRAD').map((e) => e.title)).toEqual(['Grading']);
    expect(filterOutline(entries, '')).toHaveLength(5);
  });
});
