import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from './test/fakeShell';
import * as shell from './shell';

afterEach(() => shell.installTransport(null));

describe('shell', () => {
  it('resolves with the value and rejects with the native text unchanged', async () => {
    const fake = new FakeShell().install();
    fake.answer('render_page', (a) => ({ page: a.page, width: 10, height: 10, dataUrl: 'x' }));
    fake.fail('open_document', 'File not found: "/x.pdf"');
    await expect(shell.invoke('render_page', { page: 2, width: 860 })).resolves.toMatchObject({ page: 2 });
    await expect(shell.invoke('open_document', { path: '/x.pdf' })).rejects.toThrow('File not found: "/x.pdf"');
  });

  it('message answers true only for OK', async () => {
    const fake = new FakeShell().install();
    fake.answer('shell:message', () => 'yes');
    expect(await shell.message({ message: 'm' })).toBe(false);
    fake.answer('shell:message', () => true);
    expect(await shell.confirm('t', 'm')).toBe(true);
    expect(fake.all('shell:message')[1].args).toEqual({
      title: 't',
      message: 'm',
      kind: 'warning',
      buttons: 'ok_cancel',
    });
  });

  it.each([
    ['a null value means installed', { ok: true, value: null }, null],
    ['a text value is the failure', { ok: true, value: 'download interrupted' }, 'download interrupted'],
    ['an error reply is the failure', { ok: false, error: 'signature mismatch' }, 'signature mismatch'],
  ] as const)('update install: %s', async (_name, reply, failure) => {
    shell.installTransport({ call: async () => reply, subscribe() {} });
    const done = shell.installUpdate();
    if (failure === null) await expect(done).resolves.toBeUndefined();
    else await expect(done).rejects.toThrow(failure);
  });

  it('delivers events to listeners until they stop listening', () => {
    const fake = new FakeShell().install();
    const got: unknown[] = [];
    const off = shell.listen('menu-action', (id) => got.push(id));
    fake.emit('menu-action', 'file_open');
    off();
    fake.emit('menu-action', 'file_sample');
    expect(got).toEqual(['file_open']);
  });

  it('keeps only string paths of drag-and-drop events', () => {
    const fake = new FakeShell().install();
    const got: unknown[] = [];
    shell.onDragDrop((p) => got.push(p));
    fake.emit('shell:drag-drop', { type: 'drop', paths: ['/a.pdf', 3, null] });
    fake.emit('shell:drag-drop', 'garbage');
    expect(got).toEqual([{ type: 'drop', paths: ['/a.pdf'] }]);
  });

  it('talks to the desktop host through the script message handler and its emit hook', async () => {
    shell.installTransport(null);
    const posted: string[] = [];
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: {
        ovra: {
          postMessage: (text: string) => {
            posted.push(text);
            return Promise.resolve({ ok: true, value: '1.4.0' });
          },
        },
      },
    };
    try {
      expect(await shell.appVersion()).toBe('1.4.0');
      expect(JSON.parse(posted[0])).toEqual({ cmd: 'shell:app_version', args: {} });
      const got: unknown[] = [];
      shell.listen('ocr-progress', (p) => got.push(p));
      (window as unknown as { __ovraShell: { emit(n: string, t: string): void } }).__ovraShell.emit(
        'ocr-progress',
        '{"currentPage":1,"phase":"ocr","totalPages":2}',
      );
      expect(got).toEqual([{ currentPage: 1, phase: 'ocr', totalPages: 2 }]);
    } finally {
      delete (window as unknown as { webkit?: unknown }).webkit;
    }
  });

  it('talks to the test host over HTTP with the token from the page address', async () => {
    shell.installTransport(null);
    window.history.replaceState(null, '', '/?token=abc123');
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ ok: true, value: null }), { status: 200 }));
    vi.stubGlobal('fetch', fetchMock);
    try {
      await shell.setTitle('Ovra');
      const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
      expect(url).toBe('/__ovra/invoke');
      expect((init.headers as Record<string, string>)['X-Ovra-Token']).toBe('abc123');
      expect(JSON.parse(init.body as string)).toEqual({ cmd: 'shell:set_title', args: { title: 'Ovra' } });
      // A reload without the query keeps the token.
      shell.installTransport(null);
      window.history.replaceState(null, '', '/');
      fetchMock.mockResolvedValueOnce(new Response('', { status: 403 }));
      await expect(shell.setTitle('x')).rejects.toThrow('HTTP 403');
      const [, init2] = fetchMock.mock.calls[1] as unknown as [string, RequestInit];
      expect((init2.headers as Record<string, string>)['X-Ovra-Token']).toBe('abc123');
    } finally {
      vi.unstubAllGlobals();
      sessionStorage.clear();
    }
  });
});
