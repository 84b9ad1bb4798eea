// The document session for the frame: the store, the values derived from it, the questions asked before a
// document is replaced or drafts are dropped, and the one way to run a long call (`run`).
import { useEffect, useRef, useState } from 'react';
import { markFocus, returnFocus, type FocusMark, type FocusPlan } from '../logic/focusReturn';
import { DRAFTS_TITLE, draftsQuestion } from '../logic/tabs';
import { REPLACE_DOC_TITLE, replaceDocQuestion, windowTitle } from '../logic/frame';
import * as shell from '../shell';
import { documentView } from './derived';
import { documentReducer, INITIAL_DOCUMENT } from './documentState';
import { runCommand, type CommandRun } from './runCommand';
import { useStore } from './store';

/** Asks the host; a question the host cannot show counts as "no". */
export async function ask(title: string, question: string): Promise<boolean> {
  try {
    return await shell.confirm(title, question);
  } catch {
    return false;
  }
}

export function useDocumentSession() {
  const [state, store] = useStore(documentReducer, () => INITIAL_DOCUMENT);
  const view = documentView(state);
  const get = store.get;
  const dispatch = store.dispatch;
  // The focus to put back once the frame has drawn the end of a command (see logic/focusReturn).
  const pendingFocus = useRef<{ mark: FocusMark; plan?: FocusPlan; ok: boolean } | null>(null);
  const [focusTurn, setFocusTurn] = useState(0);
  useEffect(() => {
    const p = pendingFocus.current;
    if (!p) return;
    pendingFocus.current = null;
    returnFocus(p.mark, p.plan, p.ok);
  }, [focusTurn]);

  useEffect(() => {
    shell
      .setTitle(windowTitle(state.workspaceMode, view.docOpen ? state.session : null, view.dirty))
      .catch(() => undefined);
  }, [state.session, state.workspaceMode, view.dirty, view.docOpen]);

  return {
    state,
    view,
    /** The newest state, for handlers that resume after an await. */
    get,
    /** The derived values of the newest state. */
    now: () => documentView(get()),
    dispatch,
    /** Runs a long call to the core; afterwards the focus goes back as `focus` and logic/focusReturn say. */
    run: async <T>(r: CommandRun<T>, focus?: FocusPlan): Promise<boolean> => {
      if (get().busy) return false;
      const mark = markFocus();
      const ok = await runCommand(store, r);
      pendingFocus.current = { mark, plan: focus, ok };
      setFocusTurn((n) => n + 1);
      return ok;
    },
    setError: (text: string | null) => dispatch({ type: 'error', text }),
    setNotice: (text: string | null) => dispatch({ type: 'notice', text }),
    /** True when nothing would be lost, or the user agreed to lose it. */
    confirmReplace: async (): Promise<boolean> => {
      const v = documentView(get());
      return !v.dirty || ask(REPLACE_DOC_TITLE, replaceDocQuestion(v.hasDrafts));
    },
    /** True when no other panel holds drafts, or the user agreed to drop them. */
    confirmDiscardDrafts: async (label: string, panelKey?: string): Promise<boolean> => {
      const s = get();
      const q = draftsQuestion(s.draftFlags, s.meta.open, label, panelKey);
      return q === null || ask(DRAFTS_TITLE, q);
    },
  };
}

export type DocumentSession = ReturnType<typeof useDocumentSession>;
