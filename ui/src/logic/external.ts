// Files handed to the application from outside (command line, the desktop, a second launch). Items are
// acknowledged in the core's queue as soon as they are seen; only the newest fresh one is opened.
/** Lives for the life of the page, so a second mounting of the frame never handles an item twice. */
export const handledExternalIds = new Set<number>();

export const SECOND_PEEK_MS = 350;

export interface ExternalHost {
  ack(upToId: number): Promise<unknown>;
  open(path: string): void;
}

type Item = { path: string; id?: unknown };

function hasPath(v: unknown): v is Item {
  return !!v && typeof v === 'object' && typeof (v as { path?: unknown }).path === 'string';
}

export function handleExternalList(list: unknown, host: ExternalHost, handled = handledExternalIds): void {
  if (!Array.isArray(list) || list.length === 0) return;
  const fresh = list.filter(hasPath).filter((it) => typeof it.id !== 'number' || !handled.has(it.id));
  if (fresh.length === 0) return;
  for (const it of fresh) if (typeof it.id === 'number') handled.add(it.id);
  const last = fresh[fresh.length - 1];
  if (typeof last.id === 'number') host.ack(last.id).catch(() => undefined);
  host.open(last.path);
}

/** The "open-external-pdf" payload: a bare path, or an item. */
export function handleExternalEvent(payload: unknown, host: ExternalHost, handled = handledExternalIds): void {
  if (typeof payload === 'string') {
    host.open(payload);
    return;
  }
  if (payload && typeof payload === 'object' && typeof (payload as { path?: unknown }).path === 'string') {
    handleExternalList([payload], host, handled);
  }
}
