import { describe, expect, it } from 'vitest';
import { ShellError } from '../shell';
import { documentReducer, INITIAL_DOCUMENT } from './documentState';
import { runCommand, type CommandRun } from './runCommand';
import { createStore } from './store';

function setup() {
  return { store: createStore(documentReducer, { ...INITIAL_DOCUMENT, errorText: 'old', noticeText: 'note' }) };
}

describe('runCommand', () => {
  it('is busy with its status text while the call runs and hands the reply over', async () => {
    const { store } = setup();
    let during = store.get();
    let got = '';
    const ok = await runCommand(store, {
      statusText: 'Working on it…',
      call: async () => {
        during = store.get();
        return 'reply';
      },
      done: (r) => {
        got = r;
      },
    });
    expect(ok).toBe(true);
    expect(got).toBe('reply');
    expect(during).toMatchObject({ busy: true, statusText: 'Working on it…', errorText: null, noticeText: 'note' });
    expect(store.get()).toMatchObject({ busy: false, statusText: '' });
  });

  it('refuses to start while another command runs', async () => {
    const { store } = setup();
    store.dispatch({ type: 'begin', statusText: 'first', clearNotice: false });
    let called = false;
    expect(await runCommand(store, { statusText: 'second', call: async () => (called = true) })).toBe(false);
    expect(called).toBe(false);
    expect(store.get()).toMatchObject({ busy: true, statusText: 'first' });
  });

  it.each<[string, Partial<CommandRun<never>>, string, string | null]>([
    ['shows the core text', {}, 'Not a PDF: "/a.pdf"', 'Not a PDF: "/a.pdf"'],
    ['formats the text', { failure: (t) => `Failed: ${t}` }, 'engine died', 'Failed: engine died'],
    ['shows a superseded open when not asked to be quiet', {}, 'STALE_OPEN: newer', 'STALE_OPEN: newer'],
    ['keeps a superseded open quiet', { quietWhenSuperseded: true }, 'STALE_OPEN: newer', null],
    [
      'shows other failures of a quiet open',
      { quietWhenSuperseded: true },
      'STALE_SESSION: moved',
      'STALE_SESSION: moved',
    ],
  ])('a failure %s', async (_name, opts, text, shown) => {
    const { store } = setup();
    const ok = await runCommand(store, {
      statusText: 'S',
      call: () => Promise.reject(new ShellError(text)),
      ...opts,
    });
    expect(ok).toBe(false);
    expect(store.get()).toMatchObject({ busy: false, errorText: shown });
  });

  it('clears the notice only when asked', async () => {
    const { store } = setup();
    await runCommand(store, { statusText: 'S', clearNotice: true, call: async () => null });
    expect(store.get().noticeText).toBeNull();
  });
});
