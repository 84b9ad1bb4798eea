// The one form of a long call to the core: refused while another runs, busy with a status text while it runs, its
// failure shown in the error strip (or nothing, for an open that a newer open superseded).
import { classifyError } from '../errors';
import { errorText } from '../shell';
import type { DocumentStore } from './documentState';

export interface CommandRun<T> {
  /** The busy strip's text while the call runs. */
  statusText: string;
  /** Clears the notice strip too when the call starts (the error strip is always cleared). */
  clearNotice?: boolean;
  call: () => Promise<T>;
  /** Runs with the reply, still inside the busy span. */
  done?: (reply: T) => void;
  /** The error strip's text for a failure; the core's own text by default. */
  failure?: (text: string) => string;
  /** A failure of an open that a newer open superseded shows nothing: the newer open is what the user sees. */
  quietWhenSuperseded?: boolean;
}

/** Resolves true when the call ran and `done` returned; false when refused (busy) or failed. */
export async function runCommand<T>(store: DocumentStore, run: CommandRun<T>): Promise<boolean> {
  if (store.get().busy) return false;
  store.dispatch({ type: 'begin', statusText: run.statusText, clearNotice: !!run.clearNotice });
  try {
    const reply = await run.call();
    run.done?.(reply);
    return true;
  } catch (e) {
    const t = errorText(e);
    if (!(run.quietWhenSuperseded && classifyError(t) === 'STALE_OPEN')) {
      store.dispatch({ type: 'error', text: run.failure ? run.failure(t) : t });
    }
    return false;
  } finally {
    store.dispatch({ type: 'end' });
  }
}
