import { describe, expect, it } from 'vitest';
import { readContract } from '../test/contracts';
import { languageFromHint } from './language';

const contract = readContract('language-tags.json') as { hints: { detect: (string | null)[]; language: string[] } };

/** The hint as JSON with every character outside printable ASCII escaped, so a test name shows it. */
function shown(hint: string | null): string {
  return JSON.stringify(hint).replace(/[^\x20-\x7e]/gu, (c) => `\\u${c.codePointAt(0)!.toString(16).padStart(4, '0')}`);
}

describe('language hint', () => {
  it.each(contract.hints.detect.map((hint) => ({ hint, name: shown(hint) })))(
    '$name asks for detection',
    ({ hint }) => {
      expect(languageFromHint(hint)).toBeNull();
    },
  );

  it.each(contract.hints.language.map((hint) => ({ hint, name: shown(hint) })))(
    '$name names a language, sent without its edge white space',
    ({ hint }) => {
      expect(languageFromHint(hint)).toBe(hint.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, ''));
    },
  );
});
