import { describe, expect, it } from 'vitest';
import { readAnalysis } from '../analysis';
import { analysisRecord, ocrTagResponse, session } from '../test/fixtures';
import {
  autofixOptions,
  firstPdfPath,
  hasUnexported,
  ocrNotice,
  ocrProgressText,
  ocrWay,
  OCR_LABEL,
  OCR_STATUS,
  pdfExportName,
  reportExportName,
  reportFormat,
  shortcutPrefix,
  statusBarText,
  validationHeadline,
  visualDiffPill,
  windowTitle,
} from './frame';
import { fitPage, fitWidth, zoomIn, zoomOut, zoomPercent } from './zoom';

describe('frame texts', () => {
  it.each([
    ['MacIntel', '', '⌘'],
    ['', 'Mozilla/5.0 (iPad; CPU OS 17_0)', '⌘'],
    ['Linux x86_64', 'Mozilla/5.0 (Macintosh)', 'Ctrl+'],
    [undefined, 'Mozilla/5.0 (X11; Linux x86_64)', 'Ctrl+'],
  ])('shortcut prefix for %j / %j is %s', (platform, ua, expected) => {
    expect(shortcutPrefix(platform, ua)).toBe(expected);
  });

  it.each([
    ['batch', true, true, 'Batch Folder Audit — Ovra'],
    ['single', true, true, '• Syllabus.pdf — Ovra'],
    ['single', true, false, 'Syllabus.pdf — Ovra'],
    ['single', false, false, 'Ovra'],
  ] as const)('title in %s (doc %s, dirty %s)', (mode, doc, dirty, expected) => {
    expect(windowTitle(mode, doc ? session() : null, dirty)).toBe(expected);
  });

  it('counts a document as unexported only when its snapshot differs from the exported one', () => {
    const s = session({ snapshotId: 'x' });
    expect(hasUnexported(s, 'x')).toBe(false);
    expect(hasUnexported(s, 'y')).toBe(true);
    expect(hasUnexported(session({ snapshotId: '' }), null)).toBe(false);
    expect(hasUnexported(null, null)).toBe(false);
  });

  it('status bar and validation strip texts', () => {
    const a = readAnalysis(analysisRecord());
    expect(statusBarText(true, '', a)).toBe('Working…');
    expect(statusBarText(false, '', a)).toBe('PDF 1.7 · 3p · 20 KB');
    expect(statusBarText(false, '', null)).toBe('Offline Engine Ready');
    expect(validationHeadline(a!)).toBe('2 Failing Rules · 5 Checks');
    const ok = readAnalysis(analysisRecord({ validation: { compliant: true } }));
    expect(validationHeadline(ok!)).toBe('0 Machine-Checkable Errors · PDF/UA-1 (Human review required)');
    const cut = readAnalysis(
      analysisRecord({ validation: { compliant: false, failedRules: 0, validationIncomplete: true } }),
    );
    expect(validationHeadline(cut!)).toBe('Validation Did Not Complete · 0 Failing Rules Found Before It Stopped');
    // A file the parser could not read has no count to give, and never reads as a pass, even if marked compliant.
    const unread = readAnalysis(
      analysisRecord({ validation: { compliant: true, failedRules: 0, parserFailed: true } }),
    );
    expect(validationHeadline(unread!)).toBe('Validation Did Not Complete · veraPDF Could Not Parse This File');
    expect(visualDiffPill({ zeroPixelDiff: true, pagesCompared: 3, totalChangedPixels: 0, maxPageRmse: 0 })).toBe(
      '0px Visual Diff (3p @ 150 DPI)',
    );
    expect(visualDiffPill({ zeroPixelDiff: false, pagesCompared: 3, totalChangedPixels: 12, maxPageRmse: 0.5 })).toBe(
      '12px changed (RMSE 0.5)',
    );
  });

  it.each([
    ['Report.PDF', 'Report_PDFUA_Fixed.pdf', 'Report_Compliance_Audit.html'],
    ['notes.pdf.pdf', 'notes.pdf_PDFUA_Fixed.pdf', 'notes.pdf_Compliance_Audit.html'],
    ['scan', 'scan_PDFUA_Fixed.pdf', 'scan_Compliance_Audit.html'],
  ])('export names for %s', (name, pdf, report) => {
    expect(pdfExportName(name)).toBe(pdf);
    expect(reportExportName(name)).toBe(report);
  });

  it.each([
    ['/a/out.CSV', 'csv'],
    ['/a/out.html', 'html'],
    ['/a/out', 'html'],
  ])('report format of %s is %s', (p, f) => {
    expect(reportFormat(p)).toBe(f);
  });

  it('takes the first dropped path ending in .pdf in any case', () => {
    expect(firstPdfPath(['/a/folder', '/a/B.PDF', '/a/c.pdf'])).toBe('/a/B.PDF');
    expect(firstPdfPath(['/a/x.txt'])).toBeNull();
  });

  it('names the OCR action by the way the core plans for the rebuild setting', () => {
    const s = session({ ocrWay: { keepTags: 'skip', rebuildAll: 'vector' } });
    expect(ocrWay(s, false)).toBe('skip');
    expect(ocrWay(s, true)).toBe('vector');
    expect([OCR_LABEL.vector, OCR_LABEL.hybrid, OCR_LABEL.ocr, OCR_LABEL.skip]).toEqual([
      'Native Vector Auto-Tag',
      'Hybrid Vector Auto-Tag + Offline OCR',
      'Offline OCR & Auto-Tag',
      'Offline OCR & Auto-Tag',
    ]);
    expect(OCR_STATUS.skip).toBe(OCR_STATUS.ocr);
  });

  it('OCR progress and notice texts', () => {
    expect(ocrProgressText({ currentPage: 2, totalPages: 5, phase: 'ocr' })).toBe(
      'Running Offline OS OCR — Page 2 / 5…',
    );
    expect(ocrProgressText({ phase: 'tagging' })).toBe(
      'Embedding searchable Unicode layer & building PDF/UA StructTreeRoot…',
    );
    expect(ocrProgressText({ phase: 'verify' })).toBe('Verifying 150 DPI 0-pixel visual diff…');
    const r = ocrTagResponse({
      totalLines: 12,
      detectedLayout: 'multi_column',
      visualDiff: { zeroPixelDiff: false, pagesCompared: 3, totalChangedPixels: 7, maxPageRmse: 1 },
    });
    expect(ocrNotice(r)).toBe(
      'Tesseract: Built 12 semantic block(s) (en, 2-column), tagged 3 page(s) via GlyphLessFont — 7px diff.',
    );
    expect(ocrNotice({ ...r, detectedLanguage: '' })).toContain('(no language set, 2-column)');
  });

  it.each([
    ['a vector reply', { elementsCreated: 9, language: 'de-DE' }, "tagged 4 page(s) via the document's own fonts"],
    [
      'an empty font name and a text count',
      { pagesTagged: '2', fontUsed: '' },
      "tagged 4 page(s) via the document's own fonts",
    ],
    ['no reply object', null, "tagged 4 page(s) via the document's own fonts"],
  ])('the OCR notice after %s counts the pages of the new analysis', (_what, ocrTag, expected) => {
    const r = ocrTagResponse({
      session: session({}, analysisRecord({ inspection: { pageCount: 4 } })),
      ocrEngine: 'Native Vector Auto-Tag (0 OCR)',
      totalLines: 9,
      detectedLanguage: 'de-DE',
      detectedLayout: 'auto',
      ocrTag,
    });
    expect(ocrNotice(r)).toBe(
      `Native Vector Auto-Tag (0 OCR): Built 9 semantic block(s) (de-DE, single-column), ${expected} — 0px visual diff.`,
    );
  });

  it('Auto-Fix options send the document language only when it has one, and leave the part to the profile', () => {
    const without = readAnalysis(analysisRecord({ inspection: { language: '', languageGuess: 'pt' } }))!.inspection;
    expect(autofixOptions(without)).toEqual({});
    const own = readAnalysis(analysisRecord({ inspection: { language: 'pt-BR' } }))!.inspection;
    expect(autofixOptions(own)).toEqual({ language: 'pt-BR' });
  });
});

describe('zoom', () => {
  it('steps within 480..1700 and shows percent of 860', () => {
    expect(zoomIn(1650)).toBe(1700);
    expect(zoomOut(500)).toBe(480);
    expect(zoomPercent(860)).toBe(100);
    expect(zoomPercent(1000)).toBe(116);
  });

  it('fit width with the rail hidden is 240 pixels wider', () => {
    expect(fitWidth(1000, true)).toBe(Math.round((1000 - 192 - 52) * 1.25));
    expect(fitWidth(1000, false) - fitWidth(1000, true)).toBe(240);
    expect(fitWidth(100, false)).toBe(480);
    expect(fitWidth(3000, false)).toBe(1700);
  });

  it('fit page is bounded by the height', () => {
    // D = 1000-52 = 948, H = 700-68 = 632, fitted = min(948, 632/1.294) = 488.4
    expect(fitPage(1000, 700, false, true, 792 / 612)).toBe(Math.round((632 / (792 / 612)) * 1.25));
  });
});
