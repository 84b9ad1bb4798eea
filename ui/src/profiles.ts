// The validation profiles the application offers. contracts/profiles.json holds the same rows; the core and the
// engine keep their own tables, each checked against it.
import type { Flavour } from './protocol';

export interface Profile {
  id: Flavour;
  /** The name the profile picker shows. */
  label: string;
  /** The standard the profile's rules come from. */
  family: 'PDF/UA' | 'WCAG';
  /** The PDF/UA part that repairs under the profile declare in the file. */
  pdfUaPart: '1' | '2';
  /** The PDF versions a conforming file can have ("2.0"); null: no limit. */
  minPdfVersion: string | null;
  maxPdfVersion: string | null;
}

// Keyed by id so that the compiler asks for a row for every Flavour; in the picker's order.
const ROWS = {
  ua1: { label: 'PDF/UA-1 (ISO 14289-1)', family: 'PDF/UA', pdfUaPart: '1', minPdfVersion: null, maxPdfVersion: '1.7' },
  ua2: { label: 'PDF/UA-2 (ISO 14289-2)', family: 'PDF/UA', pdfUaPart: '2', minPdfVersion: '2.0', maxPdfVersion: null },
  // The WCAG rules check no PDF/UA part; a file repaired under them is declared PDF/UA-1.
  wcag22: { label: 'WCAG 2.2 (Machine)', family: 'WCAG', pdfUaPart: '1', minPdfVersion: null, maxPdfVersion: null },
} satisfies Record<Flavour, Omit<Profile, 'id'>>;

export const PROFILES: readonly Profile[] = Object.entries(ROWS).map(([id, row]) => ({ id: id as Flavour, ...row }));

/** The profile of a command that names none. */
export const DEFAULT_PROFILE: Flavour = 'ua1';

export function profileOf(id: Flavour): Profile {
  return { id, ...ROWS[id] };
}

/** Whether a file of this PDF version ("1.7", as the inspection gives it) can conform to the profile. */
export function admitsPdfVersion(p: Profile, version: string): boolean {
  const v = Number.parseFloat(version);
  if (Number.isNaN(v)) return false;
  return (
    (p.minPdfVersion === null || v >= Number(p.minPdfVersion)) &&
    (p.maxPdfVersion === null || v <= Number(p.maxPdfVersion))
  );
}

export interface ProfileSwitch {
  to: Flavour;
  /** The part the file declares, when that is why ("2"). */
  declared: string | null;
  /** The active profile's name ("PDF/UA-1"). */
  from: string;
  label: string;
  /** The file claims a higher part than the active profile's: Auto-Fix leaves such a claim alone. */
  higherClaim: boolean;
}

/** The PDF/UA profiles by the part they check. */
const PART_PROFILE: Record<string, Flavour> = Object.fromEntries(
  PROFILES.filter((p) => p.family === 'PDF/UA').map((p) => [p.pdfUaPart, p.id]),
);

/** The part whose rules the profile checks; none for a profile of another family (WCAG). */
function checkedPart(flavour: Flavour): string | null {
  const p = profileOf(flavour);
  return p.family === 'PDF/UA' ? p.pdfUaPart : null;
}

export function switchTo(part: string, declared: string | null, active: string): ProfileSwitch {
  return {
    to: PART_PROFILE[part],
    declared,
    from: `PDF/UA-${active}`,
    label: `Check Against PDF/UA-${part}`,
    higherClaim: declared !== null && Number(declared) > Number(active),
  };
}

/**
 * The profile of the PDF/UA part the file declares, when it is not the part of the active profile. Under a profile
 * of no PDF/UA part (WCAG) there is nothing to compare.
 */
export function declaredPartSwitch(ins: { pdfUaPart: string }, flavour: Flavour): ProfileSwitch | null {
  const active = checkedPart(flavour);
  const declared = ins.pdfUaPart.trim();
  if (!active || !Object.hasOwn(PART_PROFILE, declared) || declared === active) return null;
  return switchTo(declared, declared, active);
}
