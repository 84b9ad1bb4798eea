import { describe, expect, it } from 'vitest';
import { formField } from '../test/records';
import {
  buildFormUpdates,
  formsDirty,
  formsNotice,
  formsStatusText,
  initialWidgetDrafts,
  setGroupTooltip,
  type FormFieldUpdate,
} from './formsLogic';

const field = formField;

describe('form update records', () => {
  it('a tagged document asks to tag its untagged widgets from the start, without being dirty', () => {
    const fields = [
      field('a', { isTaggedInForm: false }),
      field('b', { isTaggedInForm: false, annotIndex: 3 }),
      field('c'),
    ];
    const drafts = initialWidgetDrafts(fields, true);
    const updates = buildFormUpdates(fields, drafts, true);
    expect(updates).toEqual([
      { fieldId: 'a', page: 1, annotIndex: 0, tooltip: null, updateTooltip: false, ensureFormTag: true },
      { fieldId: 'b', page: 1, annotIndex: 3, tooltip: null, updateTooltip: false, ensureFormTag: true },
    ]);
    expect(formsDirty(fields, drafts)).toBe(false);
    expect(formsStatusText(updates)).toBe('Updating <Form> OBJR structure tags…');
  });

  it('without a structure tree no record ever asks for a Form tag', () => {
    const fields = [field('a', { isTaggedInForm: false })];
    const drafts = initialWidgetDrafts(fields, false);
    expect(buildFormUpdates(fields, drafts, false)).toEqual([]);
    const typed = setGroupTooltip(drafts, 'a', 'Name');
    expect(buildFormUpdates(fields, typed, false)).toEqual([
      { fieldId: 'a', page: 1, annotIndex: 0, tooltip: 'Name', updateTooltip: true, ensureFormTag: false },
    ]);
  });

  it('a shared field sends one tooltip, on its first widget, and every widget shows the text', () => {
    const fields = [
      field('w1', { fieldGroupKey: 'g', page: 1 }),
      field('other'),
      field('w2', { fieldGroupKey: 'g', page: 2, isTaggedInForm: false }),
      field('w3', { fieldGroupKey: 'g', page: 3 }),
    ];
    const drafts = setGroupTooltip(initialWidgetDrafts(fields, true), 'w2', '  Full name ');
    expect(['w1', 'w2', 'w3', 'other'].map((id) => drafts.get(id)?.tooltip)).toEqual([
      '  Full name ',
      '  Full name ',
      '  Full name ',
      '',
    ]);
    expect(buildFormUpdates(fields, drafts, true)).toEqual([
      { fieldId: 'w1', page: 1, annotIndex: 0, tooltip: 'Full name', updateTooltip: true, ensureFormTag: false },
      { fieldId: 'w2', page: 2, annotIndex: 0, tooltip: null, updateTooltip: false, ensureFormTag: true },
    ]);
    expect(formsDirty(fields, drafts)).toBe(true);
  });

  it.each([
    ['spaces into an empty tooltip', undefined, '   ', []],
    ['clearing an existing tooltip', 'Old', '', [''] as (string | null)[]],
    ['trailing spaces on the same tooltip', 'Old', 'Old ', []],
  ])('%s', (_n, tooltip, typed, sent) => {
    const fields = [field('a', { tooltip, hasTooltip: tooltip !== undefined })];
    const drafts = setGroupTooltip(initialWidgetDrafts(fields, true), 'a', typed);
    expect(buildFormUpdates(fields, drafts, true).map((u) => u.tooltip)).toEqual(sent);
  });
});

describe('form save texts', () => {
  const rec = (updateTooltip: boolean, ensureFormTag: boolean): FormFieldUpdate => ({
    fieldId: 'x',
    page: 1,
    annotIndex: 0,
    tooltip: updateTooltip ? 't' : null,
    updateTooltip,
    ensureFormTag,
  });

  it.each([
    [[rec(true, true)], 'Updating Form /TU tooltips & <Form> OBJR structure…'],
    [[rec(true, false), rec(false, true)], 'Updating Form /TU tooltips & <Form> OBJR structure…'],
    [[rec(false, true)], 'Updating <Form> OBJR structure tags…'],
    [[rec(true, false)], 'Saving Form /TU tooltips…'],
  ])('status %#', (updates, text) => {
    expect(formsStatusText(updates)).toBe(text);
  });

  it.each([
    [
      [rec(true, false)],
      { tooltipApplied: 1, taggedApplied: 3 },
      'Saved /TU tooltip for 1 field and tagged 3 widgets with <Form> OBJR. Undo anytime.',
    ],
    [[rec(true, false), rec(true, false)], undefined, 'Saved /TU tooltip for 2 form fields. Undo anytime.'],
    [[rec(false, true)], {}, 'Tagged 1 form widget with <Form> OBJR. Undo anytime.'],
    [[rec(true, true)], { tooltipApplied: 0, taggedApplied: 0 }, 'No form field changes were applied.'],
  ])('notice %#', (updates, summary, text) => {
    expect(formsNotice(updates, summary)).toBe(text);
  });
});
