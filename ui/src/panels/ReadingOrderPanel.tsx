// The reading order editor: one structure container at a time, reordered as a draft and applied in one edit;
// role changes and artifact marks go straight to the document.
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import type { ReadingOrderNode } from '../analysis';
import { CommitSelect } from '../components/CommitSelect';
import { PdfText } from '../components/PdfText';
import { byData, canTakeFocus } from '../logic/focusReturn';
import { clipText } from '../logic/pdfText';
import {
  CardButton,
  Code,
  EmptyPanel,
  FilterChips,
  PageLabel,
  pageOrFirst,
  PanelFooter,
  plural,
  stop,
  useReportDirty,
} from './common';
import {
  allVisibleTicked,
  buildSections,
  correctSection,
  moveItem,
  ROLES,
  roleSelectorValue,
  sectionOption,
  toggleTick,
  toggleVisible,
} from './readingOrder/readingOrderLogic';
import type { ReadingOrderPanelProps } from './types';

interface Draft {
  key: string;
  ids: string[];
  dirty: boolean;
}

const ROLE_OPTIONS = ROLES.map((r) => [r, r] as const);

/** A card's name: its number and role, its warnings (shown only as badges), then the start of its text. */
export function cardLabel(i: number, node: ReadingOrderNode): string {
  const parts = [`Block ${i}: ${node.mappedTag}`, ...node.warnings];
  if (node.textPreview) parts.push(clipText(node.textPreview, 80).shown);
  return parts.join(', ');
}

export const SECTION_SWITCH_TITLE = 'Unsaved Reading Order Draft';
export const SECTION_SWITCH_QUESTION =
  'You have unsaved Reading Order changes in the current section. Discard them and switch sections?';

export function ReadingOrderEditor(p: ReadingOrderPanelProps) {
  const sections = buildSections(p.nodes);
  const [chosenSection, setChosenSection] = useState<string>(() => sections[0]?.parentId ?? 'root');
  const active = correctSection(sections, chosenSection);
  const section = sections.find((s) => s.parentId === active);
  const sectionIds = section ? section.nodes.map((n) => n.nodeId) : [];
  const draftKey = `${p.snapshotId}::${active}`;

  const [draft, setDraft] = useState<Draft>({ key: draftKey, ids: sectionIds, dirty: false });
  const [ticked, setTicked] = useState<string[]>([]);
  const [pageFilter, setPageFilter] = useState(false);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const followed = useRef<string | null>(null);
  const cardRefs = useRef(new Map<string, HTMLLIElement>());
  const focusAfterMove = useRef<string | null>(null);
  // The card moved last, and where it went: applying or resetting the order leaves the focus on it.
  const lastMoved = useRef<{ id: string; index: number } | null>(null);

  // A new snapshot or another section starts a fresh draft.
  let current = draft;
  if (draft.key !== draftKey) {
    current = { key: draftKey, ids: sectionIds, dirty: false };
    setDraft(current);
    setTicked([]);
  }
  const dirty = current.dirty;

  useReportDirty(dirty, p.onDirtyChange);

  // Follow the frame's selection into its section, but never at the cost of a dirty draft.
  useEffect(() => {
    if (dirty || p.selectedNodeId === followed.current) return;
    followed.current = p.selectedNodeId;
    const node = p.nodes.find((n) => n.nodeId === p.selectedNodeId);
    if (node && node.parentId !== active) setChosenSection(node.parentId);
  }, [p.selectedNodeId, dirty, p.nodes, active]);

  useEffect(() => {
    const id = focusAfterMove.current;
    if (id === null) return;
    focusAfterMove.current = null;
    cardRefs.current.get(id)?.focus();
  });

  if (p.nodes.length === 0) {
    return (
      <EmptyPanel>
        No reorderable structural blocks found. Open a tagged PDF to drag and reorder reading order visually.
      </EmptyPanel>
    );
  }

  const byId = new Map(p.nodes.map((n) => [n.nodeId, n] as const));
  const draftNodes = current.ids.map((id) => byId.get(id)).filter((n): n is ReadingOrderNode => n !== undefined);
  const visible = pageFilter ? draftNodes.filter((n) => n.page === p.currentPage) : draftNodes;
  const visibleIds = visible.map((n) => n.nodeId);
  const onPageCount = draftNodes.filter((n) => n.page === p.currentPage).length;
  const allTicked = allVisibleTicked(visibleIds, ticked);
  const canReorder = !p.busy && !pageFilter;

  const move = (from: number, to: number) => {
    const next = moveItem(current.ids, from, to);
    if (!next) return;
    focusAfterMove.current = current.ids[from];
    lastMoved.current = { id: current.ids[from], index: to };
    setDraft({ key: draftKey, ids: next, dirty: true });
  };

  /** The moved card (found by its node, else by the place it was moved to), else the first card. */
  const movedCard = (): Element | null => {
    const list = document.querySelector('.ro-list');
    if (!list) return null;
    const m = lastMoved.current;
    const byId = m ? byData('data-node-id', m.id, list) : null;
    if (canTakeFocus(byId)) return byId;
    return (m && list.children[m.index]) || list.firstElementChild;
  };

  const reset = () => {
    setDraft({ key: draftKey, ids: sectionIds, dirty: false });
    // Reset is disabled once pressed: the card the draft moved takes the keyboard, back at its old place.
    if (lastMoved.current) focusAfterMove.current = lastMoved.current.id;
  };

  const chooseSection = async (parentId: string) => {
    if (parentId === active) return;
    if (dirty && !(await p.ask(SECTION_SWITCH_TITLE, SECTION_SWITCH_QUESTION))) return;
    followed.current = p.selectedNodeId;
    setChosenSection(parentId);
  };

  const saveOrder = () => {
    void p.runEdit({
      label: 'Reading Order changes',
      panelKey: 'reading-order',
      statusText: 'Updating StructTreeRoot reading order…',
      command: 'reorder_nodes',
      args: { parentId: active, orderedChildIds: current.ids },
      focus: { fallback: movedCard },
    });
  };

  const changeTag = (nodeId: string, tag: string) => {
    void p.runEdit({
      label: `changing semantic role to <${tag}>`,
      statusText: `Updating semantic role to <${tag}>…`,
      command: 'change_node_tag',
      args: { nodeId, newTag: tag },
      onSuccess: () => p.setNotice(`Changed semantic tag to <${tag}>. Undo anytime.`),
    });
  };

  const markArtifact = (nodeId: string) => {
    void p.runEdit({
      label: 'Mark as /Artifact',
      statusText: 'Marking element as /Artifact…',
      command: 'mark_node_as_artifact',
      args: { nodeId },
      onSuccess: () => {
        p.clearSelection();
        p.setNotice('Marked element as /Artifact (silent to screen readers). Undo anytime.');
      },
    });
  };

  const markTicked = async () => {
    const ids = ticked;
    if (ids.length === 0) return;
    const n = ids.length;
    try {
      await p.runEdit({
        label: 'Batch Mark as /Artifact',
        statusText: `Marking ${n} block(s) as /Artifact in one batch…`,
        command: 'mark_nodes_as_artifact',
        args: { nodeIds: ids },
        onSuccess: () => {
          p.clearSelection();
          p.setNotice(`Marked ${n} block${plural(n)} as /Artifact (silent to screen readers). Undo anytime.`);
        },
      });
    } finally {
      setTicked([]);
    }
  };

  const onCardKey = (e: KeyboardEvent<HTMLLIElement>, node: ReadingOrderNode, index: number) => {
    if (e.target !== e.currentTarget) return;
    if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      e.preventDefault();
      if (canReorder) move(index, e.key === 'ArrowUp' ? index - 1 : index + 1);
      return;
    }
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      p.onSelectNode(node.nodeId, pageOrFirst(node.page));
    }
  };

  return (
    <div className="pn-panel">
      <div className="pn-box info">
        <strong>Visual Reading Order &amp; Role Editor:</strong> Drag numbered blocks (or press <Code>Alt+↑/↓</Code>{' '}
        when focused), switch semantic roles (<Code>P ↔ H1–H6</Code>), or check multiple blocks to silence repetitive
        headers/footers in one batch as <Code>/Artifact</Code>.
      </div>

      <div className="pn-toolbar">
        {sections.length > 1 && (
          <label className="pn-row tight">
            Section:
            <select
              aria-label="Structure container section"
              value={active}
              disabled={p.busy}
              onChange={(e) => void chooseSection(e.target.value)}
            >
              {sections.map((s) => (
                <option key={s.parentId} value={s.parentId}>
                  {sectionOption(s)}
                </option>
              ))}
            </select>
          </label>
        )}
        <FilterChips
          label="Page filter"
          options={[
            { key: 'all', text: `All Pages (${draftNodes.length})` },
            { key: 'page', text: `Page ${p.currentPage} (${onPageCount})` },
          ]}
          value={pageFilter ? 'page' : 'all'}
          onChange={(k) => setPageFilter(k === 'page')}
        >
          {visible.length > 0 && (
            <button
              type="button"
              className="pn-chip"
              disabled={p.busy}
              onClick={() => setTicked((t) => toggleVisible(visibleIds, t))}
            >
              {allTicked ? 'Deselect Visible' : `Select Visible (${visible.length})`}
            </button>
          )}
        </FilterChips>
      </div>

      {ticked.length > 0 && (
        <section className="pn-batch" role="region" aria-label="Batch artifact actions">
          <span>
            <strong>{ticked.length}</strong> block{plural(ticked.length)} selected
          </span>
          <button type="button" className="btn small" disabled={p.busy} onClick={() => setTicked([])}>
            Clear
          </button>
          <button
            type="button"
            className="btn small primary"
            disabled={p.busy}
            title="Convert all selected blocks into /Artifact in one atomic save (0px visual diff)"
            onClick={() => void markTicked()}
          >
            Mark Selected as /Artifact ({ticked.length})
          </button>
        </section>
      )}

      {visible.length === 0 ? (
        <p className="pn-empty">
          No blocks in this section on page {p.currentPage}. Switch to <strong>All Pages</strong> or choose another
          section above.
        </p>
      ) : (
        <ol className="ro-list" aria-label="Reorderable reading order blocks">
          {visible.map((node) => {
            const index = current.ids.indexOf(node.nodeId);
            const i = index + 1;
            const selected = node.nodeId === p.selectedNodeId;
            const isTicked = ticked.includes(node.nodeId);
            const role = roleSelectorValue(node.mappedTag);
            const cls = `pn-card ro-card${selected ? ' is-selected' : ''}${isTicked ? ' is-ticked' : ''}${
              dragFrom === index ? ' is-dragging' : ''
            }`;
            return (
              <li
                key={node.nodeId}
                data-node-id={node.nodeId}
                ref={(el) => {
                  if (el) cardRefs.current.set(node.nodeId, el);
                  else cardRefs.current.delete(node.nodeId);
                }}
                className={cls}
                tabIndex={0}
                aria-current={selected ? 'true' : undefined}
                aria-label={cardLabel(i, node)}
                draggable={canReorder}
                onDragStart={(e: DragEvent) => {
                  if (!canReorder) return;
                  setDragFrom(index);
                  e.dataTransfer?.setData('text/plain', node.nodeId);
                }}
                onDragOver={(e) => {
                  if (dragFrom !== null) e.preventDefault();
                }}
                onDrop={(e) => {
                  e.preventDefault();
                  if (dragFrom !== null && canReorder) move(dragFrom, index);
                  setDragFrom(null);
                }}
                onDragEnd={() => setDragFrom(null)}
                onClick={() => p.onSelectNode(node.nodeId, pageOrFirst(node.page))}
                onKeyDown={(e) => onCardKey(e, node, index)}
              >
                <div className="pn-row tight">
                  <input
                    type="checkbox"
                    aria-label={`Select block ${i} for batch artifact`}
                    checked={isTicked}
                    disabled={p.busy}
                    onClick={stop}

                    onChange={() => setTicked((t) => toggleTick(t, node.nodeId))}
                  />
                  <span className="ro-num" aria-hidden>
                    {i}
                  </span>
                  {role !== null ? (
                    <span onClick={stop}>
                      <CommitSelect
                        label={`Semantic role for block ${i}`}
                        value={role}
                        options={ROLE_OPTIONS}
                        disabled={p.busy}
                        onCommit={(v) => {
                          if (v !== node.mappedTag) changeTag(node.nodeId, v);
                        }}
                      />
                    </span>
                  ) : (
                    <span className="tag-badge">{node.mappedTag}</span>
                  )}
                  {node.tag !== node.mappedTag && <span className="muted">({node.tag})</span>}
                  {node.page > 0 && (
                    <CardButton className="btn small link" onPress={() => p.onJumpPage(node.page)}>
                      <PageLabel page={node.page} of={`block ${i}`} />
                    </CardButton>
                  )}
                  {node.warnings.map((w, wi) => (
                    <span key={wi} className="badge warn">
                      {w}
                    </span>
                  ))}
                </div>
                <div className="ro-text">
                  <PdfText text={node.textPreview} line />
                </div>
                <div className="pn-row tight" onClick={stop}>
                  <button
                    type="button"
                    className="btn small"
                    aria-label={`Move block ${i} up`}
                    disabled={p.busy || index === 0}
                    onClick={() => move(index, index - 1)}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    className="btn small"
                    aria-label={`Move block ${i} down`}
                    disabled={p.busy || index === current.ids.length - 1}
                    onClick={() => move(index, index + 1)}
                  >
                    ↓
                  </button>
                  <button
                    type="button"
                    className="btn small"
                    disabled={p.busy}
                    aria-label={`Mark block ${i} as artifact`}
                    title="Mark repetitive header/footer or decorative block as /Artifact (silences screen reader, 0px visual diff)"
                    onClick={() => markArtifact(node.nodeId)}
                  >
                    Artifact
                  </button>
                </div>
              </li>
            );
          })}
        </ol>
      )}

      <PanelFooter label="Reading order actions">
        <button type="button" className="btn" disabled={!dirty || p.busy} onClick={reset}>
          Reset
        </button>
        <button type="button" className="btn primary" disabled={!dirty || p.busy} onClick={saveOrder}>
          Apply Reading Order &amp; Re-Validate
        </button>
      </PanelFooter>
    </div>
  );
}
