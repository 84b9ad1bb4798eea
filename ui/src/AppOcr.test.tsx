import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { TOO_DAMAGED_TO_TAG } from './app/useDocumentCommands';
import { SCROLL_MODE_KEY } from './logic/prefs';
import { FakeShell, flush } from './test/fakeShell';
import { appHarness } from './test/appHarness';
import { busyStripText, noticeStripText, settle } from './test/shellHarness';
import { analysisRecord, ocrTagResponse, session } from './test/fixtures';

let fake: FakeShell;
const { release, rejectCall, openSample } = appHarness((f) => (fake = f));

describe('App frame: OCR and auto-tagging', () => {
  it('an untagged file PDFium cannot open is neither recognised nor tagged, and says so plainly', async () => {
    localStorage.setItem(SCROLL_MODE_KEY, 'single');
    render(<App />);
    await settle();
    await openSample(
      session(
        { ocrWay: { keepTags: 'vector', rebuildAll: 'vector' } },
        analysisRecord({ inspection: { hasStructTree: false } }),
      ),
    );
    expect(screen.getByRole('button', { name: /Run Native Vector Auto-Tag/ })).toBeTruthy();
    await rejectCall('render_page', 'PDFium failed to open for page render ("/tmp/s/orig-1.pdf"): format error');
    expect(screen.queryByRole('button', { name: /Run Native Vector Auto-Tag/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Offline OCR & Auto-Tag/ }));
    await settle();
    expect(fake.all('run_offline_ocr_and_tag')).toHaveLength(0);
    expect(document.querySelector('.strip.error')?.textContent).toContain(TOO_DAMAGED_TO_TAG);
  });

  it('OCR progress events replace the status text of the running action', async () => {
    render(<App />);
    await settle();
    // The core names the way; the page's own reading of the inspection plays no part.
    await openSample(
      session(
        { ocrWay: { keepTags: 'vector', rebuildAll: 'vector' } },
        analysisRecord({ inspection: { hasStructTree: false } }),
      ),
    );
    fireEvent.click(screen.getByRole('button', { name: /Offline OCR & Auto-Tag/ }));
    await settle();
    expect(busyStripText()).toContain('Running Native Vector Auto-Tag (direct glyph tagging, 0 OCR, 0px diff)…');
    expect(fake.next('run_offline_ocr_and_tag').args).toEqual({
      flavour: 'ua1',
      langHint: 'auto',
      layoutMode: 'auto',
      rebuildAll: false,
    });
    await act(async () => {
      fake.emit('ocr-progress', { currentPage: 2, phase: 'ocr', totalPages: 3 });
      await flush();
    });
    expect(busyStripText()).toContain('Running Offline OS OCR — Page 2 / 3…');
    await release('run_offline_ocr_and_tag', ocrTagResponse({ session: session({ snapshotId: 'c'.repeat(32) }) }));
    expect(noticeStripText()).toBe(
      'Tesseract: Built 4 semantic block(s) (en, single-column), tagged 3 page(s) via GlyphLessFont — 0px visual diff.',
    );
  });

  it('the Audit panel runs OCR with its options and shows a refusal unchanged', async () => {
    render(<App />);
    await settle();
    // Tagged, page 2 of 3 scanned: OCR of the scanned page merged into the existing tree by default.
    await openSample(
      session(
        { ocrWay: { keepTags: 'ocr', rebuildAll: 'ocr' } },
        analysisRecord({ inspection: { hasStructTree: true, pageCount: 3, scannedPages: [2] } }),
      ),
    );
    expect(screen.getByRole('button', { name: 'OCR Scanned Pages (1)' })).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox', { name: 'Document or OCR language hint' }), {
      target: { value: 'ko-KR' },
    });
    fireEvent.change(screen.getByRole('combobox', { name: 'Column reading layout' }), {
      target: { value: 'multi_column' },
    });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Rebuild all pages' }));
    fireEvent.click(screen.getByRole('button', { name: 'Run Offline OCR & Auto-Tag' }));
    await settle();
    expect(busyStripText()).toContain('Running 100% Offline OS OCR & building tagged PDF/UA text layer (0px diff)…');
    expect(fake.next('run_offline_ocr_and_tag').args).toEqual({
      flavour: 'ua1',
      langHint: 'ko-KR',
      layoutMode: 'multi_column',
      rebuildAll: true,
    });
    await act(async () => {
      fake.emit('ocr-progress', { currentPage: 3, phase: 'tagging', totalPages: 3 });
      await flush();
    });
    expect(busyStripText()).toContain('Embedding searchable Unicode layer & building PDF/UA StructTreeRoot…');
    await act(async () => {
      fake.emit('ocr-progress', { currentPage: 3, phase: 'verifying', totalPages: 3 });
      await flush();
    });
    expect(busyStripText()).toContain('Verifying 150 DPI 0-pixel visual diff…');
    const stale =
      'STALE_SESSION: Active document or snapshot changed while this operation was running; stale output was discarded.';
    await rejectCall('run_offline_ocr_and_tag', stale);
    expect(busyStripText()).toBe('');
    expect(document.querySelector('.strip.error')?.textContent).toContain(stale);
    // The options stay for the next run.
    fireEvent.click(screen.getByRole('button', { name: 'Run Offline OCR & Auto-Tag' }));
    await settle();
    expect(fake.next('run_offline_ocr_and_tag').args.langHint).toBe('ko-KR');
    await rejectCall(
      'run_offline_ocr_and_tag',
      'Offline OCR completed, but no readable text was detected on these pages (the scan may be blank or too low-resolution).',
    );
    expect(document.querySelector('.strip.error')?.textContent).toContain('no readable text was detected');
  });

  it('a hybrid document is vector-tagged with OCR of its scanned pages and the new session is shown', async () => {
    render(<App />);
    await settle();
    await openSample(
      session(
        { ocrWay: { keepTags: 'hybrid', rebuildAll: 'hybrid' } },
        analysisRecord({ inspection: { hasStructTree: false, pageCount: 3, scannedPages: [3] } }),
      ),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Vector Auto-Tag + OCR (1p)' }));
    await settle();
    expect(busyStripText()).toContain('Running Hybrid Vector Auto-Tag + Selective Offline OS OCR (0px diff)…');
    expect(fake.next('run_offline_ocr_and_tag').args).toEqual({
      flavour: 'ua1',
      langHint: 'auto',
      layoutMode: 'auto',
      rebuildAll: false,
    });
    await release(
      'run_offline_ocr_and_tag',
      ocrTagResponse({
        session: session(
          { snapshotId: 'd'.repeat(32), canUndo: true },
          analysisRecord({ inspection: { hasStructTree: true, pageCount: 3 } }),
        ),
        ocrEngine: 'Hybrid Vector + Tesseract 5.3.0',
        totalLines: 31,
        detectedLanguage: 'en-US',
        detectedLayout: 'multi_column',
        ocrTag: { elementsCreated: 31, language: 'en-US' },
      }),
    );
    expect(noticeStripText()).toBe(
      "Hybrid Vector + Tesseract 5.3.0: Built 31 semantic block(s) (en-US, 2-column), tagged 3 page(s) via the document's own fonts — 0px visual diff.",
    );
    // Tagged now: the banner is gone and Auto-Fix takes the place of the OCR action.
    expect(screen.queryByRole('button', { name: /Vector Auto-Tag/ })).toBeNull();
    expect(screen.getByRole('button', { name: /Auto-Fix/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Undo' }).hasAttribute('disabled')).toBe(false);
  });
});
