// The inspector: its tabs with their counts, and the panel of the active tab.
import { useRef, type KeyboardEvent } from 'react';
import { validationCompleted, type Analysis } from '../analysis';
import { SrOnly } from '../components/SrOnly';
import type { DraftFlags, TabKey } from '../logic/tabs';
import { TABS } from '../logic/tabs';
import { AltTextDrawer } from './AltTextPanel';
import { AuditPanel } from './AuditPanel';
import { FormsPanel } from './FormsPanel';
import { ReadingOrderEditor } from './ReadingOrderPanel';
import { ScreenReaderPanel } from './ScreenReaderPanel';
import { TablesEditor } from './TablesPanel';
import type { AuditPanelProps, EditorCommonProps } from './types';

/** What the colour of a count says, in words. */
const TONE_WORDS: Record<TabCount['tone'], string> = {
  red: 'needs fixes',
  green: 'all passed',
  plain: '',
  unchecked: 'validation did not complete',
};

export interface TabCount {
  /** A number, or "?" where there is no count to give. */
  count: number | string;
  tone: 'red' | 'green' | 'plain' | 'unchecked';
}

/** The Audit tab's count: the failed checks, or "?" when validation did not complete (zero failures say nothing). */
function auditCount(v: Analysis['validation']): TabCount {
  if (!validationCompleted(v)) return { count: '?', tone: 'unchecked' };
  return { count: v.failedChecks, tone: v.failedChecks > 0 ? 'red' : 'green' };
}

export function tabCounts(a: Analysis): Record<TabKey, TabCount> {
  const i = a.inspection;
  const tableProblems = i.tables.reduce((s, t) => s + t.missingHeaderScopeCount + (t.isRegular ? 0 : 1), 0);
  return {
    audit: auditCount(a.validation),
    'screen-reader': { count: i.screenReaderItems.length, tone: 'plain' },
    'reading-order': { count: i.readingOrder.length, tone: 'plain' },
    tables: { count: i.tables.length, tone: tableProblems > 0 ? 'red' : 'plain' },
    'alt-text': { count: i.figures.length, tone: i.figures.some((f) => !f.hasAlt) ? 'red' : 'plain' },
    forms: {
      count: i.formFields.length,
      tone: i.formFields.some((f) => !f.hasTooltip || !f.isTaggedInForm) ? 'red' : 'plain',
    },
  };
}

export interface InspectorProps {
  analysis: Analysis;
  snapshotId: string;
  revision: number;
  activeTab: TabKey;
  onTab: (t: TabKey) => void;
  draftFlags: DraftFlags;
  onDirtyChange: (key: TabKey, dirty: boolean) => void;
  currentPage: number;
  audit: AuditPanelProps;
  editor: Omit<EditorCommonProps, 'onDirtyChange'>;
}

export function Inspector(p: InspectorProps) {
  const counts = tabCounts(p.analysis);
  const refs = useRef(new Map<TabKey, HTMLButtonElement>());
  const onKey = (e: KeyboardEvent) => {
    const idx = TABS.findIndex((t) => t.key === p.activeTab);
    let next = -1;
    if (e.key === 'ArrowRight') next = (idx + 1) % TABS.length;
    else if (e.key === 'ArrowLeft') next = (idx - 1 + TABS.length) % TABS.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = TABS.length - 1;
    if (next < 0) return;
    e.preventDefault();
    const key = TABS[next].key;
    p.onTab(key);
    refs.current.get(key)?.focus();
  };
  const ins = p.analysis.inspection;
  const editorProps = (key: TabKey): EditorCommonProps => ({
    ...p.editor,
    onDirtyChange: (d: boolean) => p.onDirtyChange(key, d),
  });
  const hiddenUnless = (key: TabKey) => (p.activeTab === key ? {} : { hidden: true, 'aria-hidden': true as const });
  return (
    <section className="inspector" aria-label="Accessibility inspector">
      <div className="insp-tabs" id="insp-tablist" role="tablist" aria-label="Inspector views" onKeyDown={onKey}>
        {TABS.map((t) => {
          const c = counts[t.key];
          const active = p.activeTab === t.key;
          return (
            <button
              key={t.key}
              id={`insp-tab-${t.key}`}
              ref={(el) => {
                if (el) refs.current.set(t.key, el);
                else refs.current.delete(t.key);
              }}
              type="button"
              role="tab"
              aria-selected={active}
              aria-controls="insp-tabpanel"
              tabIndex={active ? 0 : -1}
              className={active ? 'is-active' : undefined}
              onClick={() => p.onTab(t.key)}
            >
              {t.label}
              {p.draftFlags.get(t.key) && (
                <span className="draft-dot" title="Unsaved draft edits" aria-label="Unsaved draft edits" role="img">
                  ●
                </span>
              )}
              <span className={`count tone-${c.tone}`}>{c.count}</span>
              {TONE_WORDS[c.tone] && (
                <>
                  {' '}
                  <SrOnly>{TONE_WORDS[c.tone]}</SrOnly>
                </>
              )}
            </button>
          );
        })}
      </div>
      <div id="insp-tabpanel" role="tabpanel" aria-labelledby={`insp-tab-${p.activeTab}`} className="insp-panel">
        {p.activeTab === 'audit' && <AuditPanel {...p.audit} />}
        {p.activeTab === 'screen-reader' && (
          <ScreenReaderPanel
            items={ins.screenReaderItems}
            selectedNodeId={p.editor.selectedNodeId}
            onSelectNode={p.editor.onSelectNode}
            onJumpPage={p.editor.onJumpPage}
          />
        )}
        <div {...hiddenUnless('reading-order')} className="editor-host">
          <ReadingOrderEditor
            key={`reading-order-${p.snapshotId}`}
            {...editorProps('reading-order')}
            nodes={ins.readingOrder}
            currentPage={p.currentPage}
          />
        </div>
        <div {...hiddenUnless('tables')} className="editor-host">
          <TablesEditor key={`tables-${p.snapshotId}`} {...editorProps('tables')} tables={ins.tables} />
        </div>
        <div {...hiddenUnless('alt-text')} className="editor-host">
          <AltTextDrawer
            key={`alt-text-${p.snapshotId}`}
            {...editorProps('alt-text')}
            figures={ins.figures}
            revision={p.revision}
            isActive={p.activeTab === 'alt-text'}
          />
        </div>
        <div {...hiddenUnless('forms')} className="editor-host">
          <FormsPanel
            key={`forms-${p.snapshotId}`}
            {...editorProps('forms')}
            formFields={ins.formFields}
            hasStructTree={ins.hasStructTree}
          />
        </div>
      </div>
    </section>
  );
}
