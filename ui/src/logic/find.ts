// Find bar state: a delayed search while typing, stepping through matches, and steps queued on a search in
// flight. Only the newest search counts: every search, cancel and document change moves the sequence number.
import type { SearchResult } from '../protocol';

export const SEARCH_DELAY_MS = 220;
export const MAX_MATCHES = 200;

export interface FindState {
  open: boolean;
  query: string;
  searching: boolean;
  result: SearchResult | null;
  matchIndex: number;
  matchActive: boolean;
}

export interface FindHost {
  search(query: string): Promise<SearchResult>;
  docKey(): string;
  hasDoc(): boolean;
  currentPage(): number;
  jumpToPage(page: number): void;
  setError(text: string): void;
  onChange(state: FindState): void;
}

interface Pending {
  query: string;
  jump: boolean;
  queuedSteps: number;
}

export const INITIAL_FIND: FindState = {
  open: false,
  query: '',
  searching: false,
  result: null,
  matchIndex: 0,
  matchActive: false,
};

export class FindController {
  state: FindState = INITIAL_FIND;
  private seq = 0;
  private pending: Pending | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private host: FindHost) {}

  private set(patch: Partial<FindState>): void {
    this.state = { ...this.state, ...patch };
    this.host.onChange(this.state);
  }

  cancel(): void {
    this.seq++;
    this.pending = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.state.searching) this.set({ searching: false });
  }

  /** Re-runs the typing rule; the frame calls it when the document's snapshot changes. */
  refresh(): void {
    if (!this.state.open || !this.host.hasDoc()) {
      this.cancel();
      return;
    }
    const q = this.state.query.trim();
    this.cancel();
    const keep = this.state.result && this.state.result.query === q ? this.state.result : null;
    this.set({ matchActive: false, result: keep });
    if (q === '') {
      this.set({ result: null, matchIndex: 0 });
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(q, false, 0);
    }, SEARCH_DELAY_MS);
  }

  open(): boolean {
    if (!this.host.hasDoc()) return false;
    if (!this.state.open) {
      this.set({ open: true });
      this.refresh();
    }
    return true;
  }

  close(): void {
    if (!this.state.open) return;
    this.set({ open: false });
    this.refresh();
  }

  /** An open or the sample closes the bar and empties it. */
  reset(): void {
    this.cancel();
    this.set({ open: false, query: '', result: null, matchIndex: 0, matchActive: false, searching: false });
  }

  type(text: string): void {
    const q = text.trim();
    this.set({ query: text, matchActive: false });
    if (this.state.result && this.state.result.query !== q) {
      this.cancel();
      this.set({ result: null, matchIndex: 0 });
    } else if (this.pending && this.pending.query !== q) {
      this.cancel();
    }
    this.refresh();
  }

  async run(text: string, jump: boolean, offset: number): Promise<void> {
    const q = text.trim();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const s = ++this.seq;
    const k = this.host.docKey();
    if (q === '' || !this.host.hasDoc() || k === '') {
      this.pending = null;
      this.set({ result: null, matchIndex: 0, matchActive: false, searching: false });
      return;
    }
    this.pending = { query: q, jump, queuedSteps: 0 };
    this.set({ searching: true });
    const current = () => s === this.seq && this.host.docKey() === k;
    try {
      const reply = await this.host.search(q);
      if (!current()) return;
      const p = this.pending ?? { query: q, jump, queuedSteps: 0 };
      this.pending = null;
      const matches = Array.isArray(reply?.matches) ? reply.matches : [];
      const result: SearchResult = {
        query: typeof reply?.query === 'string' ? reply.query : q,
        matches,
        truncated: !!reply?.truncated,
      };
      const n = matches.length;
      if (n > 0) {
        const page = this.host.currentPage();
        let f = matches.findIndex((m) => m.page >= page);
        if (f < 0) f = 0;
        const idx = (((f + offset + p.queuedSteps) % n) + n) % n;
        this.set({ result, matchIndex: idx, matchActive: p.jump });
        if (p.jump) this.host.jumpToPage(matches[idx].page);
      } else {
        this.set({ result, matchIndex: 0, matchActive: false });
      }
    } catch (e) {
      if (!current()) return;
      this.pending = null;
      this.host.setError(`Full-text search failed: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      if (current()) this.set({ searching: false });
    }
  }

  step(d: -1 | 1): void {
    const q = this.state.query.trim();
    if (q === '') return;
    if (this.pending && this.pending.query === q) {
      if (this.pending.jump) this.pending.queuedSteps += d;
      else {
        this.pending.jump = true;
        if (d === -1) this.pending.queuedSteps -= 1;
      }
      return;
    }
    const r = this.state.result;
    if (!r || r.query !== q) {
      void this.run(q, true, d === -1 ? -1 : 0);
      return;
    }
    const n = r.matches.length;
    if (n === 0) return;
    let idx: number;
    if (this.state.matchActive) idx = (this.state.matchIndex + d + n) % n;
    else idx = d === 1 ? this.state.matchIndex : (this.state.matchIndex - 1 + n) % n;
    this.set({ matchIndex: idx, matchActive: true });
    this.host.jumpToPage(r.matches[idx].page);
  }

  activateCurrent(): void {
    const r = this.state.result;
    if (!r || r.matches.length === 0) return;
    const m = r.matches[this.state.matchIndex];
    if (!m) return;
    this.set({ matchActive: true });
    this.host.jumpToPage(m.page);
  }

  dispose(): void {
    this.cancel();
  }
}

/** The status text beside the field. */
export function findStatus(s: FindState): string {
  if (s.searching) return 'Searching…';
  const q = s.query.trim();
  const r = s.result;
  if (r && r.query === q) {
    const n = r.matches.length;
    if (n > 0) {
      const m = r.matches[s.matchIndex];
      return `${s.matchIndex + 1} / ${n}${r.truncated ? '+' : ''} · p.${m ? m.page : ''}`;
    }
    if (q !== '') return '0 matches';
  }
  return '';
}
