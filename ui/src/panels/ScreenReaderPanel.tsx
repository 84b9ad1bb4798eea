// Read-only preview of the linear sequence a screen reader announces.
import type { ScreenReaderItem } from '../analysis';
import { PdfText } from '../components/PdfText';
import { CardButton, Code, EmptyPanel, onCardActivate, PageLabel, pageOrFirst } from './common';
import type { ScreenReaderPanelProps } from './types';

const INDENT_PX = 14;
const MAX_DEPTH = 6;
/** A preview row shows this much of a text; the tooltip has the rest. */
const SR_TEXT_MAX = 400;

export function srIndent(depth: number): number {
  return Math.max(0, Math.min(depth, MAX_DEPTH)) * INDENT_PX;
}

export function tagKind(mappedTag: string): 'heading' | 'table' | 'figure' | 'plain' {
  if (/^H[1-6]?$/.test(mappedTag)) return 'heading';
  if (['Table', 'TR', 'TH', 'TD'].includes(mappedTag)) return 'table';
  if (mappedTag === 'Figure') return 'figure';
  return 'plain';
}

export function ScreenReaderPanel(p: ScreenReaderPanelProps) {
  if (p.items.length === 0) {
    return (
      <EmptyPanel>
        No semantic tag tree found in this PDF. Assistive technology (NVDA / VoiceOver) cannot read structured headings,
        lists, or tables until the document is tagged.
      </EmptyPanel>
    );
  }
  return (
    <div className="pn-panel">
      <div className="pn-box info">
        <strong>PAC-Style Linear Screen Reader Preview:</strong> Exact reading sequence exposed to NVDA, JAWS, and macOS
        VoiceOver (decorative <Code>/Artifact</Code> elements are silenced).
      </div>
      <ol className="sr-list" aria-label="Screen reader linearized document order">
        {p.items.map((item, idx) => (
          <SrRow key={`${item.nodeId}-${idx}`} item={item} number={idx + 1} {...p} />
        ))}
      </ol>
    </div>
  );
}

function SrRow({
  item,
  number,
  selectedNodeId,
  onSelectNode,
  onJumpPage,
}: { item: ScreenReaderItem; number: number } & ScreenReaderPanelProps) {
  const selected = item.nodeId === selectedNodeId;
  const select = () => onSelectNode(item.nodeId, pageOrFirst(item.page));
  const cls = `sr-row${selected ? ' is-selected' : ''}${item.warning ? ' has-warning' : ''}`;
  return (
    <li
      className={cls}
      style={{ marginLeft: srIndent(item.depth) }}
      tabIndex={0}
      aria-current={selected ? 'true' : undefined}
      data-warning={item.warning ? 'true' : undefined}
      onClick={select}
      onKeyDown={onCardActivate(select)}
    >
      <div className="pn-row tight">
        <span className={`tag-badge kind-${tagKind(item.mappedTag)}`}>{item.mappedTag}</span>
        <span className="sr-role">{item.roleLabel}</span>
        {item.tag !== item.mappedTag && <span className="muted">(mapped from {item.tag})</span>}
        {item.meta ? <span className="badge grey">{item.meta}</span> : null}
        {item.page > 0 && (
          <CardButton className="btn small link" onPress={() => onJumpPage(item.page)}>
            <PageLabel page={item.page} of={`item ${number}`} />
          </CardButton>
        )}
      </div>
      <div className="sr-text">
        {item.altText ? (
          <>
            <strong>Alt:</strong> “<PdfText text={item.altText} max={SR_TEXT_MAX} />”
          </>
        ) : item.text ? (
          <PdfText text={item.text} max={SR_TEXT_MAX} />
        ) : (
          <em>(empty text)</em>
        )}
      </div>
      {item.warning && <div className="danger-text">Warning: {item.warning}</div>}
    </li>
  );
}
