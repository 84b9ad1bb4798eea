// Texts that come from a document (title, language, field names, alternative text, file names) are shown as
// they are, but nothing in them may hide itself or rearrange the text around it: control characters become
// visible, and direction overrides are shown instead of obeyed (an override in "en\u202Efdp.exe" would display
// "enexe.pdf"). Very long values are cut, and the whole text goes into the tooltip.

/** C0 controls have their own pictures (U+2400–U+241F); DEL has U+2421. */
function controlPicture(code: number): string | null {
  if (code <= 0x1f) return String.fromCharCode(0x2400 + code);
  if (code === 0x7f) return '\u2421';
  return null;
}

/**
 * Characters without a picture that are invisible or change how the text around them is laid out: C1 controls,
 * bidirectional marks, embeddings, overrides and isolates, the zero-width space, line and paragraph separators,
 * the byte order mark, interlinear annotation marks and noncharacters. The zero-width joiners stay: scripts and
 * emoji need them.
 */
function isHidden(code: number): boolean {
  return (
    (code >= 0x80 && code <= 0x9f) ||
    code === 0x061c ||
    code === 0x200b ||
    code === 0x200e ||
    code === 0x200f ||
    (code >= 0x2028 && code <= 0x202e) ||
    (code >= 0x2060 && code <= 0x206f) ||
    code === 0xfeff ||
    (code >= 0xfff9 && code <= 0xfffb) ||
    (code >= 0xfdd0 && code <= 0xfdef) ||
    (code & 0xfffe) === 0xfffe ||
    (code >= 0xd800 && code <= 0xdfff)
  );
}

function escape(code: number): string {
  return `\\u{${code.toString(16).toUpperCase().padStart(4, '0')}}`;
}

/** Each character of the text as it is shown: itself, or a visible stand-in. */
function visibleUnits(text: string): string[] {
  const out: string[] = [];
  // Iterating by code point keeps pairs together; a lone surrogate arrives as itself and is escaped.
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    const picture = controlPicture(code);
    out.push(picture ?? (isHidden(code) ? escape(code) : ch));
  }
  return out;
}

/** The text with every control or invisible formatting character replaced by a visible stand-in. */
export function visibleText(text: string): string {
  return visibleUnits(text).join('');
}

export interface ClippedText {
  /** What to show: visible, and at most `max` characters followed by an ellipsis. */
  shown: string;
  /** The whole visible text, for the tooltip. */
  full: string;
  cut: boolean;
}

/** Characters, counted by code point (a stand-in counts all of its characters). */
function unitLength(units: string[]): number {
  return units.reduce((n, u) => n + Array.from(u).length, 0);
}

/** The units' text when it has at most `max` characters, else its longest start that does, trimmed, with "…". */
function clipUnits(units: string[], max: number): { shown: string; cut: boolean } {
  if (unitLength(units) <= max) return { shown: units.join(''), cut: false };
  let shown = '';
  let n = 0;
  for (const u of units) {
    if (n + unitLength([u]) > max) break;
    shown += u;
    n += unitLength([u]);
  }
  return { shown: `${shown.trimEnd()}…`, cut: true };
}

/** Makes a text visible and keeps its first `max` characters, never cutting a surrogate pair or a stand-in. */
export function clipText(text: string, max: number): ClippedText {
  const units = visibleUnits(text);
  return { ...clipUnits(units, max), full: units.join('') };
}

/** A file name in the two parts that an ellipsis in its middle keeps. */
export interface SplitName {
  /** The start, cut where the room runs out (and cut to `max` characters overall). */
  head: string;
  /** The end of the stem and the extension, always shown whole; empty when the name is too short to split. */
  tail: string;
  /** The whole visible name, for the tooltip. */
  full: string;
}

/** Characters of the stem kept before the extension, so names that differ at their end stay apart. */
const TAIL_STEM = 6;
/** A "." further from the end than this does not start an extension. */
const EXTENSION_MAX = 6;
/** A head shorter than this is not worth an ellipsis: the name is shown as one part. */
const HEAD_MIN = 4;

/**
 * Splits a file name for an ellipsis in the middle ("Syllabus_Fa…Sample.pdf"): the tail is the extension and the
 * few characters before it, the head everything before. Like `clipText`, the parts are visible text, at most `max`
 * characters together besides the ellipsis of a cut head, and never split a surrogate pair or a stand-in.
 */
export function splitFileName(name: string, max: number): SplitName {
  const units = visibleUnits(name);
  const dot = units.lastIndexOf('.');
  const stemEnd = dot > 0 && units.length - dot <= EXTENSION_MAX ? dot : units.length;
  const cut = stemEnd - TAIL_STEM;
  const tail = cut >= HEAD_MIN ? units.slice(cut) : [];
  const head = clipUnits(units.slice(0, units.length - tail.length), Math.max(0, max - unitLength(tail)));
  return { head: head.shown, tail: tail.join(''), full: units.join('') };
}
