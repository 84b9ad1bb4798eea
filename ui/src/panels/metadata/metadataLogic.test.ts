import { describe, expect, it } from 'vitest';
import { inspection } from '../test/records';
import { metadataArgs, metadataChips, metadataDraftFrom } from './metadataLogic';

describe('metadata strip', () => {
  it('shows each property green when set and red when not', () => {
    const set = metadataChips(inspection({ pdfUaPart: 1, displayDocTitle: true, language: 'de-DE', marked: true, title: 'T' }));
    expect(set.map((c) => [c.text, c.tone])).toEqual([
      ['PDF/UA: Part 1', 'ok'],
      ['DisplayDocTitle: True', 'ok'],
      ['Lang: de-DE', 'ok'],
      ['Marked: Yes', 'ok'],
      ['Title: T', 'neutral'],
    ]);
    const unset = metadataChips(inspection({ pdfUaPart: 0, displayDocTitle: false, language: '', marked: false, title: '' }));
    expect(unset.map((c) => [c.text, c.tone])).toEqual([
      ['PDF/UA: Missing', 'bad'],
      ['DisplayDocTitle: False', 'bad'],
      ['Lang: Missing', 'bad'],
      ['Marked: No', 'bad'],
    ]);
  });

  it('cuts a long title to 30 characters and keeps the whole one as tooltip', () => {
    const title = 'A'.repeat(30) + 'B'.repeat(20);
    const chip = metadataChips(inspection({ title })).at(-1);
    expect(chip).toEqual({ text: `Title: ${'A'.repeat(30)}`, tone: 'neutral', title });
  });

  it.each([
    ['absent', undefined, 'en-US'],
    ['empty', '', 'en-US'],
    ['set', 'de-DE', 'de-DE'],
  ])('opens with the language or en-US when it is %s', (_n, language, expected) => {
    expect(metadataDraftFrom(inspection({ language, title: undefined, displayDocTitle: false }))).toEqual({
      title: '',
      language: expected,
      displayDocTitle: false,
    });
  });

  it('cuts the title by characters, never inside a surrogate pair', () => {
    const title = 'A'.repeat(29) + '😀' + 'B';
    expect(metadataChips(inspection({ title })).at(-1)?.text).toBe(`Title: ${'A'.repeat(29)}😀`);
  });

  it.each([
    [{ title: '', language: '   ', displayDocTitle: true }, { title: null, language: null, displayDocTitle: true }],
    [{ title: ' Syllabus ', language: ' en-GB', displayDocTitle: false }, { title: 'Syllabus', language: 'en-GB', displayDocTitle: false }],
  ])('save arguments %#', (draft, args) => {
    expect(metadataArgs(draft)).toEqual(args);
  });
});
