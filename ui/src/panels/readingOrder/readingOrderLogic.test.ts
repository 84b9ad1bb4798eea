import { describe, expect, it } from 'vitest';
import type { ReadingOrderNode } from '../../analysis';
import {
  allVisibleTicked,
  buildSections,
  correctSection,
  moveItem,
  roleSelectorValue,
  sectionOption,
  toggleTick,
  toggleVisible,
} from './readingOrderLogic';

function node(nodeId: string, parentId: string, page: number, parentTag?: string): ReadingOrderNode {
  return {
    nodeId,
    parentId,
    parentTag,
    tag: 'P',
    mappedTag: 'P',
    page,
    textPreview: nodeId,
    warnings: [],
    normBox: null,
    isHeading: false,
    headingLevel: 0,
  };
}

describe('sections', () => {
  it('groups by parent in first-seen order with labels, counts and first pages', () => {
    const sections = buildSections([
      node('a', 'root', 0),
      node('b', 's1', 2, 'Sect'),
      node('c', 'root', 1),
      node('d', 's2', 3),
    ]);
    expect(sections.map(sectionOption)).toEqual([
      '<StructTreeRoot> (root) · 2 blocks (p.1)',
      '<Sect> (s1) · 1 blocks (p.2)',
      '<Container> (s2) · 1 blocks (p.3)',
    ]);
    expect(sections[0].nodes.map((n) => n.nodeId)).toEqual(['a', 'c']);
  });

  it('the engine’s parent tag names the root section too', () => {
    expect(buildSections([node('a', 'root', 1, 'Document')])[0].label).toBe('<Document> (root)');
  });

  it.each([
    [[], 'x', 'root'],
    [[node('a', 's1', 1), node('b', 's2', 1)], 's2', 's2'],
    [[node('a', 's1', 1), node('b', 's2', 1)], 'gone', 's1'],
  ])('corrects the active section %#', (nodes, active, expected) => {
    expect(correctSection(buildSections(nodes), active)).toBe(expected);
  });
});

describe('moves', () => {
  it.each([
    [0, -1, null],
    [2, 3, null],
    [1, 1, null],
    [0, 1, ['b', 'a', 'c']],
    [2, 0, ['c', 'a', 'b']],
    [0, 2, ['b', 'c', 'a']],
  ])('from %i to %i', (from, to, expected) => {
    expect(moveItem(['a', 'b', 'c'], from, to)).toEqual(expected);
  });
});

describe('roles and ticks', () => {
  it.each([
    ['P', 'P'],
    ['H3', 'H3'],
    ['H', 'P'],
    ['Note', 'Note'],
    ['Span', null],
    ['Figure', null],
  ])('role selector for %s shows %s', (tag, shown) => {
    expect(roleSelectorValue(tag)).toBe(shown);
  });

  it('selects the visible blocks, then deselects only those', () => {
    const ticked = toggleVisible(['b', 'c'], ['x', 'c']);
    expect(ticked).toEqual(['x', 'c', 'b']);
    expect(allVisibleTicked(['b', 'c'], ticked)).toBe(true);
    expect(toggleVisible(['b', 'c'], ticked)).toEqual(['x']);
    expect(allVisibleTicked([], ['x'])).toBe(false);
  });

  it('keeps the order in which blocks were ticked', () => {
    expect(toggleTick(toggleTick(toggleTick([], 'c'), 'a'), 'b')).toEqual(['c', 'a', 'b']);
    expect(toggleTick(['c', 'a', 'b'], 'a')).toEqual(['c', 'b']);
  });
});
