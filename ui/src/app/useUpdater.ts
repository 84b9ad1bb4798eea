// The application's version and its updates: checking the signed release manifest, and installing with a restart.
import { useEffect } from 'react';
import { installQuestion } from '../logic/frame';
import type { UpdateInfo } from '../protocol';
import * as shell from '../shell';
import { errorText } from '../shell';
import { useStore } from './store';
import { ask, type DocumentSession } from './useDocumentSession';

export interface UpdaterState {
  appVersion: string;
  checking: boolean;
  installing: boolean;
  available: UpdateInfo | null;
  /** A passing note beside the version: checking, up to date, offline. */
  status: string | null;
}

export type UpdaterAction =
  | { type: 'version'; version: string }
  | { type: 'checking'; on: boolean }
  | { type: 'installing'; on: boolean }
  | { type: 'available'; info: UpdateInfo | null }
  | { type: 'status'; text: string | null }
  /** A passing note ends, unless another has replaced it meanwhile. */
  | { type: 'status-expired'; text: string };

export function updaterReducer(s: UpdaterState, a: UpdaterAction): UpdaterState {
  switch (a.type) {
    case 'version':
      return { ...s, appVersion: a.version };
    case 'checking':
      return { ...s, checking: a.on };
    case 'installing':
      return { ...s, installing: a.on };
    case 'available':
      return { ...s, available: a.info };
    case 'status':
      return { ...s, status: a.text };
    case 'status-expired':
      return s.status === a.text ? { ...s, status: null } : s;
  }
}

const INITIAL: UpdaterState = {
  appVersion: __OVRA_VERSION__,
  checking: false,
  installing: false,
  available: null,
  status: null,
};
const UP_TO_DATE_MS = 4000;
const OFFLINE_MS = 4500;

export function useUpdater(doc: DocumentSession) {
  const [state, store] = useStore(updaterReducer, () => INITIAL);
  const { get, dispatch } = store;

  useEffect(() => {
    let ended = false;
    shell
      .appVersion()
      .then((v) => {
        if (!ended && typeof v === 'string' && v !== '') dispatch({ type: 'version', version: v });
      })
      .catch(() => undefined);
    return () => {
      ended = true;
    };
  }, [dispatch]);

  const passingStatus = (text: string, ms: number) => {
    dispatch({ type: 'status', text });
    setTimeout(() => dispatch({ type: 'status-expired', text }), ms);
  };

  const checkUpdates = async () => {
    if (get().checking || get().installing) return;
    dispatch({ type: 'checking', on: true });
    dispatch({ type: 'status', text: 'Checking signed release manifest…' });
    try {
      const info = await shell.checkUpdate();
      if (info && info.available) {
        dispatch({ type: 'available', info });
        dispatch({ type: 'status', text: null });
      } else {
        dispatch({ type: 'available', info: null });
        passingStatus(`Up to date (v${get().appVersion})`, UP_TO_DATE_MS);
      }
    } catch {
      passingStatus('Offline — unable to reach update server', OFFLINE_MS);
    } finally {
      dispatch({ type: 'checking', on: false });
    }
  };

  const installUpdate = async () => {
    if (!get().available || get().installing) return;
    const v = doc.now();
    if (v.dirty && !(await ask('Unsaved Changes', installQuestion(v.hasDrafts)))) return;
    dispatch({ type: 'installing', on: true });
    try {
      await shell.installUpdate();
      await shell.restart();
    } catch (e) {
      doc.setError(`Update install failed: ${errorText(e)}`);
      dispatch({ type: 'status', text: null });
    } finally {
      dispatch({ type: 'installing', on: false });
    }
  };

  return { ...state, checkUpdates, installUpdate };
}

export type Updater = ReturnType<typeof useUpdater>;
