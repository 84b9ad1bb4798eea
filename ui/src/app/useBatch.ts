// The batch folder audit: its progress as the core reports it.
import { useState } from 'react';
import * as shell from '../shell';
import { tryListen, useListeners } from './events';

export function useBatch() {
  const [progress, setProgress] = useState<unknown>(null);
  useListeners(() => [tryListen(() => shell.listen('batch-progress', (p) => setProgress(p)))]);
  return { progress };
}
