// Listening to the host for the life of the frame. Listeners are registered once and call the newest handler.
import { useEffect, useRef } from 'react';

/** Registers a listener; a host that cannot deliver events leaves the page without it (null). */
export function tryListen(start: () => () => void): (() => void) | null {
  try {
    return start();
  } catch {
    return null;
  }
}

/** A ref that always holds the value of the newest render, for listeners registered once. */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

/** Registers listeners when the frame mounts and removes them when it goes; `start` returns the stop functions. */
export function useListeners(start: () => ((() => void) | null)[]): void {
  const first = useRef(start);
  useEffect(() => {
    const offs = first.current();
    return () => {
      for (const off of offs) off?.();
    };
  }, []);
}
