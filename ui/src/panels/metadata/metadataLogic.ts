// The metadata strip's chips and the arguments of a metadata save.
import type { Inspection } from '../../analysis';
import { firstChars } from '../common';
import type { MetadataDraft } from '../types';

export interface MetaChip {
  text: string;
  tone: 'ok' | 'bad' | 'neutral';
  title?: string;
}

export const TITLE_CHIP_CHARS = 30;

export function metadataChips(ins: Inspection): MetaChip[] {
  const part = ins.pdfUaPart.trim();
  const hasPart = part !== '' && part !== '0';
  const chips: MetaChip[] = [
    { text: hasPart ? `PDF/UA: Part ${part}` : 'PDF/UA: Missing', tone: hasPart ? 'ok' : 'bad' },
    { text: `DisplayDocTitle: ${ins.displayDocTitle ? 'True' : 'False'}`, tone: ins.displayDocTitle ? 'ok' : 'bad' },
    { text: ins.language ? `Lang: ${ins.language}` : 'Lang: Missing', tone: ins.language ? 'ok' : 'bad' },
    { text: `Marked: ${ins.marked ? 'Yes' : 'No'}`, tone: ins.marked ? 'ok' : 'bad' },
  ];
  if (ins.title) {
    chips.push({ text: `Title: ${firstChars(ins.title, TITLE_CHIP_CHARS)}`, tone: 'neutral', title: ins.title });
  }
  return chips;
}

/** The editor's starting values: the analysis, with en-US for a document without a language (absent or empty). */
export function metadataDraftFrom(ins: Inspection): MetadataDraft {
  return { title: ins.title ?? '', language: ins.language || 'en-US', displayDocTitle: ins.displayDocTitle };
}

/** Blank fields are sent as null, which leaves that property alone. */
export function metadataArgs(d: MetadataDraft): { title: string | null; language: string | null; displayDocTitle: boolean } {
  const title = d.title.trim();
  const language = d.language.trim();
  return { title: title === '' ? null : title, language: language === '' ? null : language, displayDocTitle: d.displayDocTitle };
}
