import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FormFieldInfo } from '../analysis';
import { FormsPanel } from './FormsPanel';
import { MetadataStrip } from './MetadataStrip';
import { editorHarness } from './test/harness';
import { formField, inspection } from './test/records';
import type { EditRequest, MetadataStripProps, RunEdit } from './types';

afterEach(cleanup);

const field = (fieldId: string, over: Partial<FormFieldInfo> = {}) =>
  formField(fieldId, { hasTooltip: true, tooltip: 'Name', ...over });

function setup(fields: FormFieldInfo[], hasStructTree = true) {
  const h = editorHarness();
  render(<FormsPanel {...h.props} formFields={fields} hasStructTree={hasStructTree} />);
  return h;
}

const saveBtn = () => screen.getByRole('button', { name: /^Save Form Changes/ }) as HTMLButtonElement;
const card = (i: number) => screen.getByRole('article', { name: new RegExp(`^Form field ${i} `) });

describe('forms panel', () => {
  it('offers to tag untagged widgets at once without a draft flag', () => {
    const h = setup([field('a', { isTaggedInForm: false }), field('b', { isTaggedInForm: false, annotIndex: 2 })]);
    expect(saveBtn().textContent).toBe('Save Form Changes & Re-Validate (2)');
    expect(h.props.onDirtyChange).not.toHaveBeenCalledWith(true);
    expect((within(card(1)).getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(saveBtn());
    expect(h.edits[0]).toMatchObject({
      label: 'Form Field changes',
      panelKey: 'forms',
      statusText: 'Updating <Form> OBJR structure tags…',
      command: 'update_form_fields',
    });
    expect((h.edits[0].args as { updates: unknown[] }).updates).toHaveLength(2);
    h.succeed({ editSummary: { taggedApplied: 2 } });
    expect(h.props.setNotice).toHaveBeenCalledWith('Tagged 2 form widgets with <Form> OBJR. Undo anytime.');
  });

  it('without a structure tree the Form-tag box is unticked and disabled', () => {
    setup([field('a', { isTaggedInForm: false })], false);
    const box = within(card(1)).getByRole('checkbox') as HTMLInputElement;
    expect(box.checked).toBe(false);
    expect(box.disabled).toBe(true);
    expect(card(1).textContent).toContain('Requires /StructTreeRoot to add <Form> tags');
    expect(saveBtn().disabled).toBe(true);
  });

  it('one tooltip for a shared field shows in every card and is sent once', () => {
    const fields = [
      field('w1', { fieldGroupKey: 'g', sharedWidgetCount: 3, tooltip: undefined, hasTooltip: false }),
      field('w2', { fieldGroupKey: 'g', sharedWidgetCount: 3, tooltip: undefined, hasTooltip: false, page: 2 }),
      field('w3', { fieldGroupKey: 'g', sharedWidgetCount: 3, tooltip: undefined, hasTooltip: false, page: 3 }),
    ];
    const h = setup(fields);
    expect(within(card(2)).getByText('Missing /TU')).toBeTruthy();
    expect(within(card(2)).getByText('Shared (3 widgets)')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Accessible /TU tooltip for Field 2'), {
      target: { value: ' Applicant name ' },
    });
    for (const i of [1, 2, 3]) {
      expect((screen.getByLabelText(`Accessible /TU tooltip for Field ${i}`) as HTMLInputElement).value).toBe(
        ' Applicant name ',
      );
      expect(within(card(i)).getByText('Tooltip Ready')).toBeTruthy();
    }
    expect(h.props.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(saveBtn());
    expect(h.edits[0].statusText).toBe('Saving Form /TU tooltips…');
    expect((h.edits[0].args as { updates: unknown[] }).updates).toEqual([
      { fieldId: 'w1', page: 1, annotIndex: 0, tooltip: 'Applicant name', updateTooltip: true, ensureFormTag: false },
    ]);
  });

  it('filters to fields that need a fix and says when none do', () => {
    setup([field('a'), field('b')]);
    fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (0)' }));
    expect(screen.getByText(/^All interactive form fields have/).textContent).toBe(
      'All interactive form fields have <Form> OBJR tags and /TU tooltips.',
    );
  });

  it('selects cards, and jumps first from the keyboard', () => {
    const name = `${'x'.repeat(31)}😀${'y'.repeat(8)}`;
    const h = setup([field('a', { page: 0, fieldName: name }), field('b', { page: 4 })]);
    expect(card(1).getAttribute('aria-label')).toBe('Form field 1 (Tx) on page 1');
    // 32 characters: the emoji is one of them, never half of one.
    expect(
      within(card(1))
        .getByText(`${'x'.repeat(31)}😀…`)
        .getAttribute('title'),
    ).toBe(name);
    fireEvent.click(card(1));
    expect(h.props.onSelectNode).toHaveBeenLastCalledWith('a', 1);
    fireEvent.keyDown(card(2), { key: ' ' });
    expect(h.props.onJumpPage).toHaveBeenCalledWith(4);
    expect(h.props.onSelectNode).toHaveBeenLastCalledWith('b', 4);
    fireEvent.click(screen.getByLabelText('Accessible /TU tooltip for Field 1'));
    expect(h.props.onSelectNode).toHaveBeenCalledTimes(2);
  });

  it('with no widgets shows only the empty message', () => {
    setup([]);
    expect(screen.getByText('No interactive AcroForm fields (Widget annotations) detected in this PDF.')).toBeTruthy();
  });
});

describe('metadata strip and editor', () => {
  function strip(over: Partial<MetadataStripProps> = {}) {
    const edits: EditRequest[] = [];
    const p: MetadataStripProps = {
      inspection: inspection({ title: 'Syllabus', language: undefined, displayDocTitle: false }),
      busy: false,
      open: false,
      onOpen: vi.fn(),
      onClose: vi.fn(),
      runEdit: (async (req: EditRequest) => {
        edits.push(req);
        return true;
      }) as RunEdit,
      setNotice: vi.fn(),
      ...over,
    };
    const view = render(<MetadataStrip {...p} />);
    return {
      p,
      edits,
      rerender: (more: Partial<MetadataStripProps>) => view.rerender(<MetadataStrip {...p} {...more} />),
    };
  }

  it('opens with the analysis values and saves trimmed values, blanks as null', () => {
    const { p, edits, rerender } = strip();
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    expect(p.onOpen).toHaveBeenCalled();
    rerender({ open: true });
    // The document names no language: the editor offers the one its text reads as.
    expect((screen.getByPlaceholderText('en-US') as HTMLInputElement).value).toBe('en');
    expect((screen.getByRole('checkbox', { name: 'DisplayDocTitle' }) as HTMLInputElement).checked).toBe(false);
    fireEvent.change(screen.getByRole('textbox', { name: 'Title' }), { target: { value: '  ' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Lang (BCP 47)' }), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'DisplayDocTitle' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(edits[0]).toMatchObject({
      label: 'Document Metadata changes',
      panelKey: 'metadata',
      statusText: 'Updating PDF Title, XMP dc:title & Catalog /Lang…',
      command: 'update_metadata',
      args: { title: null, language: null, displayDocTitle: true },
    });
    edits[0].onSuccess?.({} as never);
    expect(p.onClose).toHaveBeenCalled();
    expect(p.setNotice).toHaveBeenCalledWith('Updated document Title & Language metadata.');
  });

  it('uses the frame’s drafts when it holds them', () => {
    const onDraftChange = vi.fn();
    const { p } = strip({
      open: true,
      draft: { title: 'Held', language: 'fr-FR', displayDocTitle: true },
      onDraftChange,
    });
    expect((screen.getByRole('textbox', { name: 'Title' }) as HTMLInputElement).value).toBe('Held');
    fireEvent.change(screen.getByRole('textbox', { name: 'Title' }), { target: { value: 'New' } });
    expect(onDraftChange).toHaveBeenCalledWith({ title: 'New', language: 'fr-FR', displayDocTitle: true });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(p.onClose).toHaveBeenCalled();
  });

  it('closes the editor on Escape and puts focus back on its button', () => {
    const { p } = strip({ open: true });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Title' }), { key: 'Escape' });
    expect(p.onClose).toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
  });

  it('shows the chips', () => {
    strip();
    const group = screen.getByRole('group', { name: 'Document metadata' });
    expect(group.textContent).toContain('PDF/UA: Missing');
    expect(group.textContent).toContain('Lang: Missing');
    expect(group.textContent).toContain('Title: Syllabus');
  });

  it("shows the document's own texts isolated, controls visible, long values cut with the whole as tooltip", () => {
    strip({ inspection: inspection({ title: `x\u0000${'T'.repeat(60)}`, language: 'en\u202Efdp.exe' }) });
    const group = screen.getByRole('group', { name: 'Document metadata' });
    const [lang, title] = [...group.querySelectorAll('bdi')];
    expect(lang.textContent).toBe('en\\u{202E}fdp.exe');
    expect(lang.closest('.chip')?.getAttribute('title')).toBe('Lang: en\\u{202E}fdp.exe');
    expect(title.textContent).toBe(`x\u2400${'T'.repeat(28)}…`);
    expect(title.getAttribute('title')).toBe(`x\u2400${'T'.repeat(60)}`);
    expect(group.textContent).not.toContain('\u0000');
    expect(group.textContent).not.toContain('\u202E');
  });
});
