import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AuditPanel } from './AuditPanel';
import { inspection, issue, validation } from './test/records';
import type { AuditPanelProps } from './types';

afterEach(cleanup);

function props(over: Partial<AuditPanelProps> = {}): AuditPanelProps {
  return {
    validation: validation(),
    inspection: inspection(),
    currentPage: 1,
    busy: false,
    ocrLangHint: 'auto',
    ocrLayoutMode: 'auto',
    ocrRebuildAll: false,
    onChangeOcrLangHint: vi.fn(),
    onChangeOcrLayoutMode: vi.fn(),
    onChangeOcrRebuildAll: vi.fn(),
    onRunOfflineOcr: vi.fn(),
    onRunAutoFix: vi.fn(),
    onHighlightUntagged: vi.fn(),
    onMarkUntaggedArtifact: vi.fn(),
    onOpenMetadata: vi.fn(),
    onJumpPage: vi.fn(),
    onJumpTab: vi.fn(),
    openRender: 'renders',
    flavour: 'ua1',
    onCheckAgainst: vi.fn(),
    ...over,
  };
}

const untagged = (n: number, page = 2) =>
  Array.from({ length: n }, (_, i) => ({ untaggedId: `u-p${page}-${i}`, page, kind: 'text', preview: 'x' }));

describe('audit panel banners', () => {
  it('shows parser recovery with the page count and a default error text', () => {
    const p = props({ validation: validation({ parserFailed: true }) });
    render(<AuditPanel {...p} />);
    const box = screen.getByRole('alert');
    expect(box.textContent).toContain('Damaged PDF Cross-Reference / Trailer Detected (Parser Recovery Mode)');
    expect(box.textContent).toContain('trailer (syntax error), while Apache PDFBox loaded all 3 page(s) intact.');
    fireEvent.click(within(box).getByRole('button', { name: 'Repair XRef & Run Safe Auto-Fix' }));
    expect(p.onRunAutoFix).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['pending', /Checking that PDFium can draw the pages before offering a repair/],
    [
      {
        failed:
          'PDFium failed to open for page render ("/tmp/ovra-session-1/orig-2.pdf"): format error: file not in PDF format',
      },
      /Too Damaged to Repair Safely Here/,
    ],
    [
      { failed: 'PDFium render failed: a page took longer than 20 s' },
      /A page could not be drawn \(PDFium render failed: a page took longer than 20 s\)/,
    ],
  ] as const)('offers no repair while the file is not known to render (%j)', (openRender, says) => {
    const v = validation({ parserFailed: true, parserError: 'no %%EOF', compliant: false, failedChecks: 0 });
    render(<AuditPanel {...props({ validation: v, openRender })} />);
    const box = screen.getByRole('alert');
    expect(box.textContent).toMatch(says);
    expect(within(box).queryByRole('button')).toBeNull();
    if (typeof openRender === 'object' && openRender.failed.startsWith('PDFium failed to open')) {
      expect(box.textContent).toContain('PDFium cannot open it (format error: file not in PDF format)');
      expect(box.textContent).not.toContain('ovra-session');
      expect(box.textContent).toContain('re-export the document from its source application');
    }
    // Never a pass, nor a count of zero failures that reads like one.
    const summary = screen.getByRole('status');
    expect(summary.textContent).toContain('Validation Did Not Complete');
    expect(summary.className).not.toContain('pass');
    expect(screen.queryByText(/0 failing rule\(s\)/)).toBeNull();
  });

  it('a run that did not complete says so instead of listing failures', () => {
    const error = 'Validation did not complete (veraPDF job status: timeout)';
    const v = validation({
      compliant: false,
      failedRules: 0,
      issues: [],
      validationIncomplete: true,
      validationError: error,
    });
    render(<AuditPanel {...props({ validation: v })} />);
    const box = screen.getByText(/Validation Did Not Complete/).closest('.pn-box');
    expect(box?.textContent).toContain(error);
    expect(box?.textContent).toContain('0 failing rule(s) were found before it stopped');
    expect(screen.queryByText(/failing rule\(s\) · /)).toBeNull();
  });

  it('a mixed document offers partial OCR, the rebuild switch and the OCR options', () => {
    const p = props({ inspection: inspection({ scannedPages: [2, 3], pageCount: 4 }) });
    const { rerender } = render(<AuditPanel {...p} />);
    expect(screen.getByRole('alert').textContent).toContain('Mixed Tagged + Scanned PDF (Scanned Pages: 2, 3)');
    fireEvent.click(screen.getByRole('button', { name: 'OCR Scanned Pages (2)' }));
    expect(p.onRunOfflineOcr).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Rebuild all pages' }));
    expect(p.onChangeOcrRebuildAll).toHaveBeenCalledWith(true);
    fireEvent.change(screen.getByRole('combobox', { name: 'Document or OCR language hint' }), {
      target: { value: 'ja-JP' },
    });
    expect(p.onChangeOcrLangHint).toHaveBeenCalledWith('ja-JP');
    fireEvent.change(screen.getByRole('combobox', { name: 'Column reading layout' }), {
      target: { value: 'multi_column' },
    });
    expect(p.onChangeOcrLayoutMode).toHaveBeenCalledWith('multi_column');
    rerender(<AuditPanel {...p} ocrRebuildAll />);
    expect(screen.getByRole('button', { name: 'Run Offline OCR & Auto-Tag' })).toBeTruthy();
  });

  it('an untagged digital document offers vector tagging and never the Auto-Fix sentence', () => {
    render(<AuditPanel {...props({ inspection: inspection({ hasStructTree: false }) })} />);
    expect(screen.getByRole('button', { name: 'Run Native Vector Auto-Tag' })).toBeTruthy();
    expect(screen.getByText('Direct vector stream tagging · 0 raster OCR · 0px diff')).toBeTruthy();
    expect(screen.getByRole('status').textContent).not.toContain('Auto-Fix');
  });

  it('a scanned document names the local OCR engine that actually runs', () => {
    render(<AuditPanel {...props({ inspection: inspection({ isLikelyScanned: true }) })} />);
    expect(screen.getByRole('alert').textContent).toContain('Scanned Image-Only PDF Detected (Pages: )');
    expect(screen.getByText('100% local CPU (Tesseract) · 0 bytes uploaded')).toBeTruthy();
  });

  it('the untagged quick fix counts the document, the list and the current page', () => {
    const p = props({
      currentPage: 2,
      inspection: inspection({ untaggedItems: untagged(200), untaggedTotalCount: 250 }),
    });
    render(<AuditPanel {...p} />);
    const region = screen.getByRole('region', { name: 'Untagged content quick remediation' });
    expect(region.textContent).toContain('250 Untagged Content Items Detected (Clause 7.1-3 / Matterhorn 01-005)');
    fireEvent.click(within(region).getByRole('button', { name: 'Highlight Untagged (200)' }));
    fireEvent.click(within(region).getByRole('button', { name: 'Mark Page 2 as /Artifact (200)' }));
    fireEvent.click(within(region).getByRole('button', { name: 'Mark All Untagged as /Artifact (250)' }));
    expect(p.onHighlightUntagged).toHaveBeenCalled();
    expect(p.onMarkUntaggedArtifact).toHaveBeenNthCalledWith(1, 2);
    expect(p.onMarkUntaggedArtifact).toHaveBeenNthCalledWith(2, null);
  });

  it.each([
    ['a one-page document', { pageCount: 1, untaggedItems: untagged(1, 1) }, 1],
    ['a page without untagged items', { untaggedItems: untagged(1, 3) }, 1],
  ])('no per-page button for %s', (_n, over, page) => {
    render(<AuditPanel {...props({ currentPage: page, inspection: inspection(over) })} />);
    const region = screen.getByRole('region', { name: 'Untagged content quick remediation' });
    expect(region.textContent).toContain('1 Untagged Content Item Detected');
    expect(within(region).queryByRole('button', { name: /^Mark Page/ })).toBeNull();
  });

  it('disables the working buttons while busy', () => {
    render(<AuditPanel {...props({ busy: true, inspection: inspection({ untaggedItems: untagged(2) }) })} />);
    for (const name of [/^Highlight Untagged/, /^Mark All Untagged/]) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
    }
  });

  it('lists fonts without Unicode maps', () => {
    render(<AuditPanel {...props({ inspection: inspection({ missingToUnicodeFonts: ['F1', 'Symbol'] }) })} />);
    expect(screen.getByText('F1, Symbol').className).toContain('mono');
  });

  it('summarises compliant and failing documents', () => {
    const { rerender } = render(<AuditPanel {...props({ validation: validation({ compliant: true }) })} />);
    expect(screen.getByRole('status').textContent).toContain(
      'Machine-Checkable Checks Passed (PDF/UA-1) — Zero machine-checkable errors found across 100 automated rules (42 ms locally via veraPDF).',
    );
    rerender(<AuditPanel {...props()} />);
    expect(screen.getByRole('status').textContent).toBe(
      '2 failing rule(s) · 5 check(s) against PDF/UA-1 (42 ms). 3 check(s) can be safely resolved with Auto-Fix.',
    );
  });
});

describe('audit issue cards', () => {
  const issues = [
    issue({
      id: 'a',
      title: 'Tables',
      matterhornCode: '15-003',
      clause: '7.5',
      fixCategory: 'tier2_visual',
      editors: ['tables'],
    }),
    issue({ id: 'b', title: 'Metadata', matterhornCode: '', clause: '7.1', testNumber: 8, fixCategory: 'tier1_auto' }),
  ];

  it('filters by category and shows no cards for an empty category', () => {
    render(<AuditPanel {...props({ validation: validation({ issues }) })} />);
    const chips = screen.getByRole('group', { name: 'Filter audit issues' });
    expect(
      within(chips)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['All (2)', '1-Click Auto-Fix (1)', 'Visual Fix (1)', 'Source Font (0)']);
    expect(screen.getAllByRole('article')).toHaveLength(2);
    fireEvent.click(within(chips).getByRole('button', { name: 'Visual Fix (1)' }));
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual(['Tables']);
    fireEvent.click(within(chips).getByRole('button', { name: 'Source Font (0)' }));
    expect(screen.queryAllByRole('article')).toHaveLength(0);
  });

  it('shows badges, text and routes and sends each route to its editor', () => {
    const p = props({
      validation: validation({ issues }),
      inspection: inspection({ tables: [{ tableId: 't' }] }),
    });
    render(<AuditPanel {...p} />);
    const card = screen.getByRole('article', { name: 'Tables' });
    expect(within(card).getByText('Matterhorn 15-003')).toBeTruthy();
    expect(within(card).getByText('Clause 7.5-1')).toBeTruthy();
    expect(within(card).getByText('Visual Editor Fix')).toBeTruthy();
    expect(within(card).getByText('2×')).toBeTruthy();
    fireEvent.click(within(card).getByRole('button', { name: 'Open Tables Tab (issue 1)' }));
    expect(p.onJumpTab).toHaveBeenCalledWith('tables');
    const other = screen.getByRole('article', { name: 'Metadata' });
    expect(within(other).queryByText(/^Matterhorn/)).toBeNull();
    expect(within(other).getByText('1-Click Safe Auto-Fix')).toBeTruthy();
  });

  it.each([
    ['tier1_auto', '1-Click Safe Auto-Fix'],
    ['tier2_visual', 'Visual Editor Fix'],
    ['source_required', 'Source Re-Export Needed'],
    ['manual_review', null],
    ['constructor', null],
  ])('fixCategory %s gets the category badge %s', (fixCategory, badge) => {
    const { container } = render(
      <AuditPanel {...props({ validation: validation({ issues: [issue({ fixCategory })] }) })} />,
    );
    const badges = [...container.querySelectorAll('.pn-badges > *')].map((b) => b.textContent);
    expect(badges).toEqual(badge ? ['Clause 7.2-1', badge] : ['Clause 7.2-1']);
  });

  it('routes an untagged-content rule to highlight and wrap', () => {
    const p = props({
      validation: validation({
        issues: [issue({ matterhornCode: '01-005', clause: '7.1', testNumber: 3, editors: ['untagged'] })],
      }),
      inspection: inspection({ untaggedItems: untagged(3) }),
    });
    render(<AuditPanel {...p} />);
    const card = screen.getByRole('article');
    fireEvent.click(within(card).getByRole('button', { name: 'Highlight Untagged (3) (issue 1)' }));
    fireEvent.click(within(card).getByRole('button', { name: 'Mark Untagged as /Artifact (issue 1)' }));
    expect(p.onHighlightUntagged).toHaveBeenCalled();
    expect(p.onMarkUntaggedArtifact).toHaveBeenCalledWith(null);
  });

  it.each([
    [10, 10, null],
    [11, 10, '+1 more'],
  ])('with %i affected pages shows %i chips first', (count, shown, more) => {
    const pages = Array.from({ length: count }, (_, i) => i + 1);
    const p = props({ validation: validation({ issues: [issue({ affectedPages: pages })] }) });
    render(<AuditPanel {...p} />);
    expect(screen.getByText(`Affected pages (${count}):`)).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /^Go to p\.\d+ \(issue 1\)$/ })).toHaveLength(shown);
    if (more) {
      fireEvent.click(screen.getByRole('button', { name: more }));
      expect(screen.getAllByRole('button', { name: /^Go to p\.\d+ \(issue 1\)$/ })).toHaveLength(count);
    } else {
      expect(screen.queryByRole('button', { name: /more$/ })).toBeNull();
    }
    fireEvent.click(screen.getByRole('button', { name: 'Go to p.4 (issue 1)' }));
    expect(p.onJumpPage).toHaveBeenCalledWith(4);
  });

  it('lists at most six sample locations and renders their text as text', () => {
    const locations = Array.from({ length: 7 }, (_, i) => ({
      page: i,
      context: `ctx${i}`,
      errorMessage: i === 1 ? '<img src=x onerror=alert(1)>' : undefined,
    }));
    const p = props({ validation: validation({ issues: [issue({ locations })] }) });
    const { container } = render(<AuditPanel {...p} />);
    expect(screen.getByText('Technical Details (7 sample locations)')).toBeTruthy();
    const items = container.querySelectorAll('details li');
    expect(items).toHaveLength(6);
    expect(items[0].querySelector('button')).toBeNull();
    expect(items[1].textContent).toContain('<img src=x onerror=alert(1)>');
    expect(container.querySelector('details img')).toBeNull();
    fireEvent.click(within(items[2] as HTMLElement).getByRole('button', { name: 'Page 2 (issue 1)' }));
    expect(p.onJumpPage).toHaveBeenCalledWith(2);
  });
});

describe('a file that declares another PDF/UA part', () => {
  const header = issue({
    id: 'ISO_14289_1:6.1-1',
    title: 'File header is not %PDF-1.0 to %PDF-1.7',
    fixCategory: 'source_required',
  });

  it('says so at the top, and the header card offers the same switch', () => {
    const p = props({
      inspection: inspection({ pdfUaPart: '2', pdfVersion: '2.0' }),
      validation: validation({ issues: [issue({ id: 'ISO_14289_1:7.1-3', title: 'Other' }), header] }),
    });
    render(<AuditPanel {...p} />);
    const top = screen.getByRole('region', { name: 'Declared PDF/UA part' });
    expect(top.parentElement?.firstElementChild).toBe(top);
    expect(top.textContent).toContain('This File Declares PDF/UA-2');
    expect(top.textContent).toContain('the results below are against PDF/UA-1');
    fireEvent.click(within(top).getByRole('button', { name: 'Check Against PDF/UA-2' }));
    const card = screen.getByRole('article', { name: 'File header is not %PDF-1.0 to %PDF-1.7' });
    fireEvent.click(within(card).getByRole('button', { name: 'Check Against PDF/UA-2 (issue 2)' }));
    expect(p.onCheckAgainst).toHaveBeenNthCalledWith(1, 'ua2');
    expect(p.onCheckAgainst).toHaveBeenNthCalledWith(2, 'ua2');
    expect(
      within(screen.getByRole('article', { name: 'Other' })).queryByRole('button', { name: /Check Against/ }),
    ).toBeNull();
  });

  it('a wrong-part card does not offer Auto-Fix for a higher claim, only the switch', () => {
    const wrongPart = issue({
      id: 'ISO_14289_1:5-2',
      title: 'PDF/UA identification states the wrong part',
      fixCategory: 'tier1_auto',
      howToFix: 'Run Auto-Fix.',
    });
    const p = props({ inspection: inspection({ pdfUaPart: '2' }), validation: validation({ issues: [wrongPart] }) });
    render(<AuditPanel {...p} />);
    const card = screen.getByRole('article', { name: 'PDF/UA identification states the wrong part' });
    expect(card.textContent).not.toContain('1-Click Safe Auto-Fix');
    expect(card.textContent).not.toContain('Run Auto-Fix.');
    expect(card.textContent).toContain('Auto-Fix never lowers a claimed part');
    fireEvent.click(within(card).getByRole('button', { name: 'Check Against PDF/UA-2 (issue 1)' }));
    expect(p.onCheckAgainst).toHaveBeenCalledWith('ua2');
  });

  it('says nothing under the declared part or a WCAG profile', () => {
    for (const flavour of ['ua2', 'wcag22'] as const) {
      const { unmount } = render(<AuditPanel {...props({ flavour, inspection: inspection({ pdfUaPart: '2' }) })} />);
      expect(screen.queryByRole('region', { name: 'Declared PDF/UA part' })).toBeNull();
      unmount();
    }
  });
});
