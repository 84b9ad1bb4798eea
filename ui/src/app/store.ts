// A reducer whose newest state can be read at any moment. Handlers that resume after an await (a confirmation,
// a reply) read `get()` and see every action dispatched meanwhile, not the state of the render that made them.
import { useState } from 'react';

export interface Store<S, A> {
  get(): S;
  dispatch(action: A): void;
}

/** A store outside React: the reducer runs at once and `onChange` hears each new state. */
export function createStore<S, A>(reducer: (s: S, a: A) => S, initial: S, onChange?: (s: S) => void): Store<S, A> {
  let state = initial;
  return {
    get: () => state,
    dispatch(action) {
      const next = reducer(state, action);
      if (next === state) return;
      state = next;
      onChange?.(state);
    },
  };
}

/** The store for a component: renders with the newest state, and keeps one store for the component's life. */
export function useStore<S, A>(reducer: (s: S, a: A) => S, initial: () => S): [S, Store<S, A>] {
  const [store] = useState(() => createStore(reducer, initial(), (s) => setState(s)));
  const [state, setState] = useState(() => store.get());
  return [state, store];
}
