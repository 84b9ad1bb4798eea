import { describe, expect, it } from 'vitest';
import { clipText, splitFileName, visibleText } from './pdfText';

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

describe('file names split for an ellipsis in the middle', () => {
  it.each([
    ['the stem end and the extension stay', 'Syllabus_Fall2026_Sample.pdf', 'Syllabus_Fall2026_', 'Sample.pdf'],
    ['any letter case of extension', 'Quarterly Report 2026.PDF', 'Quarterly Repor', 't 2026.PDF'],
    ['only the last extension counts', 'backup.2026.tar.gz', 'backup.20', '26.tar.gz'],
    ['no extension: the last characters', 'Meeting notes final', 'Meeting notes', ' final'],
    ['a dot far from the end starts no extension', 'v1.2 release candidate', 'v1.2 release can', 'didate'],
    ['a name too short to split is one part', 'j.pdf', 'j.pdf', ''],
    ['a short stem is one part too', 'abc123.pdf', 'abc123.pdf', ''],
    ['a hidden name has no extension', '.ovra-settings', '.ovra-se', 'ttings'],
    ['a stand-in is never split', 'ab\u202Ecdef\u202Eghij.pdf', 'ab\\u{202E}cde', 'f\\u{202E}ghij.pdf'],
    ['surrogate pairs stay whole', 'Notes 😀😀😀😀😀😀.pdf', 'Notes ', '😀😀😀😀😀😀.pdf'],
  ])('%s', (_name, input, head, tail) => {
    const s = splitFileName(input, 160);
    expect([s.head, s.tail]).toEqual([head, tail]);
    expect(s.full).toBe(visibleText(input));
  });

  it('cuts a very long head to the length allowed, keeping the whole tail', () => {
    const name = `${'x'.repeat(300)}_Sample.pdf`;
    expect(splitFileName(name, 40)).toEqual({ head: `${'x'.repeat(30)}…`, tail: 'Sample.pdf', full: name });
    expect(splitFileName(`${'😀'.repeat(40)}_Sample.pdf`, 21).head).toBe(`${'😀'.repeat(11)}…`);
  });
});
