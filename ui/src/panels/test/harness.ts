// Props for rendering an editor panel alone: a recording runEdit and spies for every frame callback.
import { vi } from 'vitest';
import type { Session } from '../../protocol';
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
