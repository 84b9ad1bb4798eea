// The PDF/UA-1 test corpus the steps read: the project's own copy (tests/corpus), or the folder holding PDF_UA-1
// that OVRA_CORPUS_DIR names.
import { existsSync } from 'node:fs';
import { join } from 'node:path';

export const CORPUS = join(
  process.env.OVRA_CORPUS_DIR || join(import.meta.dirname, '..', '..', 'tests', 'corpus'),
  'PDF_UA-1',
);

/**
 * Null when the corpus is there. Otherwise a step's skip note on a developer's machine; under CI (CI=true) it
 * throws, since a step that did not run has not passed.
 */
export function corpusMissing() {
  if (existsSync(CORPUS)) return null;
  const why = `no test corpus at ${CORPUS}`;
  if ((process.env.CI ?? '').toLowerCase() === 'true') throw new Error(`${why} (under CI it is required)`);
  return { skip: why };
}
