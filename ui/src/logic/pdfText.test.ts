import { describe, expect, it } from 'vitest';
import { clipText, visibleText } from './pdfText';

describe('document texts made visible', () => {
  it.each([
    ['a right-to-left override is shown, not obeyed', 'en\u202Efdp.exe', 'en\\u{202E}fdp.exe'],
    ['isolates and marks', '\u2067a\u2069\u200Fb\u061C', '\\u{2067}a\\u{2069}\\u{200F}b\\u{061C}'],
    ['NUL, tab, line feed and DEL get their control pictures', 'x\u0000y\tz\n\u007F', 'x\u2400y\u2409z\u240A\u2421'],
    [
      'C1 controls, BOM, zero-width space and line separator',
      '\u0085a\uFEFFb\u200Bc\u2028',
      '\\u{0085}a\\u{FEFF}b\\u{200B}c\\u{2028}',
    ],
    ['noncharacters and a lone surrogate', '\uFFFE\u{1FFFF}\uD800x', '\\u{FFFE}\\u{1FFFF}\\u{D800}x'],
    ['joiners that scripts and emoji need stay', 'می\u200Cخواهم 👩\u200D💻', 'می\u200Cخواهم 👩\u200D💻'],
    ['ordinary text of any direction stays', 'Syllabus — שלום مرحبا 日本語', 'Syllabus — שלום مرحبا 日本語'],
  ])('%s', (_name, input, shown) => {
    expect(visibleText(input)).toBe(shown);
  });

  it('cuts long texts by characters, never inside a surrogate pair, and keeps the whole text', () => {
    expect(clipText('short', 10)).toEqual({ shown: 'short', full: 'short', cut: false });
    const lang = 'x'.repeat(5000);
    const c = clipText(lang, 24);
    expect(c).toEqual({ shown: `${'x'.repeat(24)}…`, full: lang, cut: true });
    expect(clipText(`${'a'.repeat(8)}😀😀`, 10).cut).toBe(false);
    expect(clipText(`${'a'.repeat(8)}😀😀b`, 9).shown).toBe(`${'a'.repeat(8)}😀…`);
    expect(clipText('A header with a rather long text', 28).shown).toBe('A header with a rather long…');
  });

  it('never cuts inside a stand-in', () => {
    expect(clipText('a\u202E\u202E', 13)).toEqual({ shown: 'a\\u{202E}…', full: 'a\\u{202E}\\u{202E}', cut: true });
  });
});
