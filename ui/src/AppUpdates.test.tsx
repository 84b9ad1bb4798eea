import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { FakeShell, flush } from './test/fakeShell';
import { appHarness } from './test/appHarness';
import { settle } from './test/shellHarness';
import { session } from './test/fixtures';

let fake: FakeShell;
const { release, rejectCall, openSample } = appHarness((f) => (fake = f));

describe('App frame: updates', () => {
  it('update check: up-to-date text clears after 4 s, a second check meanwhile is ignored', async () => {
    vi.useFakeTimers();
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /Check Updates/ }));
    await settle();
    expect(screen.getByText(/Checking signed release manifest…/)).toBeTruthy();
    await act(async () => {
      fake.emit('menu-action', 'app_check_updates');
      await flush();
    });
    expect(fake.all('shell:check_update')).toHaveLength(1);
    await release('shell:check_update', { available: false });
    expect(screen.getByText(/Up to date \(v1.4.0\)/)).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(4000);
    });
    expect(screen.getByText(/v1.4.0 · Check Updates/)).toBeTruthy();
  });

  it('installing an update asks first when there is unexported work and reports a failure', async () => {
    fake.answer('shell:check_update', () => ({ available: true, version: '1.5.0' }));
    render(<App />);
    await settle();
    await openSample(session({ snapshotId: 's1', canUndo: true }));
    fake.answer('undo_edit', () => session({ snapshotId: 's0' }));
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /Check Updates/ }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Install Update v1.5.0' }));
    await settle();
    const q = fake.next('shell:message');
    expect(q.args.message).toBe(
      'You have unexported PDF/UA remediation changes in the current document. Installing the update will restart Ovra and discard unexported edits. Continue anyway?',
    );
    await act(async () => {
      q.resolve(true);
      await flush(10);
    });
    expect(screen.getByRole('button', { name: /Installing v1.5.0…/ })).toBeTruthy();
    await rejectCall('shell:install_update', 'signature mismatch');
    expect(screen.getByRole('alert').textContent).toContain('Update install failed: signature mismatch');
    expect(fake.all('shell:restart')).toHaveLength(0);
  });

  it('an unreachable update server shows the offline text for 4.5 s', async () => {
    vi.useFakeTimers();
    fake.fail('shell:check_update', 'network down');
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /Check Updates/ }));
    await settle();
    expect(screen.getByText(/Offline — unable to reach update server/)).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(4499);
    });
    expect(screen.getByText(/Offline — unable to reach update server/)).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByText(/Offline — unable to reach update server/)).toBeNull();
  });
});
