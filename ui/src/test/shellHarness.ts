// A fresh fake host for every test of a file, removed with the rendered tree after it, and the few awaits the
// rendering tests share.
import { act, cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { installTransport } from '../shell';
import { FakeShell, flush } from './fakeShell';

/** Lets replies and the renders they cause run to the end. */
export async function settle(): Promise<void> {
  await act(async () => {
    await flush(10);
  });
}

export interface ShellHarness {
  /** Releases the oldest pending call of a command with this value and lets the frame catch up. */
  release(cmd: string, value: unknown): Promise<void>;
  /** Fails the oldest pending call of a command with this native text and lets the frame catch up. */
  rejectCall(cmd: string, error: string): Promise<void>;
}

/**
 * Installs a new FakeShell before each test and hands it to `setup` (which may register answers); after each test
 * unmounts what was rendered and restores the real timers and globals.
 */
export function fakeShellPerTest(setup?: (fake: FakeShell) => void): ShellHarness {
  let fake: FakeShell | null = null;
  beforeEach(() => {
    fake = new FakeShell().install();
    setup?.(fake);
  });
  afterEach(() => {
    cleanup();
    installTransport(null);
    fake = null;
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  const current = (): FakeShell => {
    if (!fake) throw new Error('no fake host outside a test');
    return fake;
  };
  return {
    async release(cmd, value) {
      await act(async () => {
        current().next(cmd).resolve(value);
        await flush(10);
      });
    },
    async rejectCall(cmd, error) {
      await act(async () => {
        current().next(cmd).reject(error);
        await flush(10);
      });
    },
  };
}

/** The text of the busy strip. */
export function busyStripText(): string {
  return document.querySelector('.strip.busy')?.textContent ?? '';
}

/** The text of the visible notice strip. */
export function noticeStripText(): string {
  return document.querySelector('.strip.notice .grow')?.textContent ?? '';
}
