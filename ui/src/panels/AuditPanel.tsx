// The audit: parser recovery, the scan / untagged banner with its OCR options, the untagged quick fix, fonts
// without Unicode maps, the compliance summary and one card per failing rule with its editor routes.
import { useState, type ReactNode } from 'react';
import { validationPassed, type ValidationIssue } from '../analysis';
import { Icon } from '../components/Icons';
import { cannotOpen, renderReason } from '../logic/scrollRender';
import { PdfText } from '../components/PdfText';
import { Code, FilterChips, OptionSelect, PageLabel, plural } from './common';
import { SrSuffix } from '../components/SrOnly';
import {
  bannerText,
  docFacts,
  FILTERS,
  filterCounts,
  issueProfileSwitch,
  issueRoutes,
  LOCATION_LIMIT,
  ocrButtonLabel,
  PAGE_CHIP_LIMIT,
  passesFilter,
  type IssueFilter,
} from './audit/auditLogic';
import { declaredPartSwitch, type ProfileSwitch } from '../profiles';
import type { AuditPanelProps } from './types';

const LANG_OPTIONS: [string, string][] = [
  ['auto', 'Lang: Auto-Detect'],
  ['en-US', 'English (en-US)'],
  ['zh-CN', '中文 (zh-CN)'],
  ['de-DE', 'Deutsch (de-DE)'],
  ['fr-FR', 'Français (fr-FR)'],
  ['es-ES', 'Español (es-ES)'],
  ['ja-JP', '日本語 (ja-JP)'],
  ['ko-KR', '한국어 (ko-KR)'],
];

const LAYOUT_OPTIONS: [string, string][] = [
  ['auto', 'Layout: Auto Columns'],
  ['single_column', 'Single Column (Rows)'],
  ['multi_column', '2-Column Academic'],
];

const FILTER_LABEL: Record<IssueFilter, string> = {
  all: 'All',
  tier1_auto: '1-Click Auto-Fix',
  tier2_visual: 'Visual Fix',
  source_required: 'Source Font',
};

const CATEGORY_BADGE: Record<string, [string, string]> = {
  tier1_auto: ['1-Click Safe Auto-Fix', 'ok'],
  tier2_visual: ['Visual Editor Fix', 'blue'],
  source_required: ['Source Re-Export Needed', 'warn'],
};

export function AuditPanel(p: AuditPanelProps) {
  const [filter, setFilter] = useState<IssueFilter>('all');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const v = p.validation;
  const ins = p.inspection;
  const facts = docFacts(ins, p.currentPage);
  const counts = filterCounts(v.issues);
  const shown = v.issues.filter((i) => passesFilter(i, filter));

  const partSwitch = declaredPartSwitch(ins, p.flavour);

  return (
    <div className="pn-panel audit-panel">
      {partSwitch && (
        <section className="pn-box info" role="region" aria-label="Declared PDF/UA part">
          <h3 className="pn-box-title">This File Declares PDF/UA-{partSwitch.declared}</h3>
          <p>
            Its XMP metadata claims PDF/UA-{partSwitch.declared} (<Code>pdfuaid:part</Code> {partSwitch.declared}), but
            the results below are against {partSwitch.from}. Check the file against the part it claims.
          </p>
          <ProfileSwitchButton panel={p} to={partSwitch} primary />
        </section>
      )}

      {v.parserFailed && <ParserRecoveryBox {...p} />}

      {facts.needsOcr && <ScanBanner {...p} />}

      {ins.hasStructTree && facts.untaggedTotal > 0 && (
        <section className="pn-box danger-soft" role="region" aria-label="Untagged content quick remediation">
          <h3 className="pn-box-title">
            {facts.untaggedTotal} Untagged Content Item{plural(facts.untaggedTotal)} Detected (Clause 7.1-3 / Matterhorn
            01-005)
          </h3>
          <p>
            Stray running headers, page numbers, borders, or decorative stamps sit outside both{' '}
            <Code>/StructTreeRoot</Code> MCIDs and <Code>/Artifact</Code>. Highlight red boxes on the canvas to inspect
            them, or silence them as <Code>/Artifact</Code> in 1 click (0px visual diff).
          </p>
          <div className="pn-row">
            <button type="button" className="btn small" disabled={p.busy} onClick={p.onHighlightUntagged}>
              <Icon name="eye" />
              Highlight Untagged ({ins.untaggedItems.length})
            </button>
            {facts.untaggedOnPage > 0 && ins.pageCount > 1 && (
              <button
                type="button"
                className="btn small"
                disabled={p.busy}
                onClick={() => p.onMarkUntaggedArtifact(p.currentPage)}
              >
                Mark Page {p.currentPage} as /Artifact ({facts.untaggedOnPage})
              </button>
            )}
            <MarkAllUntaggedButton {...p}>Mark All Untagged as /Artifact ({facts.untaggedTotal})</MarkAllUntaggedButton>
          </div>
        </section>
      )}

      {ins.missingToUnicodeFonts.length > 0 && (
        <div className="pn-box warn">
          <strong>Fonts Missing Unicode CMap (/ToUnicode):</strong>{' '}
          <PdfText className="mono" text={ins.missingToUnicodeFonts.join(', ')} max={400} />. Re-export from the source
          editor with Unicode fonts or supply ActualText.
        </div>
      )}

      {v.parserFailed ? (
        <div className="pn-box error" role="status">
          <strong>Validation Did Not Complete ({v.profileName})</strong> — veraPDF could not parse this file, so no rule
          was checked: zero failures here are not a result.
        </div>
      ) : v.validationIncomplete ? (
        <div className="pn-box error" role="status">
          <strong>Validation Did Not Complete ({v.profileName})</strong> —{' '}
          {v.validationError ?? 'veraPDF stopped before reaching a verdict'}. {v.failedRules} failing rule(s) were found
          before it stopped, so this is not a full result; re-validate to try again.
        </div>
      ) : validationPassed(v) ? (
        <div className="pn-box pass" role="status">
          <strong>Machine-Checkable Checks Passed ({v.profileName})</strong> — Zero machine-checkable errors found
          across {v.totalRulesChecked} automated rules ({v.durationMs} ms locally via veraPDF). Heading semantics, table
          header speech, alt-text accuracy, and multi-column reading order still require human review in the{' '}
          <em>Screen Reader</em>, <em>Tables</em>, and <em>Alt-Text</em> tabs.
        </div>
      ) : (
        <div className="pn-box error" role="status">
          <strong>
            {v.failedRules} failing rule(s) · {v.failedChecks} check(s)
          </strong>{' '}
          against {v.profileName} ({v.durationMs} ms).
          {!facts.needsOcr && v.autoFixableCheckCount > 0 && (
            <>
              {' '}
              <strong>{v.autoFixableCheckCount}</strong> check(s) can be safely resolved with <strong>Auto-Fix</strong>.
            </>
          )}
        </div>
      )}

      {v.issues.length > 0 && (
        <FilterChips
          label="Filter audit issues"
          options={FILTERS.map((f) => ({ key: f, text: `${FILTER_LABEL[f]} (${counts[f]})` }))}
          value={filter}
          onChange={setFilter}
        />
      )}

      {shown.map((issue, idx) => (
        <IssueCard
          key={issue.id}
          issue={issue}
          number={idx + 1}
          panel={p}
          expanded={expanded.has(issue.id)}
          onExpand={() => setExpanded((s) => new Set(s).add(issue.id))}
        />
      ))}
    </div>
  );
}

/**
 * A file veraPDF's parser could not read. A repair is checked against the original pages as PDFium draws them, so
 * it is offered only once a page of this file has rendered; a file PDFium cannot draw is too damaged to repair here.
 */
function ParserRecoveryBox(p: AuditPanelProps) {
  const v = p.validation;
  const failed = typeof p.openRender === 'object' ? p.openRender.failed : null;
  if (failed !== null && cannotOpen(p.openRender)) {
    return (
      <div className="pn-box error" role="alert">
        <h3 className="pn-box-title">Damaged PDF: Too Damaged to Repair Safely Here</h3>
        <p>
          veraPDF's strict parser could not read this file ({v.parserError ?? 'syntax error'}), and PDFium cannot open
          it (<PdfText text={renderReason(failed)} max={300} />
          ). A repair could not be checked against the original pages, so none is offered.
        </p>
        <p>
          <strong>What to do:</strong> re-export the document from its source application (or save it again from the
          program that made it) and open the new file.
        </p>
      </div>
    );
  }
  return (
    <div className="pn-box error" role="alert">
      <h3 className="pn-box-title">Damaged PDF Cross-Reference / Trailer Detected (Parser Recovery Mode)</h3>
      <p>
        veraPDF's strict parser could not read this file's cross-reference table or <Code>%%EOF</Code> trailer (
        {v.parserError ?? 'syntax error'}), while Apache PDFBox loaded all <strong>{p.inspection.pageCount}</strong>{' '}
        page(s) intact.{' '}
        {p.openRender === 'renders'
          ? 'Rebuild a clean cross-reference table in 1 click (0px visual diff).'
          : failed !== null
            ? `A page could not be drawn (${renderReason(failed)}), so a repair could not be checked against it; open the file again to retry.`
            : 'Checking that PDFium can draw the pages before offering a repair…'}
      </p>
      {p.openRender === 'renders' && (
        <button type="button" className="btn primary" disabled={p.busy} onClick={p.onRunAutoFix}>
          <Icon name="wrench" />
          Repair XRef &amp; Run Safe Auto-Fix
        </button>
      )}
    </div>
  );
}

/** Re-validates against another part's profile. */
function ProfileSwitchButton({
  panel: p,
  to,
  primary,
  children,
}: {
  panel: AuditPanelProps;
  to: ProfileSwitch;
  primary?: boolean;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`btn small${primary ? ' primary' : ''}`}
      disabled={p.busy}
      onClick={() => p.onCheckAgainst(to.to)}
    >
      {to.label}
      {children}
    </button>
  );
}

/** Turns every untagged content item of the document into an artifact. */
function MarkAllUntaggedButton(p: AuditPanelProps & { children: ReactNode }) {
  return (
    <button
      type="button"
      className="btn small primary"
      disabled={p.busy}
      onClick={() => p.onMarkUntaggedArtifact(null)}
    >
      {p.children}
    </button>
  );
}

function ScanBanner(p: AuditPanelProps) {
  const ins = p.inspection;
  const facts = docFacts(ins, p.currentPage);
  const { heading, text } = bannerText(facts.docClass, ins.scannedPages);
  const digital = facts.docClass === 'untagged-digital';
  if (cannotOpen(p.openRender)) {
    // Tagging renders the pages and is checked against them: nothing to offer for a file PDFium cannot open.
    return (
      <div className="pn-box warn" role="alert">
        <h3 className="pn-box-title">{heading}</h3>
        <p>
          PDFium cannot open this file, so it can be neither recognised nor tagged safely here. Re-export the document
          from its source application and open the new file.
        </p>
      </div>
    );
  }
  return (
    <div className="pn-box warn" role="alert">
      <h3 className="pn-box-title">{heading}</h3>
      <p>{text}</p>
      <div className="pn-row">
        <OptionSelect
          label="Document or OCR language hint"
          options={LANG_OPTIONS}
          value={p.ocrLangHint}
          disabled={p.busy}
          onChange={p.onChangeOcrLangHint}
        />
        <OptionSelect
          label="Column reading layout"
          options={LAYOUT_OPTIONS}
          value={p.ocrLayoutMode}
          disabled={p.busy}
          onChange={p.onChangeOcrLayoutMode}
        />
        {facts.docClass === 'mixed' && (
          <label
            className="pn-check"
            title="Replace existing tag tree across all pages (discards existing Tables/Alt-Text on digital pages)"
          >
            <input
              type="checkbox"
              checked={p.ocrRebuildAll}
              disabled={p.busy}
              onChange={(e) => p.onChangeOcrRebuildAll(e.target.checked)}
            />
            Rebuild all pages
          </label>
        )}
        <button type="button" className="btn primary" disabled={p.busy} onClick={p.onRunOfflineOcr}>
          <Icon name={digital ? 'sparkles' : 'scanText'} />
          {ocrButtonLabel(facts.docClass, facts.scanned, p.ocrRebuildAll)}
        </button>
      </div>
      <p className="note">
        {digital
          ? 'Direct vector stream tagging · 0 raster OCR · 0px diff'
          : '100% local CPU (Tesseract) · 0 bytes uploaded'}
      </p>
    </div>
  );
}

function IssueCard({
  issue,
  number,
  panel: p,
  expanded,
  onExpand,
}: {
  issue: ValidationIssue;
  number: number;
  panel: AuditPanelProps;
  expanded: boolean;
  onExpand: () => void;
}) {
  const routes = issueRoutes(issue, p.inspection);
  const partSwitch = issueProfileSwitch(issue, p.inspection, p.flavour);
  // Own keys only: a category the engine names like an Object method ("constructor") gets no badge either.
  // A claim of a higher part is not Auto-Fix's to change: the card says so instead of offering the safe fix.
  const keepsClaim = partSwitch?.higherClaim && issue.fixCategory === 'tier1_auto' ? partSwitch : null;
  const category = keepsClaim
    ? ([`Claims PDF/UA-${keepsClaim.declared}`, 'warn'] as const)
    : Object.hasOwn(CATEGORY_BADGE, issue.fixCategory)
      ? CATEGORY_BADGE[issue.fixCategory]
      : undefined;
  const pages = expanded ? issue.affectedPages : issue.affectedPages.slice(0, PAGE_CHIP_LIMIT);
  const hidden = issue.affectedPages.length - PAGE_CHIP_LIMIT;
  // Buttons that repeat from card to card say which issue they belong to.
  const which = <SrSuffix>issue {number}</SrSuffix>;
  const edge =
    issue.fixCategory === 'tier1_auto' && !keepsClaim
      ? ' edge-accent'
      : issue.fixCategory === 'tier2_visual'
        ? ' edge-action'
        : '';
  return (
    <article className={`pn-card issue-card${edge}`} aria-label={issue.title}>
      <div className="pn-card-head">
        <h3 className="pn-card-title">{issue.title}</h3>
        <span className="badge danger">{issue.failedChecks}×</span>
      </div>
      <div className="pn-badges">
        {issue.matterhornCode !== '' && <span className="badge grey">Matterhorn {issue.matterhornCode}</span>}
        <span className="badge grey">
          Clause {issue.clause}-{issue.testNumber}
        </span>
        {category && <span className={`badge ${category[1]}`}>{category[0]}</span>}
      </div>
      <p className="pn-text">{issue.explanation}</p>
      <div className="pn-fix">
        {keepsClaim ? (
          <p>
            <strong>How to fix:</strong> this file claims PDF/UA-{keepsClaim.declared}. Auto-Fix never lowers a claimed
            part, so it leaves this alone: check the file against PDF/UA-{keepsClaim.declared} instead.
          </p>
        ) : (
          <p>
            <strong>How to fix:</strong> {issue.howToFix}
          </p>
        )}
        {(routes.length > 0 || partSwitch) && (
          <div className="pn-row">
            {partSwitch && (
              <ProfileSwitchButton panel={p} to={partSwitch}>
                {which}
              </ProfileSwitchButton>
            )}
            {routes.map((r) =>
              r.kind === 'tab' ? (
                <button key={r.label} type="button" className="btn small" onClick={() => p.onJumpTab(r.tab)}>
                  {r.label}
                  {which}
                </button>
              ) : r.kind === 'metadata' ? (
                <button key={r.label} type="button" className="btn small" onClick={p.onOpenMetadata}>
                  {r.label}
                  {which}
                </button>
              ) : (
                <span key="untagged" className="pn-row">
                  <button type="button" className="btn small" onClick={p.onHighlightUntagged}>
                    {r.highlightLabel}
                    {which}
                  </button>
                  <MarkAllUntaggedButton {...p}>
                    Mark Untagged as /Artifact
                    {which}
                  </MarkAllUntaggedButton>
                </span>
              ),
            )}
          </div>
        )}
      </div>
      {issue.affectedPages.length > 0 && (
        <div className="pn-pages">
          <span className="pn-label">Affected pages ({issue.affectedPages.length}):</span>
          {pages.map((n, idx) => (
            <button
              key={`${n}-${idx}`}
              type="button"
              className="pn-chip small"
              title={`Jump to page ${n}`}
              onClick={() => p.onJumpPage(n)}
            >
              <PageLabel page={n} of={`issue ${number}`} />
            </button>
          ))}
          {!expanded && hidden > 0 && (
            <button type="button" className="pn-chip small" onClick={onExpand}>
              +{hidden} more
            </button>
          )}
        </div>
      )}
      {issue.locations.length > 0 && (
        <details className="pn-details">
          <summary>
            Technical Details ({issue.locations.length} sample location{plural(issue.locations.length)})
          </summary>
          <ul>
            {issue.locations.slice(0, LOCATION_LIMIT).map((loc, idx) => (
              <li key={idx}>
                {loc.page > 0 && (
                  <button type="button" className="btn small link" onClick={() => p.onJumpPage(loc.page)}>
                    Page {loc.page}
                    {which}
                  </button>
                )}{' '}
                <PdfText className="mono" text={loc.errorMessage || loc.context} max={400} />
              </li>
            ))}
          </ul>
        </details>
      )}
    </article>
  );
}
