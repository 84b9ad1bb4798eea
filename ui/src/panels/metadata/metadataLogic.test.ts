import { describe, expect, it } from 'vitest';
import { inspection } from '../test/records';
import { metadataArgs, metadataChips, metadataDraftFrom } from './metadataLogic';

describe('metadata strip', () => {
  it('shows each property green when set and red when not', () => {
    const set = metadataChips(
      inspection({ pdfUaPart: 1, displayDocTitle: true, language: 'de-DE', marked: true, title: 'T' }),
    );
    expect(set.map((c) => [`${c.label}: ${c.value}`, c.tone])).toEqual([
      ['PDF/UA: Part 1', 'ok'],
      ['DisplayDocTitle: True', 'ok'],
      ['Lang: de-DE', 'ok'],
      ['Marked: Yes', 'ok'],
      ['Title: T', 'neutral'],
    ]);
    const unset = metadataChips(
      inspection({ pdfUaPart: 0, displayDocTitle: false, language: '', marked: false, title: '' }),
    );
    expect(unset.map((c) => [`${c.label}: ${c.value}`, c.tone])).toEqual([
      ['PDF/UA: Missing', 'bad'],
      ['DisplayDocTitle: False', 'bad'],
      ['Lang: Missing', 'bad'],
      ['Marked: No', 'bad'],
    ]);
  });

  it("marks the title and the language as the document's own text, with the room each may take", () => {
    const chips = metadataChips(inspection({ title: 'T', language: 'de-DE' }));
    expect(chips.filter((c) => c.documentText).map((c) => [c.label, c.documentText?.max])).toEqual([
      ['Lang', 24],
      ['Title', 30],
    ]);
  });

  it.each([
    ['absent', undefined, undefined, ''],
    ['empty', '', undefined, ''],
    ['absent with a guess', undefined, 'pt', 'pt'],
    ['set', 'de-DE', 'pt', 'de-DE'],
  ])(
    'opens with the language, else the guess from the text, when it is %s',
    (_n, language, languageGuess, expected) => {
      expect(
        metadataDraftFrom(inspection({ language, languageGuess, title: undefined, displayDocTitle: false })),
      ).toEqual({
        title: '',
        language: expected,
        displayDocTitle: false,
      });
    },
  );

  it.each([
    [
      { title: '', language: '   ', displayDocTitle: true },
      { title: null, language: null, displayDocTitle: true },
    ],
    [
      { title: ' Syllabus ', language: ' en-GB', displayDocTitle: false },
      { title: 'Syllabus', language: 'en-GB', displayDocTitle: false },
    ],
  ])('save arguments %#', (draft, args) => {
    expect(metadataArgs(draft)).toEqual(args);
  });
});
