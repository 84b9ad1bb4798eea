// Props for rendering an editor panel alone: a recording runEdit, spies for every frame callback, and the
// questions and reads wired as app/ wires them (to the fake core the test installs).
import { vi } from 'vitest';
import { ask } from '../../app/useDocumentSession';
import type { Session } from '../../protocol';
import { invoke } from '../../shell';
import { session } from '../../test/fixtures';
import type { EditorCommonProps, EditRequest } from '../types';
import { inspection, validation } from './records';

export interface EditorHarness {
  props: EditorCommonProps;
  edits: EditRequest[];
  /** Runs the onSuccess of the last edit as if the core replied with this session. */
  succeed(reply?: Partial<Session>): void;
}

export function editorHarness(over: Partial<EditorCommonProps> = {}): EditorHarness {
  const edits: EditRequest[] = [];
  const props: EditorCommonProps = {
    snapshotId: 's1',
    busy: false,
    onDirtyChange: vi.fn(),
    runEdit: vi.fn(async (req: EditRequest) => {
      edits.push(req);
      return true;
    }) as unknown as EditorCommonProps['runEdit'],
    setNotice: vi.fn(),
    clearSelection: vi.fn(),
    analysis: { inspection: inspection(), validation: validation() },
    selectedNodeId: null,
    onSelectNode: vi.fn(),
    onJumpPage: vi.fn(),
    ask,
    renderFigureCrop: (page, normBox) => invoke('render_figure_crop', { page, normBox }),
    ...over,
  };
  return {
    props,
    edits,
    succeed(reply = {}) {
      const last = edits.at(-1);
      if (!last) throw new Error('no edit was requested');
      last.onSuccess?.(session(reply));
    },
  };
}
