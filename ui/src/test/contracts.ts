// Reads a file of the repository's contracts folder, the written form of what crosses a language boundary.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const CONTRACTS_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'contracts');

export function readContract(name: string): unknown {
  return JSON.parse(readFileSync(join(CONTRACTS_DIR, name), 'utf8'));
}
