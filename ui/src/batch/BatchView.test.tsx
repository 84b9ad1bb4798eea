import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from '../App';
import type { BatchScanReport } from '../protocol';
import { FakeShell, flush } from '../test/fakeShell';
import { session } from '../test/fixtures';
import { busyStripText, fakeShellPerTest, noticeStripText, settle } from '../test/shellHarness';
import { batchReport, batchRow } from './fixtures';

let fake: FakeShell;
const { release, rejectCall } = fakeShellPerTest((f) => {
  localStorage.clear();
  fake = f;
  fake.answer('render_thumbnails', () => []);
});

const text = (selector: string) => document.querySelector(selector)?.textContent ?? '';
const emit = async (name: string, payload: unknown) =>
  act(async () => {
    fake.emit(name, payload);
    await flush();
  });

const scanned = (): BatchScanReport =>
  batchReport([
    batchRow('a.pdf', { topIssues: ['[01-004] Tagged content (3x)', 'Lang (1x)', 'third'] }),
    batchRow('sub/scan.pdf', {
      isLikelyScanned: true,
      triageTier: 'needs_ocr',
      effortScore: 50,
      failedChecks: 9,
      visualDiffZero: false,
      visualDiffChangedPixels: 57,
    }),
    batchRow('ok.pdf', { compliant: true, failedChecks: 0, triageTier: 'pass', effortScore: 0 }),
    batchRow('bad.pdf', {
      error: 'Failed to parse PDF',
      hasStructTree: false,
      visualDiffZero: false,
      triageTier: 'error',
      effortScore: 100,
      failedChecks: 0,
    }),
  ]);

/** Opens the batch view from the menu and scans /audit into the given report. */
async function scanFolder(report: BatchScanReport = scanned()) {
  render(<App />);
  await settle();
  fake.answer('shell:open_dialog', () => '/audit');
  await emit('menu-action', 'file_batch');
  await settle();
  await release('batch_scan_folder', report);
}

describe('batch folder audit view', () => {
  it('the menu opens the view and asks for a folder; the scan shows progress, key figures and the table', async () => {
    render(<App />);
    await settle();
    fake.answer('shell:open_dialog', () => '/audit');
    await emit('menu-action', 'file_batch');
    await settle();
    expect(fake.all('shell:open_dialog')[0].args).toEqual({ title: undefined, directory: true, multiple: false });
    expect(fake.next('batch_scan_folder').args).toEqual({ folderPath: '/audit', flavour: 'ua1', recursive: true });
    expect(busyStripText()).toContain('Scanning folder PDFs offline against UA1…');
    expect(text('.batch-progress')).toContain('Scanning PDFs Offline (0 / 1 · 0%)');
    expect(screen.getByRole('button', { name: /Choose Folder & Scan PDFs/ })).toHaveProperty('disabled', true);

    await emit('batch-progress', { job: 'scan', current: 3, total: 7, fileName: 'c.pdf', cancelled: false });
    expect(text('.batch-progress')).toContain('(3 / 7 · 43%)');
    expect(text('.batch-progress')).toContain('c.pdf');
    expect(busyStripText()).toContain('Scanning 3/7 · c.pdf…');

    await release('batch_scan_folder', scanned());
    expect(document.querySelector('.batch-progress')).toBeNull();
    expect(fake.all('shell:set_title').pop()?.args.title).toBe('Batch Folder Audit — Ovra');
    const kpis = [...document.querySelectorAll('.batch-kpis .kpi')].map((k) => k.textContent);
    expect(kpis).toEqual([
      'Folder Audited/audit4 PDF(s) · 12.3s offline',
      'Machine-Checkable Pass125% automated pass · Human review required',
      'Needs Remediation214 check(s) · 1 quick win(s)',
      'Auto-Fixable / Needs OCR20Tier-1 checks · 1 scanned/untagged PDF(s)',
    ]);
    // Default sort: quick wins first, compliant rows last.
    const rows = [...document.querySelectorAll('.batch-table tbody tr')];
    expect(rows.map((r) => r.querySelector('strong')?.textContent)).toEqual([
      'a.pdf',
      'sub/scan.pdf',
      'bad.pdf',
      'ok.pdf',
    ]);
    expect(rows[0].textContent).toContain('[01-004] Tagged content (3x) · Lang (1x)');
    expect(within(rows[1] as HTMLElement).getByText('Scanned')).toBeTruthy();
    expect(rows[2].textContent).toContain('ERROR');
    expect(rows[2].textContent).toContain('Blocked (Error)');
    expect(rows[2].textContent).not.toContain('Untagged');
    expect(rows[2].textContent).toContain('Rejected');
    expect(rows[1].textContent).toContain('57px');
    expect(rows[3].textContent).toContain('MACHINE PASS');

    fireEvent.click(screen.getByRole('button', { name: 'Machine Pass (1)' }));
    expect(document.querySelectorAll('.batch-table tbody tr')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Quick Wins (1)' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Sort batch files' }), { target: { value: 'name_asc' } });
    expect(document.querySelectorAll('.batch-table tbody tr')).toHaveLength(1);
  });

  it('a file whose validation did not complete shows no pass, no clean count and says why', async () => {
    await scanFolder(
      batchReport([
        batchRow('loop.pdf', {
          validationIncomplete: true,
          validationError: 'Page tree loop found',
          failedChecks: 0,
          autoFixableChecks: 0,
          triageTier: 'incomplete',
          effortScore: 100,
        }),
      ]),
    );
    const row = screen.getByText('loop.pdf').closest('tr') as HTMLElement;
    const cells = [...row.querySelectorAll('th, td')].map((c) => c.textContent);
    expect(cells.slice(0, 7)).toEqual(['loop.pdf', 'INCOMPLETE', 'Blocked (Incomplete)', 'Incomplete', '2', '?', '—']);
    expect(row.textContent).toContain('Validation did not complete: Page tree loop found.');
    expect(row.textContent).not.toMatch(/MACHINE PASS|0 automated errors/);
    expect(screen.getByRole('button', { name: 'Machine Pass (0)' })).toBeTruthy();
  });

  it('files that declare another part say so and the folder is checked against it in one click; results from another profile are stale', async () => {
    const ua1 = batchReport([
      batchRow('declares-ua2.pdf', { pdfUaPart: '2', topIssues: ['PDF/UA identification states the wrong part (1x)'] }),
      batchRow('plain.pdf', { pdfUaPart: '1' }),
    ]);
    await scanFolder(ua1);
    const row = (name: string) => screen.getByText(name).closest('tr') as HTMLElement;
    expect(row('declares-ua2.pdf').textContent).toContain('Declares PDF/UA-2');
    expect(row('plain.pdf').textContent).not.toContain('Declares');
    const offer = screen.getByRole('region', { name: 'Declared PDF/UA part' });
    expect(offer.textContent).toContain('1 File Declares PDF/UA-2 — its XMP metadata claims PDF/UA-2');
    expect(screen.queryByRole('region', { name: 'Results from another profile' })).toBeNull();

    fireEvent.click(within(offer).getByRole('button', { name: 'Check Against PDF/UA-2' }));
    await settle();
    expect(fake.next('batch_scan_folder').args).toEqual({ folderPath: '/audit', flavour: 'ua2', recursive: true });
    expect(screen.getByRole('combobox', { name: 'Validation standard flavour' })).toHaveProperty('value', 'ua2');
    await release('batch_scan_folder', { ...ua1, flavour: 'ua2' });
    // Under PDF/UA-2 it is the other file that declares another part.
    expect(row('declares-ua2.pdf').textContent).not.toContain('Declares');
    expect(row('plain.pdf').textContent).toContain('Declares PDF/UA-1');
    expect(screen.getByRole('region', { name: 'Declared PDF/UA part' }).textContent).toContain(
      '1 File Declares PDF/UA-1',
    );

    // Another profile chosen: the table is marked stale until one click scans the folder against it.
    fireEvent.change(screen.getByRole('combobox', { name: 'Validation standard flavour' }), {
      target: { value: 'wcag22' },
    });
    await settle();
    const stale = screen.getByRole('region', { name: 'Results from another profile' });
    expect(stale.textContent).toContain(
      'They were checked against PDF/UA-2 (ISO 14289-2); the selected profile is WCAG 2.2 (Machine).',
    );
    fireEvent.click(within(stale).getByRole('button', { name: 'Rescan Against WCAG 2.2 (Machine)' }));
    await settle();
    expect(fake.next('batch_scan_folder').args).toEqual({ folderPath: '/audit', flavour: 'wcag22', recursive: true });
    await release('batch_scan_folder', { ...ua1, flavour: 'wcag22' });
    expect(screen.queryByRole('region', { name: 'Results from another profile' })).toBeNull();
  });

  it('a cancelled dialog starts nothing; a failed scan shows the core text unchanged', async () => {
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    fake.answer('shell:open_dialog', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Select PDF Folder…' }));
    await settle();
    expect(fake.all('batch_scan_folder')).toHaveLength(0);
    expect(busyStripText()).toBe('');

    fake.answer('shell:open_dialog', () => '/nowhere');
    fireEvent.click(screen.getByRole('button', { name: 'Select PDF Folder…' }));
    await settle();
    await rejectCall('batch_scan_folder', 'Selected path is not a directory: /nowhere');
    expect(screen.getByText('Selected path is not a directory: /nowhere')).toBeTruthy();
    expect(document.querySelector('.batch-progress')).toBeNull();
  });

  it('Auto-Fix sends the whole report to the chosen folder, can be cancelled, and shows the partial result', async () => {
    await scanFolder();
    fake.answer('shell:open_dialog', () => '/fixed');
    fireEvent.click(screen.getByRole('button', { name: 'Batch Tier-1 Auto-Fix (2)' }));
    await settle();
    expect(fake.all('shell:open_dialog').pop()?.args.title).toBe(
      'Choose Output Folder for Fixed PDF Copies (Originals Never Overwritten)',
    );
    expect(fake.next('batch_autofix_folder').args).toEqual({ report: scanned(), outputDir: '/fixed' });
    expect(text('.batch-progress')).toContain('Running Batch Tier-1 Auto-Fix (0 / 2 · 0%)');
    // Every start button is disabled while the job runs; Open in Studio too; Cancel is not.
    for (const b of screen.getAllByRole('button', { name: /^Open in Studio/ }))
      expect(b).toHaveProperty('disabled', true);
    await emit('batch-progress', { job: 'autofix', current: 1, total: 2, fileName: 'a.pdf', cancelled: false });
    expect(busyStripText()).toContain('Auto-Fixing 1/2 · a.pdf…');

    fake.answer('cancel_batch_job', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(fake.all('cancel_batch_job')).toHaveLength(1);
    expect(busyStripText()).toContain('Cancelling batch job after current file…');

    const after = scanned();
    after.cancelled = true;
    after.files[0] = {
      ...after.files[0],
      afterCompliant: true,
      afterFailedChecks: 0,
      fixedOutputPath: '/fixed/a_PDFUA_Fixed.pdf',
      visualDiffZero: true,
      visualDiffChangedPixels: 0,
      actionsApplied: ['[LANG] Set language'],
    };
    await release('batch_autofix_folder', after);
    expect(noticeStripText()).toBe('Batch Auto-Fix cancelled. Partial fixed copies written to: /fixed');
    expect(text('.batch-warning')).toBe(
      'Batch operation cancelled by user. Showing partial results completed before cancellation (4 file(s) processed).',
    );
    const fixedRow = screen.getByText('a.pdf').closest('tr') as HTMLElement;
    expect(fixedRow.textContent).toContain('5 → 0');
    expect(fixedRow.textContent).toContain('0px Diff');
    expect(fixedRow.textContent).toContain('Fixed: [LANG] Set language · Human review required');

    // Open in Studio opens the fixed copy and shows the document workspace; the report stays.
    fireEvent.click(within(fixedRow).getByRole('button', { name: 'Open in Studio (a.pdf)' }));
    await settle();
    expect(fake.next('open_document').args).toEqual({ path: '/fixed/a_PDFUA_Fixed.pdf', flavour: 'ua1' });
    await release('open_document', session());
    expect(screen.getByRole('region', { name: 'Accessibility inspector' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    expect(screen.getByText('a.pdf')).toBeTruthy();
  });

  it('batch OCR sends the language and layout choices; exports propose their names and send the rows', async () => {
    await scanFolder();
    fireEvent.change(screen.getByRole('combobox', { name: 'Batch OCR language hint' }), { target: { value: 'de-DE' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Batch OCR layout mode' }), {
      target: { value: 'multi_column' },
    });
    fake.answer('shell:open_dialog', () => ['/ocr-out']);
    fireEvent.click(screen.getByRole('button', { name: /Batch Auto-Tag & OCR \(1\)/ }));
    await settle();
    expect(fake.next('batch_ocr_folder').args).toEqual({
      report: scanned(),
      outputDir: '/ocr-out',
      langHint: 'de-DE',
      layoutMode: 'multi_column',
    });
    expect(text('.batch-progress')).toContain('Running Batch Offline OCR & Auto-Tag (0 / 1 · 0%)');
    await release('batch_ocr_folder', scanned());
    expect(noticeStripText()).toBe('Batch Offline OCR finished. Accessible copies written to: /ocr-out');

    fake.answer('shell:save_dialog', () => '/reports/audit.csv');
    fake.answer('export_compliance_report', (a) => a.destPath);
    fireEvent.click(screen.getByRole('button', { name: 'Export CSV' }));
    await settle();
    expect(fake.all('shell:save_dialog').pop()?.args).toEqual({
      defaultPath: 'Ovra_Batch_Compliance_Audit.csv',
      filters: [{ name: 'CSV Spreadsheet', extensions: ['csv'] }],
    });
    expect(fake.all('export_compliance_report').pop()?.args).toEqual({
      destPath: '/reports/audit.csv',
      format: 'csv',
      reportTitle: 'Batch PDF/UA Compliance Audit (4 PDFs)',
      flavour: 'ua1',
      rows: scanned().files,
    });
    expect(noticeStripText()).toBe('Exported CSV compliance report to: /reports/audit.csv');

    fake.answer('shell:save_dialog', () => '/reports/audit.html');
    fake.fail(
      'export_compliance_report',
      'Failed writing compliance report to "/reports/audit.html": Permission denied (os error 13)',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Export Audit Report (HTML)' }));
    await settle();
    expect(fake.all('shell:save_dialog').pop()?.args.filters).toEqual([
      { name: 'HTML Audit Certificate', extensions: ['html'] },
    ]);
    expect(screen.getByText(/Permission denied/)).toBeTruthy();
  });

  it('buttons follow the report: none without rows, Auto-Fix disabled with nothing failing, no OCR group without eligible rows', async () => {
    await scanFolder(batchReport([]));
    expect(screen.getByText('No PDFs match the current filter.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Batch Tier-1 Auto-Fix/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Export CSV' })).toBeNull();
    expect(text('.batch-kpis')).toContain('0% automated pass');

    fake.answer('shell:open_dialog', () => '/audit');
    fireEvent.click(screen.getByRole('button', { name: /Choose Folder & Scan PDFs/ }));
    await settle();
    await release(
      'batch_scan_folder',
      batchReport([
        batchRow('ok.pdf', {
          compliant: true,
          failedChecks: 0,
          triageTier: 'pass',
          effortScore: 0,
          isLikelyScanned: true,
        }),
      ]),
    );
    expect(screen.getByRole('button', { name: 'Batch Tier-1 Auto-Fix (0)' })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('combobox', { name: 'Batch OCR language hint' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Scanned / Untagged (0)' })).toBeTruthy();
  });
});

/** What has the keyboard: the focused element's role (else tag) and name (label, caption, else text). */
function focused(): string {
  const a = document.activeElement;
  if (!a || a === document.body) return '<body>';
  const labelledBy = a.getAttribute('aria-labelledby');
  const name =
    a.getAttribute('aria-label') ??
    (labelledBy ? document.getElementById(labelledBy)?.textContent : null) ??
    a.querySelector('caption')?.textContent ??
    a.textContent;
  return `${a.getAttribute('role') ?? a.tagName.toLowerCase()}: ${name?.trim()}`;
}

/** Starts a control as the keyboard does (Enter on the focused button) and lets the frame catch up. */
async function enter(button: HTMLElement) {
  button.focus();
  fireEvent.click(button);
  await settle();
}

describe('the batch view from the keyboard and a screen reader', () => {
  it('the table has a caption and the file names as row headers; each Open in Studio names its file', async () => {
    await scanFolder();
    const table = screen.getByRole('table');
    expect(table.querySelector('caption')?.textContent).toBe(
      'PDF files audited in /audit: 4 of 4 files shown, sorted by Effort: Quick Wins First',
    );
    const headers = screen.getAllByRole('rowheader');
    expect(headers.map((h) => h.querySelector('strong')?.textContent)).toEqual([
      'a.pdf',
      'sub/scan.pdf',
      'bad.pdf',
      'ok.pdf',
    ]);
    // The visible label stays "Open in Studio" and begins the name, so speech input finds it too.
    const opens = screen.getAllByRole('button', { name: /^Open in Studio/ });
    expect(opens.map((b) => b.textContent)).toEqual([
      'Open in Studio (a.pdf)',
      'Open in Studio (sub/scan.pdf)',
      'Open in Studio (bad.pdf)',
      'Open in Studio (ok.pdf)',
    ]);
    for (const b of opens)
      expect(within(b.closest('tr')!).getByRole('rowheader').textContent).toContain(
        b.textContent!.slice('Open in Studio ('.length, -1),
      );

    fireEvent.click(screen.getByRole('button', { name: 'Machine Pass (1)' }));
    expect(table.querySelector('caption')?.textContent).toBe(
      'PDF files audited in /audit: 1 of 4 files shown, sorted by Effort: Quick Wins First',
    );
  });

  it('the keyboard goes to the progress while a job runs and to the results after it, for every job', async () => {
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    const jobs: { start: () => HTMLElement; answer: string; cmd: string; progress: string; reply: BatchScanReport }[] =
      [
        {
          start: () => screen.getByRole('button', { name: 'Select PDF Folder…' }),
          answer: '/audit',
          cmd: 'batch_scan_folder',
          progress: 'Scanning PDFs Offline',
          reply: scanned(),
        },
        {
          start: () => screen.getByRole('button', { name: /Choose Folder & Scan PDFs/ }),
          answer: '/audit',
          cmd: 'batch_scan_folder',
          progress: 'Scanning PDFs Offline',
          reply: scanned(),
        },
        {
          start: () => screen.getByRole('button', { name: /Batch Tier-1 Auto-Fix/ }),
          answer: '/fixed',
          cmd: 'batch_autofix_folder',
          progress: 'Running Batch Tier-1 Auto-Fix',
          reply: scanned(),
        },
        // After OCR no row needs it: the button that started the job is gone.
        {
          start: () => screen.getByRole('button', { name: /Batch Auto-Tag & OCR/ }),
          answer: '/ocr-out',
          cmd: 'batch_ocr_folder',
          progress: 'Running Batch Offline OCR & Auto-Tag',
          reply: batchReport([batchRow('a.pdf'), batchRow('sub/scan.pdf', { afterCompliant: true })]),
        },
      ];
    for (const job of jobs) {
      fake.answer('shell:open_dialog', () => job.answer);
      await enter(job.start());
      expect(focused()).toBe(`status: ${job.progress}`);
      await release(job.cmd, job.reply);
      expect(focused()).toMatch(/^table: PDF files audited in \/audit: /);
    }
    expect(screen.queryByRole('button', { name: /Batch Auto-Tag & OCR/ })).toBeNull();

    // With no row shown the results region takes it.
    fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (1)' }));
    fake.answer('shell:open_dialog', () => '/fixed');
    await enter(screen.getByRole('button', { name: /Batch Tier-1 Auto-Fix/ }));
    await release('batch_autofix_folder', batchReport([batchRow('a.pdf', { afterCompliant: true })]));
    expect(screen.getByText('No PDFs match the current filter.')).toBeTruthy();
    expect(focused()).toBe('section: Batch audit results');
  });

  it('a failed job gives the keyboard back to the button that started it; one moved on keeps its place', async () => {
    await scanFolder();
    fake.answer('shell:open_dialog', () => '/fixed');
    await enter(screen.getByRole('button', { name: /Batch Tier-1 Auto-Fix/ }));
    await rejectCall('batch_autofix_folder', 'Output folder is not writable: /fixed');
    expect(focused()).toBe('button: Batch Tier-1 Auto-Fix (2)');

    await enter(screen.getByRole('button', { name: /Batch Tier-1 Auto-Fix/ }));
    const chip = screen.getByRole('button', { name: 'All (4)' });
    chip.focus();
    await release('batch_autofix_folder', scanned());
    expect(document.activeElement).toBe(chip);
  });
});
