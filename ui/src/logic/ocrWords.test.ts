import { describe, expect, it } from 'vitest';
import { readContract } from '../test/contracts';
import { languageWords, layoutWords } from './frame';

const contract = readContract('ocr-words.json') as { noLanguage: string; layouts: [string, string][] };

describe('the words for an OCR run (shared with the batch row note)', () => {
  it('names a missing language as the contract does and keeps a set one', () => {
    expect(languageWords('')).toBe(contract.noLanguage);
    expect(languageWords(undefined)).toBe(contract.noLanguage);
    expect(languageWords('de-DE')).toBe('de-DE');
  });

  it.each(contract.layouts)('names the layout %j as %j', (layout, words) => {
    expect(layoutWords(layout)).toBe(words);
  });

  it('names an unlisted layout as the last entry', () => {
    expect(layoutWords('auto')).toBe(contract.layouts[contract.layouts.length - 1][1]);
  });
});
