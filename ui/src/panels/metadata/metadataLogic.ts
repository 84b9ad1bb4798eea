// The metadata strip's chips and the arguments of a metadata save.
import type { Inspection } from '../../analysis';
import type { MetadataDraft } from '../types';

/** One chip: "label: value". A value taken from the document carries the number of characters it may show. */
export interface MetaChip {
  label: string;
  value: string;
  tone: 'ok' | 'bad' | 'neutral';
  documentText?: { max: number };
}

export const TITLE_CHIP_CHARS = 30;
export const LANG_CHIP_CHARS = 24;

export function metadataChips(ins: Inspection): MetaChip[] {
  const part = ins.pdfUaPart.trim();
  const hasPart = part !== '' && part !== '0';
  const chips: MetaChip[] = [
    { label: 'PDF/UA', value: hasPart ? `Part ${part}` : 'Missing', tone: hasPart ? 'ok' : 'bad' },
    {
      label: 'DisplayDocTitle',
      value: ins.displayDocTitle ? 'True' : 'False',
      tone: ins.displayDocTitle ? 'ok' : 'bad',
    },
    ins.language
      ? { label: 'Lang', value: ins.language, tone: 'ok', documentText: { max: LANG_CHIP_CHARS } }
      : { label: 'Lang', value: 'Missing', tone: 'bad' },
    { label: 'Marked', value: ins.marked ? 'Yes' : 'No', tone: ins.marked ? 'ok' : 'bad' },
  ];
  if (ins.title) {
    chips.push({ label: 'Title', value: ins.title, tone: 'neutral', documentText: { max: TITLE_CHIP_CHARS } });
  }
  return chips;
}

/**
 * The editor's starting values: the analysis; for a document without a language, the language its text reads as
 * (for the user to confirm), else nothing: a language is never assumed.
 */
export function metadataDraftFrom(ins: Inspection): MetadataDraft {
  return {
    title: ins.title ?? '',
    language: ins.language || ins.languageGuess || '',
    displayDocTitle: ins.displayDocTitle,
  };
}

/** Blank fields are sent as null, which leaves that property alone. */
export function metadataArgs(d: MetadataDraft): {
  title: string | null;
  language: string | null;
  displayDocTitle: boolean;
} {
  const title = d.title.trim();
  const language = d.language.trim();
  return {
    title: title === '' ? null : title,
    language: language === '' ? null : language,
    displayDocTitle: d.displayDocTitle,
  };
}
