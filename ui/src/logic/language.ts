// The OCR language hint. contracts/language-tags.json holds examples of the rule, which the core and the engine
// follow too.

const EDGE_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

/**
 * The language a hint names, without the white space at its ends; null when the hint asks for the language to be
 * detected: absent, or empty or "auto" (in any letter case) once trimmed.
 */
export function languageFromHint(hint: string | null | undefined): string | null {
  if (hint === null || hint === undefined) return null;
  const trimmed = hint.replace(EDGE_WHITE_SPACE, '');
  return trimmed === '' || trimmed.toLowerCase() === 'auto' ? null : trimmed;
}
