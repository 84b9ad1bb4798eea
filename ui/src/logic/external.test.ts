import { describe, expect, it } from 'vitest';
import { handleExternalEvent, handleExternalList } from './external';

function host() {
  const acks: number[] = [];
  const opens: string[] = [];
  return { acks, opens, ack: async (id: number) => void acks.push(id), open: (p: string) => void opens.push(p) };
}

describe('external opens', () => {
  it('acknowledges all fresh items up to the newest and opens only the newest', () => {
    const h = host();
    const handled = new Set<number>();
    handleExternalList(
      [
        { id: 1, path: '/a.pdf' },
        { id: 2, path: '/b.pdf' },
        { id: 3, path: '/c.pdf' },
      ],
      h,
      handled,
    );
    expect(h.acks).toEqual([3]);
    expect(h.opens).toEqual(['/c.pdf']);
  });

  it('opens an item delivered by both a peek and an event once', () => {
    const h = host();
    const handled = new Set<number>();
    handleExternalEvent({ id: 4, path: '/d.pdf' }, h, handled);
    handleExternalList([{ id: 4, path: '/d.pdf' }], h, handled);
    expect(h.opens).toEqual(['/d.pdf']);
  });

  it.each([
    ['an empty list', []],
    ['not a list', { id: 1 }],
    ['items without paths', [{ id: 9 }]],
  ])('ignores %s', (_n, list) => {
    const h = host();
    handleExternalList(list, h, new Set());
    expect(h.opens).toEqual([]);
    expect(h.acks).toEqual([]);
  });

  it('opens a bare path event at once', () => {
    const h = host();
    handleExternalEvent('/e.pdf', h, new Set());
    expect(h.opens).toEqual(['/e.pdf']);
  });
});
