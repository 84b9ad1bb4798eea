// The forms panel: one accessible tooltip per form field and Form structure tags for untagged widgets, saved in
// one edit.
import { useState } from 'react';
import { PdfText } from '../components/PdfText';
import { firstFocusable } from '../logic/focusReturn';
import type { FormFieldInfo } from '../analysis';
import {
  CardButton,
  cardSelection,
  Code,
  EmptyPanel,
  NodeCard,
  OnlyFilter,
  PanelFooter,
  SaveChangesButton,
  stop,
  useReportDirty,
  useSnapshotState,
} from './common';
import { SrSuffix } from '../components/SrOnly';
import {
  buildFormUpdates,
  formsDirty,
  formsNotice,
  formsStatusText,
  initialWidgetDrafts,
  needsFix,
  setGroupTooltip,
  type WidgetDraft,
  type WidgetDrafts,
} from './forms/formsLogic';
import type { FormsPanelProps } from './types';

export function FormsPanel(p: FormsPanelProps) {
  const [drafts, setDrafts] = useSnapshotState<WidgetDrafts>(p.snapshotId, () =>
    initialWidgetDrafts(p.formFields, p.hasStructTree),
  );
  const [needsFixOnly, setNeedsFixOnly] = useState(false);
  const updates = buildFormUpdates(p.formFields, drafts, p.hasStructTree);
  const dirty = formsDirty(p.formFields, drafts);

  useReportDirty(dirty, p.onDirtyChange);

  if (p.formFields.length === 0) {
    return <EmptyPanel>No interactive AcroForm fields (Widget annotations) detected in this PDF.</EmptyPanel>;
  }

  const save = () => {
    const sent = updates;
    void p.runEdit({
      label: 'Form Field changes',
      panelKey: 'forms',
      statusText: formsStatusText(sent),
      command: 'update_form_fields',
      args: { updates: sent },
      onSuccess: (s) => p.setNotice(formsNotice(sent, s.editSummary)),
      // Afterwards the keyboard goes to the first field saved, else the first field.
      focus: {
        fallback: () => firstFocusable(document.getElementById(`tu-${sent[0]?.fieldId}`), '#insp-tabpanel .pn-input'),
      },
    });
  };

  const typeTooltip = (fieldId: string, text: string) => setDrafts((d) => setGroupTooltip(d, fieldId, text));
  const setFormTag = (fieldId: string, on: boolean) =>
    setDrafts((drafts) => {
      const d = drafts.get(fieldId);
      if (!d) return drafts;
      const next = new Map(drafts);
      next.set(fieldId, { ...d, ensureFormTag: on });
      return next;
    });

  const fixCount = p.formFields.filter(needsFix).length;
  const shown = p.formFields.map((f, idx) => ({ f, idx })).filter(({ f }) => !needsFixOnly || needsFix(f));

  return (
    <div className="pn-panel">
      <div className="pn-box info">
        <strong>Interactive Forms &amp; /TU Tooltips (Matterhorn 28-002 / 28-010):</strong> Every interactive form
        control must be nested inside a <Code>&lt;Form&gt;</Code> OBJR tag and carry a screen-reader <Code>/TU</Code>{' '}
        tooltip description (0px visual diff). Shared multi-page fields sync <Code>/TU</Code> automatically while
        tagging each widget individually.
      </div>
      <OnlyFilter
        label="Filter form fields"
        allText={`All Fields (${p.formFields.length})`}
        onlyText={`Needs Fix (${fixCount})`}
        only={needsFixOnly}
        onChange={setNeedsFixOnly}
      />
      {shown.length === 0 ? (
        <p className="pn-empty">
          All interactive form fields have <Code>&lt;Form&gt;</Code> OBJR tags and <Code>/TU</Code> tooltips.
        </p>
      ) : (
        shown.map(({ f, idx }) => (
          <FieldCard
            key={f.fieldId || idx}
            field={f}
            number={idx + 1}
            draft={drafts.get(f.fieldId)}
            panel={p}
            onTooltip={(t) => typeTooltip(f.fieldId, t)}
            onFormTag={(on) => setFormTag(f.fieldId, on)}
          />
        ))
      )}
      <PanelFooter label="Form field actions">
        <SaveChangesButton what="Form" count={updates.length} busy={p.busy} onSave={save} />
      </PanelFooter>
    </div>
  );
}

function FieldCard({
  field: f,
  number: i,
  draft,
  panel: p,
  onTooltip,
  onFormTag,
}: {
  field: FormFieldInfo;
  number: number;
  draft: WidgetDraft | undefined;
  panel: FormsPanelProps;
  onTooltip: (t: string) => void;
  onFormTag: (on: boolean) => void;
}) {
  const sel = cardSelection(p, f.fieldId, f.page);
  const tooltip = draft?.tooltip ?? f.tooltip ?? '';
  const blank = tooltip.trim() === '';
  const shared = f.sharedWidgetCount > 1;
  const inputId = `tu-${f.fieldId}`;
  const name = f.fieldName ?? '';
  return (
    <NodeCard
      label={`Form field ${i} (${f.fieldType}) on page ${sel.page}`}
      missing={blank || !f.isTaggedInForm}
      selection={sel}
    >
      <div className="pn-card-head">
        <strong>Field #{i}</strong>
        <span className="badge grey">{f.fieldType}</span>
        {shared && (
          <span
            className="badge blue"
            title="Multiple widgets share one parent AcroForm field; editing /TU updates all instances once."
          >
            Shared ({f.sharedWidgetCount} widgets)
          </span>
        )}
        {name !== '' && (
          <span className="mono">
            /<PdfText text={name} max={32} />
          </span>
        )}
        {blank ? <span className="badge danger">Missing /TU</span> : <span className="badge ok">Tooltip Ready</span>}
        {f.isTaggedInForm ? (
          <span className="badge ok">&lt;Form&gt; OK</span>
        ) : (
          <span className="badge danger">Untagged Widget</span>
        )}
        {f.page > 0 && (
          <CardButton onPress={sel.jumpAndSelect}>
            Highlight p.{f.page}
            <SrSuffix>Field {i}</SrSuffix>
          </CardButton>
        )}
      </div>
      <label htmlFor={inputId} className="pn-field-label">
        Accessible /TU tooltip for Field {i}
      </label>
      <input
        id={inputId}
        type="text"
        className="pn-input"
        value={tooltip}
        disabled={p.busy}
        placeholder="Enter accessible /TU tooltip (e.g., 'Applicant full legal name')"
        onClick={stop}

        onChange={(e) => onTooltip(e.target.value)}
      />
      {!f.isTaggedInForm && (
        <label className="pn-check" onClick={stop}>
          <input
            type="checkbox"
            checked={p.hasStructTree && (draft?.ensureFormTag ?? false)}
            disabled={p.busy || !p.hasStructTree}
            onChange={(e) => onFormTag(e.target.checked)}
          />
          {p.hasStructTree ? (
            <span>
              Automatically nest widget in <Code>&lt;Form&gt;</Code> OBJR + ParentTree
            </span>
          ) : (
            <span>
              Requires <Code>/StructTreeRoot</Code> to add <Code>&lt;Form&gt;</Code> tags — run{' '}
              <strong>Vector Auto-Tag / Offline OCR</strong> first (you can still save <Code>/TU</Code> tooltips now)
            </span>
          )}
        </label>
      )}
    </NodeCard>
  );
}
