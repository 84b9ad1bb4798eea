import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommitSelect } from './CommitSelect';

afterEach(cleanup);

const OPTIONS = [
  ['H1', 'H1'],
  ['H2', 'H2'],
  ['H3', 'H3'],
] as const;

function setup(value = 'H3') {
  const onCommit = vi.fn();
  const view = render(
    <CommitSelect label="Semantic role for block 3" value={value} options={OPTIONS} onCommit={onCommit} />,
  );
  const select = () => screen.getByRole('combobox', { name: 'Semantic role for block 3' }) as HTMLSelectElement;
  /** An arrow key on the closed selector: the key, then the change it causes. */
  const browse = (key: string, to: string) => {
    fireEvent.keyDown(select(), { key });
    fireEvent.change(select(), { target: { value: to } });
  };
  return { onCommit, select, browse, view };
}

describe('a selector that commits on an explicit action', () => {
  it('only browses on arrow keys, and Enter commits the choice', () => {
    const { onCommit, select, browse } = setup();
    browse('ArrowUp', 'H2');
    browse('ArrowUp', 'H1');
    expect(onCommit).not.toHaveBeenCalled();
    expect(select().value).toBe('H1');
    expect(screen.getByRole('button', { name: 'Apply Semantic role for block 3' })).toBeTruthy();
    fireEvent.keyDown(select(), { key: 'Enter' });
    expect(onCommit).toHaveBeenCalledExactlyOnceWith('H1');
    expect(screen.queryByRole('button', { name: /^Apply/ })).toBeNull();
  });

  it.each([
    [
      'a pick from the open list',
      (s: ReturnType<typeof setup>) => fireEvent.change(s.select(), { target: { value: 'H2' } }),
    ],
    [
      'the Apply button after browsing',
      (s: ReturnType<typeof setup>) => {
        s.browse('ArrowUp', 'H2');
        fireEvent.click(screen.getByRole('button', { name: 'Apply Semantic role for block 3' }));
      },
    ],
  ])('commits on %s', (_name, act) => {
    const s = setup();
    act(s);
    expect(s.onCommit).toHaveBeenCalledExactlyOnceWith('H2');
  });

  it('puts the current value back on Escape, and forgets a choice when the value changes', () => {
    const { onCommit, select, browse, view } = setup();
    browse('ArrowDown', 'H1');
    fireEvent.keyDown(select(), { key: 'Escape' });
    expect(select().value).toBe('H3');
    browse('ArrowUp', 'H2');
    view.rerender(
      <CommitSelect
        label="Semantic role for block 3"
        value="P"
        options={[...OPTIONS, ['P', 'P']]}
        onCommit={onCommit}
      />,
    );
    expect(select().value).toBe('P');
    expect(screen.queryByRole('button', { name: /^Apply/ })).toBeNull();
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('browsing back to the current value leaves nothing to apply', () => {
    const { onCommit, select, browse } = setup();
    browse('ArrowUp', 'H2');
    browse('ArrowDown', 'H3');
    expect(screen.queryByRole('button', { name: /^Apply/ })).toBeNull();
    fireEvent.keyDown(select(), { key: 'Enter' });
    expect(onCommit).not.toHaveBeenCalled();
  });
});
