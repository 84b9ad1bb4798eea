// Files handed to the application from outside: the core's queue is read at start and once more shortly after
// (an item may arrive while the page loads), and later ones arrive as events.
import { useEffect } from 'react';
import { handleExternalEvent, handleExternalList, SECOND_PEEK_MS } from '../logic/external';
import * as shell from '../shell';
import { invoke } from '../shell';
import { tryListen, useLatest } from './events';

export function useExternalOpens(open: (path: string) => void): void {
  const latest = useLatest(open);
  useEffect(() => {
    let ended = false;
    const host = {
      ack: (upToId: number) => invoke('ack_pending_open_files', { upToId }),
      open: (path: string) => {
        if (!ended) latest.current(path);
      },
    };
    const peek = () => {
      if (ended) return;
      invoke('peek_pending_open_files', {})
        .then((list) => {
          if (!ended) handleExternalList(list, host);
        })
        .catch(() => undefined);
    };
    const off = tryListen(() =>
      shell.listen('open-external-pdf', (payload) => {
        if (!ended) handleExternalEvent(payload, host);
      }),
    );
    peek();
    const timer = off ? setTimeout(peek, SECOND_PEEK_MS) : null;
    return () => {
      ended = true;
      if (timer !== null) clearTimeout(timer);
      off?.();
    };
  }, [latest]);
}
