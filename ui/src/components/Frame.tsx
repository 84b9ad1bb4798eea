// The frame's stateless pieces: drag overlay, top bar, status strips, status bar and welcome screen.
import { validationCompleted, validationPassed, type Analysis, type Validation } from '../analysis';
import { VERAPDF_VERSION, autofixPill, validationHeadline, visualDiffPill } from '../logic/frame';
import { PROFILES } from '../profiles';
import type { RecentFile } from '../logic/recent';
import type { MouseEvent, ReactNode } from 'react';
import type { AutofixResult, Flavour, Session, UpdateInfo, VisualDiffReport } from '../protocol';
import { visibleText } from '../logic/pdfText';
import { CommitSelect } from './CommitSelect';
import { Icon, IconButton } from './Icons';
import { PdfFileName, PdfText } from './PdfText';

/** File names and paths are the user's, but may hold the same tricks as a document's texts. */
const FILE_NAME_MAX = 160;

export function DragOverlay() {
  return (
    <div className="drag-overlay" aria-hidden="true">
      <div className="drag-box">
        <Icon name="upload" size={32} />
        <strong>Drop PDF to Inspect</strong>
        <span>Runs 100% locally via veraPDF {VERAPDF_VERSION} &amp; PDFium</span>
      </div>
    </div>
  );
}

const FLAVOUR_OPTIONS = PROFILES.map((p) => [p.id, p.label] as const);

/** The first Tab stops of the workspace, shown when focused: straight to the page view, the inspector's tabs, or
 * the actions of the panel shown (its footer, else its first control). */
function SkipLinks() {
  const go = (target: () => Element | null | undefined) => (e: MouseEvent) => {
    e.preventDefault();
    const el = target();
    if (el instanceof HTMLElement) el.focus();
  };
  return (
    <nav className="skip-links" aria-label="Skip links">
      <a href="#page-view" onClick={go(() => document.getElementById('page-view'))}>
        Skip to document
      </a>
      <a href="#insp-tablist" onClick={go(() => document.querySelector('#insp-tablist [aria-selected="true"]'))}>
        Skip to inspector
      </a>
      <a href="#insp-tabpanel" onClick={go(panelActions)}>
        Skip to panel actions
      </a>
    </nav>
  );
}

const FOCUSABLE =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href], [tabindex="0"]';

function panelActions(): Element | null | undefined {
  const panel = document.getElementById('insp-tabpanel');
  const footer = panel?.querySelector('.editor-host:not([hidden]) .pn-footer');
  if (footer) return footer.querySelector('button:not(:disabled)') ?? footer;
  return panel?.querySelector(FOCUSABLE);
}

export interface TopBarProps {
  workspaceMode: 'single' | 'batch';
  onMode: (m: 'single' | 'batch') => void;
  session: Session | null;
  analysis: Analysis | null;
  hasUnexported: boolean;
  busy: boolean;
  flavour: Flavour;
  onFlavour: (f: Flavour) => void;
  onOpen: () => void;
  onAutoFix: () => void;
  onOcr: () => void;
  onUndo: () => void;
  onRedo: () => void;
  onReport: () => void;
  onExport: () => void;
}

export function TopBar(p: TopBarProps) {
  const docShown = p.workspaceMode === 'single' && p.session && p.analysis;
  const needsOcr = p.analysis && (p.analysis.inspection.isLikelyScanned || !p.analysis.inspection.hasStructTree);
  return (
    <header className="top-bar">
      {docShown && <SkipLinks />}
      <div className="top-left">
        <img src="/icon.svg" width={18} height={18} alt="" className="mark" />
        <strong className="product">Ovra</strong>
        <div className="seg" role="group" aria-label="Workspace mode">
          <button type="button" aria-pressed={p.workspaceMode === 'single'} onClick={() => p.onMode('single')}>
            Document
          </button>
          <button type="button" aria-pressed={p.workspaceMode === 'batch'} onClick={() => p.onMode('batch')}>
            Batch
          </button>
        </div>
        {docShown && p.session && (
          <div className="doc-pill" title={visibleText(p.session.originalPath)}>
            <Icon name="doc" size={12} />
            <h1 className="doc-name">
              <PdfFileName name={p.session.displayName} max={FILE_NAME_MAX} />
            </h1>
            {p.hasUnexported && (
              <span className="unsaved" title="Unexported remediation changes — click Export PDF to save">
                • Unsaved
              </span>
            )}
          </div>
        )}
      </div>
      <div className="top-center">
        <button type="button" className="btn" title="Open PDF (Cmd/Ctrl+O)" disabled={p.busy} onClick={p.onOpen}>
          Open…
        </button>
        <CommitSelect
          label="Validation standard flavour"
          disabled={p.busy}
          value={p.flavour}
          options={FLAVOUR_OPTIONS}
          onCommit={(v) => p.onFlavour(v as Flavour)}
        />
        {docShown && p.session && (
          <>
            <span className="divider" aria-hidden="true" />
            {needsOcr ? (
              <button
                type="button"
                className="btn accent"
                title="Run 100% offline OS OCR (Tesseract) & build PDF/UA tags"
                disabled={p.busy}
                onClick={p.onOcr}
              >
                <Icon name="wand" /> Offline OCR &amp; Auto-Tag
              </button>
            ) : (
              <button
                type="button"
                className="btn accent"
                title="Run Tier-1 Safe Auto-Fix (Cmd/Ctrl+Shift+F)"
                disabled={p.busy}
                onClick={p.onAutoFix}
              >
                <Icon name="wand" /> Auto-Fix
              </button>
            )}
            <IconButton
              icon="undo"
              label="Undo"
              title="Undo remediation (Cmd/Ctrl+Z)"
              disabled={p.busy || !p.session.canUndo}
              onClick={p.onUndo}
            />
            <IconButton
              icon="redo"
              label="Redo"
              title="Redo remediation (Cmd/Ctrl+Shift+Z)"
              disabled={p.busy || !p.session.canRedo}
              onClick={p.onRedo}
            />
          </>
        )}
      </div>
      <div className="top-right">
        {docShown && (
          <>
            <button
              type="button"
              className="btn"
              title="Export ADA Title II / EU EAA Compliance Report (HTML/CSV)"
              disabled={p.busy}
              onClick={p.onReport}
            >
              <Icon name="report" /> Report
            </button>
            <button
              type="button"
              className="btn primary"
              title="Export Fixed PDF (Cmd/Ctrl+S)"
              disabled={p.busy}
              onClick={p.onExport}
            >
              <Icon name="save" /> Export PDF
            </button>
          </>
        )}
      </div>
    </header>
  );
}

export interface StripsProps {
  busy: boolean;
  statusText: string;
  errorText: string | null;
  noticeText: string | null;
  onDismissError: () => void;
  onDismissNotice: () => void;
  showValidation: boolean;
  analysis: Analysis | null;
  session: Session | null;
  lastAutofix: AutofixResult | null;
  lastVisualDiff: VisualDiffReport | null;
}

function DismissibleStrip(p: { kind: string; role?: string; icon: string; text: string; onDismiss: () => void }) {
  return (
    <div className={`strip ${p.kind}`} role={p.role}>
      <Icon name={p.icon} />
      <span className="grow">{p.text}</span>
      <button type="button" className="btn small" onClick={p.onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

/** The verdict's word: a validation that did not complete has none, and never passes. */
function verdictText(v: Validation): string {
  return !validationCompleted(v) ? 'Incomplete' : v.compliant ? 'Machine pass' : 'Fail';
}

/**
 * A live region that stays in the page for one kind of message (work in progress, notice, result): its strip is put
 * in and taken out, the region itself never is. A region that is inserted already filled, or removed and inserted
 * again, is often not read out.
 */
function LiveSlot({ id, children }: { id: string; children: ReactNode }) {
  return (
    <div id={id} className="live-slot" role="status" aria-live="polite">
      {children}
    </div>
  );
}

export function StatusStrips(p: StripsProps) {
  const v = p.analysis?.validation;
  return (
    <>
      <LiveSlot id="live-busy">
        {p.busy && (
          <div className="strip busy">
            <Icon name="spinner" className="spin" />
            <span className="grow">{p.statusText || 'Working locally…'}</span>
            <span className="mono muted">Local CPU · 0 bytes uploaded</span>
          </div>
        )}
      </LiveSlot>
      {/* An alert is read out when it appears. */}
      {!p.busy && p.errorText && (
        <DismissibleStrip kind="error" role="alert" icon="alert" text={p.errorText} onDismiss={p.onDismissError} />
      )}
      <LiveSlot id="live-notice">
        {!p.busy && p.noticeText && (
          <DismissibleStrip kind="notice" icon="check" text={p.noticeText} onDismiss={p.onDismissNotice} />
        )}
      </LiveSlot>
      <LiveSlot id="live-result">
        {!p.busy && p.showValidation && p.analysis && v && (
          <ValidationStrip
            analysis={p.analysis}
            session={p.session}
            lastAutofix={p.lastAutofix}
            lastVisualDiff={p.lastVisualDiff}
          />
        )}
      </LiveSlot>
    </>
  );
}

function ValidationStrip(p: {
  analysis: Analysis;
  session: Session | null;
  lastAutofix: AutofixResult | null;
  lastVisualDiff: VisualDiffReport | null;
}) {
  const v = p.analysis.validation;
  return (
    <div className={`strip validation ${validationPassed(v) ? 'pass' : 'fail'}`}>
      <span className="pill strong">{verdictText(v).toUpperCase()}</span>
      <strong>{validationHeadline(p.analysis)}</strong>
      {p.lastAutofix && <span className="pill">{autofixPill(p.lastAutofix)}</span>}
      {p.lastVisualDiff && <span className="pill">{visualDiffPill(p.lastVisualDiff)}</span>}
      <span className="grow" />
      <span className="mono muted">
        Rev #{p.session?.revision ?? 0} · {v.durationMs}ms
      </span>
    </div>
  );
}

export interface StatusBarProps {
  dot: 'busy' | 'fail' | 'ok';
  text: string;
  availableUpdate: UpdateInfo | null;
  updateInstalling: boolean;
  updateChecking: boolean;
  updateStatus: string | null;
  appVersion: string;
  onInstall: () => void;
  onCheck: () => void;
}

export function StatusBar(p: StatusBarProps) {
  return (
    <footer className="status-bar">
      <span className={`status-dot ${p.dot}`} aria-hidden="true" />
      <span>{p.text}</span>
      <span className="muted" aria-hidden="true">
        |
      </span>
      <span className="mono muted">veraPDF {VERAPDF_VERSION} · PDFium · 100% Local</span>
      <span className="grow" />
      {p.availableUpdate ? (
        <button type="button" className="update-btn highlight" disabled={p.updateInstalling} onClick={p.onInstall}>
          {p.updateInstalling ? (
            <>
              <Icon name="refresh" size={11} className="spin" /> Installing v{p.availableUpdate.version}…
            </>
          ) : (
            <>Install Update v{p.availableUpdate.version}</>
          )}
        </button>
      ) : (
        <button
          type="button"
          className="update-btn"
          title="Manual opt-in check — Ovra never connects to the internet unless you click here"
          disabled={p.updateChecking}
          onClick={p.onCheck}
        >
          <Icon name="refresh" size={11} className={p.updateChecking ? 'spin' : undefined} />{' '}
          {p.updateStatus || `v${p.appVersion} · Check Updates`}
        </button>
      )}
    </footer>
  );
}

export interface WelcomeProps {
  busy: boolean;
  dragActive: boolean;
  recentFiles: RecentFile[];
  prefix: string;
  onOpen: () => void;
  onSample: () => void;
  onBatch: () => void;
  onOpenRecent: (path: string) => void;
  onClearRecent: () => void;
}

export function Welcome(p: WelcomeProps) {
  const hints: [string, string][] = [
    ['O', 'Open'],
    ['F', 'Find'],
    ['G', 'Go to Page'],
    ['S', 'Export'],
    ['Z', 'Undo'],
    ['1–6', 'Inspector Tabs'],
  ];
  return (
    <div className="welcome">
      <div className="welcome-card">
        <div className={`drop-well${p.dragActive ? ' is-active' : ''}`}>
          <Icon name="doc" size={40} />
          <h1>Open a PDF to inspect compliance</h1>
          <p>
            Drag and drop a PDF anywhere in this window, or choose a local file. All checks run offline via veraPDF{' '}
            {VERAPDF_VERSION} and PDFium.
          </p>
          <div className="welcome-actions">
            <button type="button" className="btn primary" disabled={p.busy} onClick={p.onOpen}>
              Open PDF…
            </button>
            <button type="button" className="btn" disabled={p.busy} onClick={p.onSample}>
              Open Sample Syllabus
            </button>
            <button type="button" className="btn" disabled={p.busy} onClick={p.onBatch}>
              Batch Folder…
            </button>
          </div>
        </div>
        {p.recentFiles.length > 0 && (
          <section className="recent" aria-labelledby="recent-head">
            <div className="recent-head">
              <h2 id="recent-head">Recent Documents</h2>
              <button type="button" className="btn small link" onClick={p.onClearRecent}>
                Clear
              </button>
            </div>
            <ul>
              {p.recentFiles.map((r) => (
                <li key={r.path}>
                  <button
                    type="button"
                    className="recent-row"
                    title={visibleText(r.path)}
                    disabled={p.busy}
                    onClick={() => p.onOpenRecent(r.path)}
                  >
                    <Icon name="doc" size={14} />
                    <span className="recent-name">
                      <PdfText text={r.name} max={FILE_NAME_MAX} />
                    </span>
                    <span className="recent-path mono">
                      <PdfText text={r.path} max={FILE_NAME_MAX} />
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <div className="hints" aria-label="Keyboard shortcuts">
          {hints.map(([k, label]) => (
            <span key={k} className="hint">
              <kbd>
                {p.prefix}
                {k}
              </kbd>{' '}
              {label}
            </span>
          ))}
        </div>
      </div>
    </div>
  );
}
