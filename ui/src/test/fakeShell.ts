// A fake native host for tests: every call waits until the test releases it, one at a time and in any order,
// unless an automatic answer is registered for its command.
import { installTransport, type Reply, type Transport } from '../shell';

export interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  settled: boolean;
  resolve(value: unknown): void;
  reject(error: string): void;
}

export class FakeShell implements Transport {
  calls: PendingCall[] = [];
  private auto = new Map<string, (args: Record<string, unknown>) => Reply>();
  private emitFn: ((name: string, payload: unknown) => void) | null = null;

  constructor() {
    // Facilities that tests rarely care about answer at once.
    this.answer('shell:set_title', () => null);
    this.answer('shell:app_version', () => '1.4.0');
    this.answer('shell:frontend_ready', () => null);
    this.answer('peek_pending_open_files', () => []);
  }

  install(): this {
    installTransport(this);
    return this;
  }

  answer(cmd: string, fn: ((args: Record<string, unknown>) => unknown) | null): this {
    if (fn === null) this.auto.delete(cmd);
    else this.auto.set(cmd, (a) => ({ ok: true, value: fn(a) }));
    return this;
  }

  fail(cmd: string, error: string): this {
    this.auto.set(cmd, () => ({ ok: false, error }));
    return this;
  }

  call(cmd: string, args: object): Promise<Reply> {
    const a = args as Record<string, unknown>;
    const auto = this.auto.get(cmd);
    if (auto) {
      this.calls.push({ cmd, args: a, settled: true, resolve() {}, reject() {} });
      return Promise.resolve(auto(a));
    }
    return new Promise<Reply>((res) => {
      const c: PendingCall = {
        cmd,
        args: a,
        settled: false,
        resolve: (value) => {
          c.settled = true;
          res({ ok: true, value });
        },
        reject: (error) => {
          c.settled = true;
          res({ ok: false, error });
        },
      };
      this.calls.push(c);
    });
  }

  subscribe(emit: (name: string, payload: unknown) => void): void {
    this.emitFn = emit;
  }

  emit(name: string, payload: unknown): void {
    this.emitFn?.(name, payload);
  }

  /** Pending (unreleased) calls of a command, oldest first. */
  pending(cmd: string): PendingCall[] {
    return this.calls.filter((c) => c.cmd === cmd && !c.settled);
  }

  all(cmd: string): PendingCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** The oldest pending call of a command; throws when there is none. */
  next(cmd: string): PendingCall {
    const c = this.pending(cmd)[0];
    if (!c) throw new Error(`no pending ${cmd}; calls: ${this.calls.map((x) => x.cmd).join(', ')}`);
    return c;
  }
}

/** Lets queued promise callbacks run. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
