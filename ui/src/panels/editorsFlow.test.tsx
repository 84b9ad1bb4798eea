// The editors inside the whole frame: routing from the audit, drafts across tabs, the common edit form.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from '../App';
import { type FakeShell, flush } from '../test/fakeShell';
import { fakeShellPerTest, noticeStripText, settle } from '../test/shellHarness';
import { analysisRecord, session } from '../test/fixtures';

let fake: FakeShell;
const { release } = fakeShellPerTest((f) => {
  localStorage.clear();
  fake = f;
  fake.answer('render_thumbnails', () => []);
  fake.answer('render_page', (a) => ({ page: a.page, width: 10, height: 10, dataUrl: 'data:x' }));
});

const tableIssue = {
  id: 'UA1:7.5-1',
  title: 'Table header cell has no associated subcells',
  failedChecks: 1,
  matterhornCode: '15-003',
  clause: '7.5',
  testNumber: 1,
  fixCategory: 'tier2_visual',
  explanation: 'Header cells tell screen readers what a data cell means.',
  howToFix: 'Mark the header row as TH.',
  affectedPages: [1],
  locations: [],
  editors: ['tables'],
};

const metaIssue = {
  ...tableIssue,
  id: 'UA1:7.1-8',
  title: 'Missing title',
  matterhornCode: '06-001',
  clause: '7.1',
  testNumber: 8,
  editors: ['metadata'],
};

function doc(issues: unknown[], snapshotId: string) {
  return session(
    { snapshotId },
    analysisRecord({
      inspection: {
        tables: [
          {
            tableId: 'tbl-1',
            page: 1,
            rowCount: 1,
            colCount: 2,
            isRegular: true,
            missingHeaderScopeCount: 0,
            rows: [
              [
                { cellId: 'c1', tag: 'TD', scope: '', rowIndex: 0, colIndex: 0, text: 'Week' },
                { cellId: 'c2', tag: 'TD', scope: '', rowIndex: 0, colIndex: 1, text: 'Topic' },
              ],
            ],
          },
        ],
        formFields: [
          { fieldId: 'f1', fieldType: 'Tx', page: 1, annotIndex: 0, hasTooltip: false, isTaggedInForm: true },
        ],
        language: 'de-DE',
        title: 'Syllabus',
      },
      validation: { issues, failedChecks: issues.length, compliant: issues.length === 0 },
    }),
  );
}

// The open inspector tab. Role queries over the whole frame compute every element's role and accessible name, a
// few hundred milliseconds each in jsdom; within the tab they cost a fraction of that.
const inspectorTab = () => within(document.getElementById('insp-tabpanel') as HTMLElement);

async function openDoc(s = doc([tableIssue, metaIssue], 's1')) {
  render(<App />);
  await settle();
  fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
  await settle();
  await release('create_sample_document', s);
}

describe('editors in the frame', () => {
  it('routes a table rule to the Tables tab, saves the fix and the card is gone', async () => {
    await openDoc();
    const card = screen.getByRole('article', { name: tableIssue.title });
    fireEvent.click(within(card).getByRole('button', { name: /^Open Tables Tab \(issue \d+\)$/ }));
    expect(screen.getByRole('tab', { name: /^Tables/ }).getAttribute('aria-selected')).toBe('true');
    fireEvent.click(inspectorTab().getByRole('button', { name: 'Row 1 → TH (Col) (Table 1)' }));
    expect(screen.getByRole('tab', { name: /^Tables/ }).textContent).toContain('●');
    fireEvent.click(inspectorTab().getByRole('button', { name: 'Save Table Changes & Re-Validate (2)' }));
    await settle();
    const call = fake.next('update_table_cells');
    expect(call.args).toEqual({
      updates: [
        { cellId: 'c1', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
        { cellId: 'c2', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
      ],
      flavour: 'ua1',
    });
    await release('update_table_cells', doc([metaIssue], 's2'));
    expect(screen.getByRole('tab', { name: /^Tables/ }).textContent).not.toContain('●');
    fireEvent.click(screen.getByRole('tab', { name: /^Audit/ }));
    expect(screen.queryByRole('article', { name: tableIssue.title })).toBeNull();
    expect(screen.getByRole('article', { name: 'Missing title' })).toBeTruthy();
  });

  it('keeps drafts across tabs and names the other editor before saving', async () => {
    await openDoc();
    fireEvent.click(screen.getByRole('tab', { name: /^Forms/ }));
    fireEvent.change(screen.getByLabelText('Accessible /TU tooltip for Field 1'), {
      target: { value: 'Student name' },
    });
    fireEvent.click(screen.getByRole('tab', { name: /^Tables/ }));
    fireEvent.click(inspectorTab().getAllByRole('button', { name: /Week$/ })[0]);
    fireEvent.click(screen.getByRole('tab', { name: /^Audit/ }));
    fireEvent.click(screen.getByRole('tab', { name: /^Tables/ }));
    fireEvent.click(inspectorTab().getByRole('button', { name: 'Save Table Changes & Re-Validate (1)' }));
    await settle();
    const ask = fake.next('shell:message');
    expect(ask.args.message).toBe(
      'You have unsaved draft edits in Forms. Saving Table changes creates a new document snapshot and will clear unapplied drafts in other panels. Discard those drafts and continue?',
    );
    await act(async () => {
      ask.resolve(false);
      await flush(10);
    });
    expect(fake.all('update_table_cells')).toHaveLength(0);
    fireEvent.click(screen.getByRole('tab', { name: /^Forms/ }));
    expect((screen.getByLabelText('Accessible /TU tooltip for Field 1') as HTMLInputElement).value).toBe(
      'Student name',
    );
  });

  it('opens the metadata editor from the audit, refills it and saves with a notice', async () => {
    await openDoc();
    const route = () =>
      within(screen.getByRole('article', { name: 'Missing title' })).getByRole('button', {
        name: /^Edit Metadata \(issue \d+\)$/,
      });
    fireEvent.click(route());
    const title = () => screen.getByRole('textbox', { name: 'Title' }) as HTMLInputElement;
    expect(title().value).toBe('Syllabus');
    fireEvent.change(title(), { target: { value: 'Changed' } });
    fireEvent.click(route());
    expect(title().value).toBe('Syllabus');
    fireEvent.change(title(), { target: { value: ' Fall 2026 Syllabus ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(fake.next('update_metadata').args).toEqual({
      title: 'Fall 2026 Syllabus',
      language: 'de-DE',
      displayDocTitle: true,
      flavour: 'ua1',
    });
    await release('update_metadata', doc([tableIssue], 's2'));
    expect(screen.queryByRole('textbox', { name: 'Title' })).toBeNull();
    expect(noticeStripText()).toBe('Updated document Title & Language metadata.');
  });

  it('a document whose language is empty opens the metadata editor with the language its text reads as', async () => {
    const s = doc([metaIssue], 's1');
    Object.assign((s.analysis as { inspection: Record<string, unknown> }).inspection, {
      language: '',
      languageGuess: 'pt',
      languageGuessConfident: false,
    });
    await openDoc(s);
    expect(screen.getByText('Lang: Missing')).toBeTruthy();
    fireEvent.click(
      within(screen.getByRole('article', { name: 'Missing title' })).getByRole('button', {
        name: /^Edit Metadata \(issue \d+\)$/,
      }),
    );
    expect((screen.getByRole('textbox', { name: 'Lang (BCP 47)' }) as HTMLInputElement).value).toBe('pt');
  });

  it('shows a failing save unchanged and keeps the drafts', async () => {
    await openDoc();
    fireEvent.click(screen.getByRole('tab', { name: /^Tables/ }));
    fireEvent.click(inspectorTab().getAllByRole('button', { name: /Week$/ })[0]);
    fireEvent.click(inspectorTab().getByRole('button', { name: 'Save Table Changes & Re-Validate (1)' }));
    await settle();
    await act(async () => {
      fake.next('update_table_cells').reject('Unknown engine method: updateTableCells');
      await flush(10);
    });
    expect(
      screen
        .getAllByRole('alert')
        .map((e) => e.textContent)
        .join('|'),
    ).toContain('Unknown engine method: updateTableCells');
    expect(inspectorTab().getByRole('button', { name: 'Save Table Changes & Re-Validate (1)' })).toBeTruthy();
  });
});
