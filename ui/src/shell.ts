// The front end's only door to the native side. Two hosts speak the same contract: the desktop shell
// (WebKit script messages with replies, events pushed through window.__ovraShell) and the loopback test host
// (HTTP POST for calls, Server-Sent Events for events). The transport is picked once, at first use.
import type {
  ArgsOf,
  CommandName,
  DragDropPayload,
  EventName,
  Events,
  MessageOptions,
  OpenDialogOptions,
  Flavour,
  ReplyOf,
  SaveDialogOptions,
  Session,
  SessionArgs,
  SessionCommand,
  ShellFacilities,
  UpdateInfo,
} from './protocol';

export type Reply = { ok: true; value: unknown } | { ok: false; error: string };

export interface Transport {
  call(cmd: string, args: object): Promise<Reply>;
  /** Starts delivering native events; called once, on the first listener. */
  subscribe(emit: (name: string, payload: unknown) => void): void;
}

/** An error whose message is the native side's text, shown to the user unchanged. */
export class ShellError extends Error {}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let transport: Transport | null = null;
let subscribed = false;

function deliver(name: string, payload: unknown): void {
  const set = handlers.get(name);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h(payload);
    } catch (e) {
      console.error(`handler for ${name} failed`, e);
    }
  }
}

interface WebkitWindow {
  webkit?: { messageHandlers?: { ovra?: { postMessage(text: string): Promise<unknown> } } };
  __ovraShell?: { emit(name: string, payloadText: string): void };
}

// The desktop host may emit before the page has registered its listeners; those events wait here.
let desktopEmit: ((name: string, payload: unknown) => void) | null = null;
const earlyEvents: [string, unknown][] = [];
const EARLY_EVENT_LIMIT = 200;

function installDesktopHook(): void {
  (window as unknown as WebkitWindow).__ovraShell = {
    emit(name: string, payloadText: string) {
      let payload: unknown;
      try {
        payload = typeof payloadText === 'string' ? JSON.parse(payloadText) : payloadText;
      } catch {
        payload = payloadText;
      }
      if (desktopEmit) desktopEmit(name, payload);
      else if (earlyEvents.length < EARLY_EVENT_LIMIT) earlyEvents.push([name, payload]);
    },
  };
}

function desktopTransport(post: (text: string) => Promise<unknown>): Transport {
  return {
    async call(cmd, args) {
      const raw = await post(JSON.stringify({ cmd, args }));
      const reply = typeof raw === 'string' ? JSON.parse(raw) : raw;
      return reply as Reply;
    },
    subscribe(emit) {
      if (!(window as unknown as WebkitWindow).__ovraShell) installDesktopHook();
      desktopEmit = emit;
      for (const [name, payload] of earlyEvents.splice(0)) emit(name, payload);
    },
  };
}

const TOKEN_KEY = 'ovra_test_host_token';

function testHostToken(): string | null {
  try {
    const fromUrl = new URLSearchParams(window.location.search).get('token');
    if (fromUrl) {
      sessionStorage.setItem(TOKEN_KEY, fromUrl);
      return fromUrl;
    }
    return sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

function testHostTransport(token: string): Transport {
  return {
    async call(cmd, args) {
      const res = await fetch('/__ovra/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ovra-Token': token },
        body: JSON.stringify({ cmd, args }),
      });
      if (!res.ok) return { ok: false, error: `Test host refused the call (HTTP ${res.status})` };
      return (await res.json()) as Reply;
    },
    subscribe(emit) {
      const source = new EventSource(`/__ovra/events?token=${encodeURIComponent(token)}`);
      source.onmessage = (ev) => {
        try {
          const msg = JSON.parse(ev.data) as { event: string; payload: unknown };
          emit(msg.event, msg.payload);
        } catch {
          // A malformed message is not an event.
        }
      };
    },
  };
}

const noHostTransport: Transport = {
  async call(cmd) {
    return { ok: false, error: `No native host is available for ${cmd}` };
  },
  subscribe() {},
};

function pickTransport(): Transport {
  if (typeof window === 'undefined') return noHostTransport;
  const post = (window as unknown as WebkitWindow).webkit?.messageHandlers?.ovra;
  if (post) return desktopTransport((text) => post.postMessage(text));
  const token = testHostToken();
  if (token) return testHostTransport(token);
  return noHostTransport;
}

if (typeof window !== 'undefined' && (window as unknown as WebkitWindow).webkit?.messageHandlers?.ovra) {
  installDesktopHook();
}

function current(): Transport {
  if (!transport) transport = pickTransport();
  return transport;
}

/** Replaces the transport (tests) and forgets every listener. */
export function installTransport(t: Transport | null): void {
  transport = t;
  subscribed = false;
  handlers.clear();
}

async function rawCall(cmd: string, args: object): Promise<unknown> {
  let reply: Reply;
  try {
    reply = await current().call(cmd, args);
  } catch (e) {
    throw new ShellError(e instanceof Error ? e.message : String(e));
  }
  if (!reply || typeof reply !== 'object') throw new ShellError(`Malformed reply to ${cmd}`);
  if (reply.ok) return reply.value;
  throw new ShellError(typeof reply.error === 'string' ? reply.error : String(reply.error));
}

/** Invokes an application command; rejects with the core's error text. */
export function invoke<C extends CommandName>(cmd: C, args: ArgsOf<C>): Promise<ReplyOf<C>> {
  return rawCall(cmd, args as object) as Promise<ReplyOf<C>>;
}

/** Tells the core which pages an area shows now; renders it holds for pages scrolled past are dropped. */
export function tellPagesInView(area: 'pages' | 'thumbnails', seq: number, pages: number[]): void {
  invoke('set_pages_in_view', { area, seq, pages }).catch(() => undefined);
}

/** Invokes a command that changes the document, validating against `flavour`; rejects with the core's error text. */
export function invokeEdit<C extends SessionCommand>(cmd: C, args: SessionArgs<C>, flavour: Flavour): Promise<Session> {
  return rawCall(cmd, { ...args, flavour }) as Promise<Session>;
}

function facility<F extends keyof ShellFacilities>(
  cmd: F,
  args: ShellFacilities[F][0],
): Promise<ShellFacilities[F][1]> {
  return rawCall(cmd, args as object) as Promise<ShellFacilities[F][1]>;
}

/** Listens to a native event; returns the function that stops listening. */
export function listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): () => void {
  if (!subscribed) {
    subscribed = true;
    current().subscribe(deliver);
  }
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const h = handler as Handler;
  set.add(h);
  return () => {
    handlers.get(event)?.delete(h);
  };
}

/** For tests and the desktop bridge: delivers an event as if the host had sent it. */
export function emitForTest(name: string, payload: unknown): void {
  deliver(name, payload);
}

export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return facility('shell:open_dialog', options);
}

export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return facility('shell:save_dialog', options);
}

/** Shows a message; true only for OK/Yes. */
export async function message(options: MessageOptions): Promise<boolean> {
  return (await facility('shell:message', options)) === true;
}

export function confirm(title: string, text: string): Promise<boolean> {
  return message({ title, message: text, kind: 'warning', buttons: 'ok_cancel' });
}

export async function setTitle(title: string): Promise<void> {
  await facility('shell:set_title', { title });
}

export async function closeWindow(): Promise<void> {
  await facility('shell:close_window', {});
}

export async function appVersion(): Promise<string> {
  return facility('shell:app_version', {});
}

export async function checkUpdate(): Promise<UpdateInfo> {
  return facility('shell:check_update', {});
}

/** Resolves once installed; a host may also answer with the failure's text as the value. */
export async function installUpdate(): Promise<void> {
  const v = await facility('shell:install_update', {});
  if (typeof v === 'string' && v !== '') throw new ShellError(v);
}

export async function restart(): Promise<void> {
  await facility('shell:restart', {});
}

export function frontendReady(): void {
  facility('shell:frontend_ready', {}).catch(() => undefined);
}

export function onCloseRequested(handler: () => void): () => void {
  return listen('shell:close-requested', () => handler());
}

export function onDragDrop(handler: (payload: DragDropPayload) => void): () => void {
  return listen('shell:drag-drop', (p) => {
    if (!p || typeof p !== 'object') return;
    const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];
    handler({ ...p, paths });
  });
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}
