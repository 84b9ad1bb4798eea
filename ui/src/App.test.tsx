import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { TOO_DAMAGED } from './app/useDocumentCommands';
import { SCROLL_MODE_KEY } from './logic/prefs';
import { FakeShell, flush } from './test/fakeShell';
import { appHarness } from './test/appHarness';
import { busyStripText, noticeStripText, settle } from './test/shellHarness';
import { analysisRecord, session } from './test/fixtures';

let fake: FakeShell;
const { release, rejectCall, openSample, lastTitle } = appHarness((f) => (fake = f));

describe('App frame', () => {
  it('shows the welcome screen, opens the sample and shows the workspace', async () => {
    render(<App />);
    await settle();
    expect(screen.getByRole('heading', { name: 'Open a PDF to inspect compliance' })).toBeTruthy();
    expect(lastTitle()).toBe('Ovra');
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    await settle();
    expect(busyStripText()).toContain('Generating Fall 2026 Syllabus sample & running veraPDF…');
    expect(fake.next('create_sample_document').args).toEqual({ flavour: 'ua1' });
    await release('create_sample_document', session());
    expect(screen.getByRole('region', { name: 'Accessibility inspector' })).toBeTruthy();
    expect(screen.getByText('2 Failing Rules · 5 Checks')).toBeTruthy();
    expect(screen.getByText('PDF 1.7 · 3p · 20 KB')).toBeTruthy();
    expect(lastTitle()).toBe('Syllabus.pdf — Ovra');
    expect(screen.queryByText('• Unsaved')).toBeNull();
  });

  it('an open superseded in the core shows no error; other failures show the text unchanged', async () => {
    fake.answer('shell:open_dialog', () => '/docs/a.pdf');
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Open PDF…' }));
    await settle();
    expect(fake.next('open_document').args).toEqual({ path: '/docs/a.pdf', flavour: 'ua1' });
    await rejectCall('open_document', 'STALE_OPEN: superseded');
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open PDF…' }));
    await settle();
    await rejectCall('open_document', 'Not a PDF: "/docs/a.pdf"');
    expect(screen.getByRole('alert').textContent).toContain('Not a PDF: "/docs/a.pdf"');
  });

  it("draws page 1 of a long document while its analysis runs, and only the open in flight's copy", async () => {
    fake.answer('shell:open_dialog', () => '/docs/long.pdf');
    render(<App />);
    await settle();
    const page1 = { page: 1, width: 860, height: 1113, dataUrl: 'data:image/png;base64,AA' };
    const staged = (openSeq: number, path = '/docs/long.pdf') => ({ openSeq, path, displayName: 'long.pdf' });
    const cases: [string, () => Promise<void>][] = [
      [
        'the open fails',
        async () => {
          await rejectCall('open_document', 'Not a PDF: "/docs/long.pdf"');
          expect(screen.queryByRole('img', { name: 'Page 1 of long.pdf' })).toBeNull();
          expect(
            screen.getByRole('heading', { name: 'Open a PDF to inspect compliance' }),
            'nothing shown as opened',
          ).toBeTruthy();
          expect(screen.getByRole('alert').textContent).toContain('Not a PDF: "/docs/long.pdf"');
        },
      ],
      [
        'the analysis arrives',
        async () => {
          await release('open_document', session({ displayName: 'long.pdf', originalPath: '/docs/long.pdf' }));
          expect(screen.getByRole('tab', { name: /Audit/ })).toBeTruthy();
          expect(screen.getByRole('img', { name: 'Page 1 of long.pdf' })).toBeTruthy();
        },
      ],
    ];
    for (const [name, end] of cases) {
      fireEvent.click(screen.getByRole('button', { name: 'Open PDF…' }));
      await settle();
      // Another path's copy (an open this frame did not ask for) is not shown.
      await act(async () => {
        fake.emit('document-staged', staged(6, '/docs/other.pdf'));
        await flush(10);
      });
      expect(fake.pending('render_page'), name).toHaveLength(0);
      await act(async () => {
        fake.emit('document-staged', staged(7));
        await flush(10);
      });
      expect(fake.next('render_page').args, name).toMatchObject({ page: 1, openSeq: 7 });
      expect(screen.getByText('Checking long.pdf…'), name).toBeTruthy();
      expect(busyStripText(), name).toContain('Running local veraPDF & StructTree inspection…');
      await release('render_page', page1);
      expect(screen.getByRole('img', { name: 'Page 1 of long.pdf' }), name).toBeTruthy();
      expect(screen.queryByRole('tab', { name: /Audit/ }), name).toBeNull();
      await end();
      expect(screen.queryByText('Checking long.pdf…'), name).toBeNull();
      for (const c of fake.pending('render_page')) c.resolve(page1);
      await settle();
    }
  });

  it('refuses an open while busy and re-checks busy after the confirmation', async () => {
    render(<App />);
    await settle();
    await openSample(session({ snapshotId: 's1' }));
    // Make the document unexported so opening asks first.
    fake.answer('shell:save_dialog', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' })); // disabled: canUndo false
    expect(fake.all('undo_edit')).toHaveLength(0);
    await act(async () => {
      fake.emit('menu-action', 'file_sample');
      await flush(10);
    });
    // Not dirty: no question, the sample reloads.
    expect(fake.pending('shell:message')).toHaveLength(0);
    await release('create_sample_document', session({ snapshotId: 's2', canUndo: true }));
    // Auto-Fix makes a new snapshot, so the document becomes unexported.
    fireEvent.click(screen.getByRole('button', { name: /Auto-Fix/ }));
    await settle();
    await release('run_autofix', {
      session: session({ snapshotId: 's3', canUndo: true }),
      autofix: { beforeFailedChecks: 5, afterFailedChecks: 1, actionsApplied: ['x'], warnings: [] },
      visualDiff: { zeroPixelDiff: true, pagesCompared: 3, totalChangedPixels: 0, maxPageRmse: 0 },
    });
    expect(screen.getByText('• Unsaved')).toBeTruthy();
    expect(screen.getByText('Auto-Fix 5 → 1')).toBeTruthy();
    expect(screen.getByText('0px Visual Diff (3p @ 150 DPI)')).toBeTruthy();
    expect(lastTitle()).toBe('• Syllabus.pdf — Ovra');
    // An external open asks; while the question is up, an undo starts; OK must then do nothing.
    await act(async () => {
      fake.emit('open-external-pdf', '/docs/other.pdf');
      await flush(10);
    });
    const question = fake.next('shell:message');
    expect(question.args.message).toBe(
      'You have unexported remediation changes in the current document. Open another PDF and discard unexported edits?',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await settle();
    expect(fake.pending('undo_edit')).toHaveLength(1);
    await act(async () => {
      question.resolve(true);
      await flush(10);
    });
    expect(fake.all('open_document')).toHaveLength(0);
    // A drop while busy is refused with a message.
    await act(async () => {
      fake.emit('shell:drag-drop', { type: 'drop', paths: ['/docs/x.pdf'] });
      await flush(5);
    });
    await release('undo_edit', session({ snapshotId: 's2', canRedo: true }));
    expect(screen.getByRole('alert').textContent).toContain(
      'Please wait for the current remediation or OCR task to finish before dropping another PDF.',
    );
  });

  it('drops: the first .pdf in any case opens, other files give a message', async () => {
    render(<App />);
    await settle();
    await act(async () => {
      fake.emit('shell:drag-drop', { type: 'enter', paths: [] });
      await flush();
    });
    expect(screen.getByText('Drop PDF to Inspect')).toBeTruthy();
    await act(async () => {
      fake.emit('shell:drag-drop', { type: 'drop', paths: ['/d/notes.txt'] });
      await flush();
    });
    expect(screen.queryByText('Drop PDF to Inspect')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('Please drop a .pdf file to inspect.');
    await act(async () => {
      fake.emit('shell:drag-drop', { type: 'drop', paths: ['/d/folder', '/d/SCAN.PDF'] });
      await flush();
    });
    expect(fake.next('open_document').args.path).toBe('/d/SCAN.PDF');
  });

  it('external items are acknowledged and only the newest is opened, once', async () => {
    fake.answer('peek_pending_open_files', null);
    render(<App />);
    await settle();
    const peek = fake.next('peek_pending_open_files');
    await act(async () => {
      peek.resolve([
        { id: 101, path: '/q/1.pdf' },
        { id: 102, path: '/q/2.pdf' },
      ]);
      await flush(10);
    });
    expect(fake.next('ack_pending_open_files').args).toEqual({ upToId: 102 });
    expect(fake.next('open_document').args.path).toBe('/q/2.pdf');
    await act(async () => {
      fake.emit('open-external-pdf', { id: 102, path: '/q/2.pdf' });
      await flush(10);
    });
    expect(fake.all('open_document')).toHaveLength(1);
  });

  it('closing asks only when there is unexported work', async () => {
    fake.answer('shell:close_window', () => null);
    render(<App />);
    await settle();
    await act(async () => {
      fake.emit('shell:close-requested', {});
      await flush(10);
    });
    expect(fake.all('shell:close_window')).toHaveLength(1);
    expect(fake.all('shell:message')).toHaveLength(0);
    await openSample(session({ snapshotId: 's1', canUndo: true }));
    fake.answer('undo_edit', () => session({ snapshotId: 's0', canRedo: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await settle();
    await act(async () => {
      fake.emit('shell:close-requested', {});
      await flush(10);
    });
    const q = fake.next('shell:message');
    expect(q.args).toMatchObject({
      title: 'Unexported Remediation Changes',
      message: 'You have unexported PDF/UA remediation changes. Close Ovra without exporting your fixed PDF?',
      kind: 'warning',
    });
    await act(async () => {
      q.resolve(false);
      await flush(10);
    });
    expect(fake.all('shell:close_window')).toHaveLength(1);
  });

  it('export marks the state exported; an undo afterwards makes it unexported again', async () => {
    render(<App />);
    await settle();
    await openSample(session({ snapshotId: 's1', canUndo: true }));
    fake.answer('undo_edit', () => session({ snapshotId: 's0', canRedo: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await settle();
    expect(screen.getByText('• Unsaved')).toBeTruthy();
    fake.answer('shell:save_dialog', (a) => `/out/${a.defaultPath}`);
    fireEvent.click(screen.getByRole('button', { name: /Export PDF/ }));
    await settle();
    expect(fake.next('export_pdf').args).toEqual({ destPath: '/out/Syllabus_PDFUA_Fixed.pdf' });
    await release('export_pdf', '/out/Syllabus_PDFUA_Fixed.pdf');
    expect(noticeStripText()).toBe('Exported fixed PDF to: /out/Syllabus_PDFUA_Fixed.pdf');
    expect(screen.queryByText('• Unsaved')).toBeNull();
    fake.answer('redo_edit', () => session({ snapshotId: 's1', canUndo: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Redo' }));
    await settle();
    expect(screen.getByText('• Unsaved')).toBeTruthy();
  });

  it('a failed profile switch keeps the old profile and says so', async () => {
    render(<App />);
    await settle();
    await openSample();
    fireEvent.change(screen.getByRole('combobox', { name: 'Validation standard flavour' }), {
      target: { value: 'ua2' },
    });
    await settle();
    expect(
      screen
        .getAllByRole('status')
        .map((e) => e.textContent)
        .join('|'),
    ).toContain('Re-validating against UA2…');
    await rejectCall('revalidate', 'engine died');
    expect(screen.getByRole('alert').textContent).toContain(
      'Failed to switch to UA2 (still showing UA1 report): engine died',
    );
    expect((screen.getByRole('combobox', { name: 'Validation standard flavour' }) as HTMLSelectElement).value).toBe(
      'ua1',
    );
  });

  it('Auto-Fix that applied nothing shows its first warning as an error', async () => {
    render(<App />);
    await settle();
    await openSample();
    fireEvent.click(screen.getByRole('button', { name: /Auto-Fix/ }));
    await settle();
    expect(fake.next('run_autofix').args).toEqual({ flavour: 'ua1', options: { language: 'en-US' } });
    await release('run_autofix', {
      session: session({ snapshotId: 'b'.repeat(32) }),
      autofix: { beforeFailedChecks: 5, afterFailedChecks: 5, actionsApplied: [], warnings: ['Nothing safe to fix'] },
      visualDiff: null,
    });
    expect(screen.getByRole('alert').textContent).toContain('Nothing safe to fix');
  });

  it.each([
    // the render failure, whether Auto-Fix then calls the core
    ['PDFium failed to open for page render ("/tmp/s/orig-1.pdf"): format error', false],
    // Another failure (a time limit) may not happen again: Auto-Fix still runs.
    ['PDFium render failed: a page took longer than 20 s', true],
  ])('after the render failure %j Auto-Fix runs: %s', async (failure, runs) => {
    localStorage.setItem(SCROLL_MODE_KEY, 'single');
    render(<App />);
    await settle();
    await openSample();
    await rejectCall('render_page', failure);
    fireEvent.click(screen.getByRole('button', { name: /Auto-Fix/ }));
    await settle();
    expect(fake.all('run_autofix')).toHaveLength(runs ? 1 : 0);
    // A file PDFium cannot open is refused in plain words.
    if (!runs) expect(document.querySelector('.strip.error')?.textContent).toContain(TOO_DAMAGED);
  });

  it('the single view never shows a reply for a page the user has left', async () => {
    localStorage.setItem(SCROLL_MODE_KEY, 'single');
    render(<App />);
    await settle();
    await openSample();
    const first = fake.next('render_page');
    // Each render names the view it was asked for under, told to the core first: the page alone.
    const views = () => fake.all('set_pages_in_view').map((c) => c.args);
    expect(first.args).toEqual({ page: 1, width: 860, viewSeq: views().at(-1)?.seq });
    expect(views().at(-1)).toMatchObject({ area: 'pages', pages: [1] });
    fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
    await settle();
    const second = fake.pending('render_page')[1];
    expect(second.args).toEqual({ page: 2, width: 860, viewSeq: views().at(-1)?.seq });
    expect(views().at(-1)).toMatchObject({ area: 'pages', pages: [2] });
    expect(second.args.viewSeq).toBeGreaterThan(first.args.viewSeq as number);
    await act(async () => {
      first.resolve({ page: 1, width: 860, height: 1113, dataUrl: 'data:image/png;base64,AAA' });
      await flush(10);
    });
    expect(screen.queryByRole('img', { name: /Page 1 of/ })).toBeNull();
    expect(screen.getByText('Rendering page 2 of Syllabus.pdf via native PDFium…')).toBeTruthy();
    await act(async () => {
      second.resolve({ page: 2, width: 860, height: 1113, dataUrl: 'data:image/png;base64,BBB' });
      await flush(10);
    });
    expect(screen.getByRole('img', { name: 'Page 2 of Syllabus.pdf' })).toBeTruthy();
    // Zooming keeps the old image until the new width arrives.
    fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    await settle();
    expect(screen.getByRole('img', { name: 'Page 2 of Syllabus.pdf' })).toBeTruthy();
    await rejectCall('render_page', 'bitmap too large');
    expect(screen.getByText('Unable to render page 2 of Syllabus.pdf')).toBeTruthy();
    expect(
      screen
        .getAllByRole('alert')
        .map((e) => e.textContent)
        .join('|'),
    ).toContain('PDFium render error: bitmap too large');
  });

  it('the menu Undo while busy does nothing', async () => {
    render(<App />);
    await settle();
    await openSample(session({ canUndo: true }));
    fireEvent.click(screen.getByRole('button', { name: /Auto-Fix/ }));
    await settle();
    await act(async () => {
      fake.emit('menu-action', 'edit_undo');
      await flush(10);
    });
    expect(fake.all('undo_edit')).toHaveLength(0);
  });

  it('the page-jump field clamps and the issues filter moves among issue pages', async () => {
    localStorage.setItem(SCROLL_MODE_KEY, 'single');
    render(<App />);
    await settle();
    await openSample(session({}, analysisRecord({ validation: { pageIssueCounts: { '2': 3, '3': 1 } } })));
    const field = screen.getByRole('textbox', { name: 'Jump to page number' }) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '9a9' } });
    expect(field.value).toBe('99');
    fireEvent.blur(field);
    await settle();
    expect(field.value).toBe('3');
    fireEvent.click(screen.getByRole('button', { name: /Issues \(2p\)/ }));
    await settle();
    expect(screen.getByRole('button', { name: 'Previous issue page' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Previous issue page' }));
    await settle();
    expect(field.value).toBe('2');
  });

  it('peeks at the external queue at start and again 350 ms later', async () => {
    vi.useFakeTimers();
    render(<App />);
    await settle();
    expect(fake.all('peek_pending_open_files')).toHaveLength(1);
    await act(async () => {
      vi.advanceTimersByTime(349);
    });
    expect(fake.all('peek_pending_open_files')).toHaveLength(1);
    await act(async () => {
      vi.advanceTimersByTime(1);
      await flush();
    });
    expect(fake.all('peek_pending_open_files')).toHaveLength(2);
  });

  it('recent documents open from the welcome screen and can be cleared', async () => {
    localStorage.setItem(
      'ovra_recent_pdfs_v1',
      JSON.stringify([{ path: '/r/one.pdf', name: 'one.pdf', openedAt: 1 }, 'junk']),
    );
    render(<App />);
    await settle();
    expect(screen.getByRole('heading', { name: 'Recent Documents' })).toBeTruthy();
    fireEvent.click(screen.getByTitle('/r/one.pdf'));
    await settle();
    expect(fake.next('open_document').args.path).toBe('/r/one.pdf');
    await rejectCall('open_document', 'gone');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.queryByRole('heading', { name: 'Recent Documents' })).toBeNull();
    expect(localStorage.getItem('ovra_recent_pdfs_v1')).toBeNull();
  });

  it('keyboard: Ctrl+F opens find even while typing, Escape closes it, Ctrl+2 picks a tab, arrows step pages', async () => {
    localStorage.setItem(SCROLL_MODE_KEY, 'single');
    render(<App />);
    await settle();
    await openSample();
    const field = screen.getByRole('textbox', { name: 'Jump to page number' }) as HTMLInputElement;
    fireEvent.keyDown(field, { key: 'f', ctrlKey: true });
    await settle();
    expect(screen.getByRole('search', { name: 'Find text in PDF' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('search', { name: 'Find text in PDF' })).toBeNull();
    fireEvent.keyDown(field, { key: '2', ctrlKey: true });
    expect(screen.getByRole('tab', { name: /Audit/ }).getAttribute('aria-selected')).toBe('true');
    // A red count says in words what its colour means.
    expect(screen.getByRole('tab', { name: /^Audit ?\d+ ?needs fixes$/ })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: '2', ctrlKey: true });
    expect(screen.getByRole('tab', { name: /Screen Reader/ }).getAttribute('aria-selected')).toBe('true');
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: 'ArrowRight' });
    await settle();
    expect(field.value).toBe('2');
    fireEvent.keyDown(document.body, { key: 'End' });
    await settle();
    expect(field.value).toBe('3');
  });

  it('the split handle moves by 3 within 34..72 and is saved', async () => {
    render(<App />);
    await settle();
    await openSample();
    const handle = screen.getByRole('separator', { name: 'Resize PDF preview and inspector panels' });
    expect(handle.getAttribute('aria-valuenow')).toBe('54');
    for (let i = 0; i < 10; i++) fireEvent.keyDown(handle, { key: 'ArrowRight' });
    expect(handle.getAttribute('aria-valuenow')).toBe('72');
    fireEvent.keyDown(handle, { key: 'ArrowLeft' });
    expect(handle.getAttribute('aria-valuenow')).toBe('69');
    expect(localStorage.getItem('ovra_split_pct_v1')).toBe('69');
  });

  it('an open metadata editor marks the title dirty without marking the document unsaved', async () => {
    render(<App />);
    await settle();
    await openSample();
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    await settle();
    expect(lastTitle()).toBe('• Syllabus.pdf — Ovra');
    expect(screen.queryByText('• Unsaved')).toBeNull();
    fake.answer('shell:close_window', () => null);
    await act(async () => {
      fake.emit('shell:close-requested', {});
      await flush(10);
    });
    expect(fake.pending('shell:message')).toHaveLength(1);
  });

  it('in the batch view the profile switch changes only the selector and the title names the batch audit', async () => {
    render(<App />);
    await settle();
    await openSample();
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    await settle();
    expect(lastTitle()).toBe('Batch Folder Audit — Ovra');
    fireEvent.change(screen.getByRole('combobox', { name: 'Validation standard flavour' }), {
      target: { value: 'wcag22' },
    });
    await settle();
    expect(fake.all('revalidate')).toHaveLength(0);
    expect((screen.getByRole('combobox', { name: 'Validation standard flavour' }) as HTMLSelectElement).value).toBe(
      'wcag22',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Document' }));
    await settle();
    expect(lastTitle()).toBe('Syllabus.pdf — Ovra');
  });
});
