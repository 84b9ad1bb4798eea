import { describe, expect, it } from 'vitest';
import { readAnalysis } from '../analysis';
import { analysisRecord, session } from '../test/fixtures';
import { pageLists } from './derived';
import { documentReducer, INITIAL_DOCUMENT, type DocumentAction, type DocumentState } from './documentState';

const run = (actions: DocumentAction[], from: DocumentState = INITIAL_DOCUMENT) =>
  actions.reduce(documentReducer, from);

describe('document session reducer', () => {
  const s1 = session({ snapshotId: 's1' });
  const worked = run([
    { type: 'opened', session: s1, from: 'sample' },
    { type: 'show-page', page: 3 },
    { type: 'issues-only', on: true },
    { type: 'select', nodeId: 'n1' },
    { type: 'tab', tab: 'forms' },
    { type: 'metadata-open', draft: { title: 'T', language: 'de', displayDocTitle: false } },
    { type: 'draft-flag', key: 'tables', dirty: true },
    { type: 'ocr-options', options: { rebuildAll: true, langHint: 'de' } },
    { type: 'autofixed', session: s1, autofix: null, visualDiff: null },
    {
      type: 'rendered',
      page: { docKey: 'k', page: 3, width: 860, data: { page: 3, width: 860, height: 1, dataUrl: '' } },
    },
  ]);

  it('knows whether the document as opened renders: the first render decides, a failure always does', () => {
    const opened = run([{ type: 'opened', session: s1, from: 'file' }]);
    const cases: [DocumentAction[], unknown][] = [
      [[], 'pending'],
      [[{ type: 'page-render', error: null }], 'renders'],
      [
        [
          { type: 'page-render', error: 'bad' },
          { type: 'page-render', error: null },
        ],
        { failed: 'bad' },
      ],
      [
        [
          { type: 'page-render', error: null },
          { type: 'page-render', error: 'p.5' },
        ],
        { failed: 'p.5' },
      ],
      [
        [
          { type: 'page-render', error: 'one' },
          { type: 'page-render', error: 'two' },
        ],
        { failed: 'one' },
      ],
      [[{ type: 'render-failed', text: 'single' }], { failed: 'single' }],
      [
        [
          { type: 'page-render', error: 'bad' },
          { type: 'opened', session: s1, from: 'file' },
        ],
        'pending',
      ],
    ];
    for (const [actions, want] of cases) expect(run(actions, opened).openRender).toEqual(want);
    expect(worked.openRender).toBe('renders');
  });

  it('an open resets what the user was looking at and marks the new snapshot exported', () => {
    const s2 = session({ snapshotId: 's2' });
    const next = documentReducer(worked, { type: 'opened', session: s2, from: 'file' });
    expect(next).toMatchObject({
      session: s2,
      exportedSnapshotId: 's2',
      openSnapshotId: 's2',
      currentPage: 1,
      jumpToken: 0,
      issuesOnly: false,
      selectedNodeId: null,
      activeTab: 'audit',
      renderedPage: null,
      lastAutofix: null,
      ocr: { rebuildAll: false, langHint: 'de' },
      meta: { open: false, title: 'T' },
    });
    expect(next.draftFlags.size).toBe(0);
    // The sample keeps the OCR rebuild choice.
    expect(documentReducer(worked, { type: 'opened', session: s2, from: 'sample' }).ocr.rebuildAll).toBe(true);
  });

  it('drafts survive a reply for the same snapshot and are dropped with a new one', () => {
    expect(documentReducer(worked, { type: 'session', session: s1 }).draftFlags.get('tables')).toBe(true);
    expect(documentReducer(worked, { type: 'session', session: session({ snapshotId: 's3' }) }).draftFlags.size).toBe(
      0,
    );
    expect(documentReducer(worked, { type: 'draft-flag', key: 'tables', dirty: true })).toBe(worked);
  });

  it.each([
    ['tables', 'tables-figures'],
    ['alt-text', 'tables-figures'],
    ['reading-order', 'zones'],
    ['forms', 'untagged'],
  ] as const)('a route to %s shows the %s overlays', (tab, mode) => {
    const from = { ...worked, overlayMode: 'untagged' as const };
    expect(documentReducer(from, { type: 'jump-tab', tab })).toMatchObject({ activeTab: tab, overlayMode: mode });
  });

  it('a new render keeps the shown image only for the same document and page', () => {
    const same = documentReducer(worked, { type: 'render-start', docKey: 'k', page: 3 });
    expect(same.renderedPage).toBe(worked.renderedPage);
    expect(documentReducer(worked, { type: 'render-start', docKey: 'k', page: 2 }).renderedPage).toBeNull();
    expect(documentReducer(worked, { type: 'render-start', docKey: 'other', page: 3 }).renderedPage).toBeNull();
    const failed = documentReducer(worked, { type: 'render-failed', text: 'too large' });
    expect(failed).toMatchObject({
      renderedPage: null,
      renderError: 'too large',
      errorText: 'PDFium render error: too large',
    });
  });

  it('wrapping untagged content drops only an untagged selection', () => {
    expect(documentReducer(worked, { type: 'untagged-gone' }).selectedNodeId).toBe('n1');
    const onUntagged = documentReducer(worked, { type: 'select', nodeId: 'u-p1-0' });
    expect(documentReducer(onUntagged, { type: 'untagged-gone' }).selectedNodeId).toBeNull();
  });

  it('an analysis that does not read keeps the workspace closed and names the key', () => {
    const broken = session({ snapshotId: 's9' }, { ...analysisRecord(), validation: { compliant: false } });
    const next = documentReducer(worked, { type: 'opened', session: broken, from: 'file' });
    expect(next.errorText).toBe(
      "Could not read the engine's analysis of this document: validation.profileName is missing",
    );
    expect(readAnalysis(next.session?.analysis)).toBeNull();
  });

  it('a command clears the error strip, and the notice only when asked', () => {
    const shown = run(
      [
        { type: 'error', text: 'E' },
        { type: 'notice', text: 'N' },
      ],
      worked,
    );
    expect(documentReducer(shown, { type: 'begin', statusText: 'S', clearNotice: false })).toMatchObject({
      busy: true,
      statusText: 'S',
      errorText: null,
      noticeText: 'N',
    });
    expect(documentReducer(shown, { type: 'begin', statusText: 'S', clearNotice: true }).noticeText).toBeNull();
  });
});

describe('an open whose analysis is still running', () => {
  const staged = (openSeq: number, path = '/d/long.pdf') => ({ openSeq, path, displayName: 'long.pdf' });
  const image = (docKey: string) => ({
    docKey,
    page: 1,
    width: 860,
    data: { page: 1, width: 860, height: 1113, dataUrl: 'data:image/png;base64,AA' },
  });
  const begin: DocumentAction = { type: 'begin', statusText: 'Checking…', clearNotice: true };
  const start: DocumentAction[] = [begin, { type: 'open-start', path: '/d/long.pdf' }];

  it('takes the copy of the open in flight only, and its newest open', () => {
    const cases: [string, DocumentAction[], number | null][] = [
      ['the copy of the path asked for', [...start, { type: 'staged', staged: staged(4) }], 4],
      ['no open in flight', [{ type: 'staged', staged: staged(4) }], null],
      ['another path', [...start, { type: 'staged', staged: staged(4, '/d/other.pdf') }], null],
      [
        'an older open arriving late',
        [...start, { type: 'staged', staged: staged(5) }, { type: 'staged', staged: staged(4) }],
        5,
      ],
      [
        'the open ended (failed or superseded)',
        [...start, { type: 'staged', staged: staged(4) }, { type: 'end' }],
        null,
      ],
    ];
    for (const [name, actions, seq] of cases) {
      expect(run(actions).opening?.staged?.openSeq ?? null, name).toBe(seq);
    }
  });

  it("shows page 1 of its own copy only, and keeps it once the open's reply arrives", () => {
    const shown = run([
      ...start,
      { type: 'staged', staged: staged(4) },
      { type: 'preview-rendered', openSeq: 3, page: image('opening::3') },
    ]);
    expect(shown.opening?.page, "an older open's page").toBeNull();
    const drawn = run([{ type: 'preview-rendered', openSeq: 4, page: image('opening::4') }], shown);
    expect(drawn.opening?.page?.docKey).toBe('opening::4');

    const s2 = session({ snapshotId: 's2', originalPath: '/d/long.pdf' });
    const opened = run([{ type: 'opened', session: s2, from: 'file' }, { type: 'end' }], drawn);
    expect(opened.opening).toBeNull();
    expect(opened.renderedPage).toEqual({ ...image('x'), docKey: '/d/long.pdf::s2' });
    expect(opened.busy).toBe(false);

    // A failed open leaves nothing of it: the document shown before stays, with its page.
    const before = run([
      { type: 'opened', session: session({ snapshotId: 's1' }), from: 'file' },
      { type: 'rendered', page: image('/d/a.pdf::s1') },
    ]);
    const failed = run(
      [
        ...start,
        { type: 'staged', staged: staged(4) },
        { type: 'preview-rendered', openSeq: 4, page: image('opening::4') },
        { type: 'error', text: 'Broken' },
        { type: 'end' },
      ],
      before,
    );
    expect(failed.opening).toBeNull();
    expect(failed.session).toBe(before.session);
    expect(failed.renderedPage).toBe(before.renderedPage);
  });
});

describe('page lists', () => {
  it('keep their identity for one analysis and filter', () => {
    const a = readAnalysis(analysisRecord({ validation: { pageIssueCounts: { '2': 1 } } }));
    const all = pageLists(a, false);
    expect(all.displayedPages).toEqual([1, 2, 3]);
    expect(pageLists(a, false).displayedPages).toBe(all.displayedPages);
    expect(pageLists(a, true).displayedPages).toEqual([2]);
    expect(pageLists(a, true).issuePages).toBe(all.issuePages);
    expect(pageLists(null, false).displayedPages).toEqual([]);
  });
});
