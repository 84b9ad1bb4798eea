// What each inspector panel receives from the frame. Panels never call the native side themselves: document
// edits go through `runEdit`, which runs the drafts check, the status slots and the reply handling, and the
// few reads and questions through the functions app/ hands them.
import type {
  Analysis,
  FigureInfo,
  FormFieldInfo,
  Inspection,
  ReadingOrderNode,
  ScreenReaderItem,
  TableInfo,
  Validation,
} from '../analysis';
import type { Flavour, Session, SessionArgs, SessionCommand } from '../protocol';
import type { FocusPlan } from '../logic/focusReturn';
import type { RenderCheck } from '../logic/scrollRender';
import type { TabKey } from '../logic/tabs';

/** One document edit in the common form: drafts check, busy + status, the command with `flavour`, the reply. */
export interface EditRequest<C extends SessionCommand = SessionCommand> {
  /** Label for the drafts check. */
  label: string;
  /** The panel whose own drafts this edit saves, if any. */
  panelKey?: string;
  statusText: string;
  command: C;
  /** Arguments without `flavour`; the frame adds its current profile. */
  args: SessionArgs<C>;
  /** Runs after the reply replaced the session (clear the selection, write a notice). */
  onSuccess?: (session: Session) => void;
  /** Where the focus goes afterwards when the control that asked for the edit is disabled or gone. */
  focus?: FocusPlan;
}

/** Resolves true when the edit ran and succeeded; false when refused, cancelled or failed. */
export type RunEdit = <C extends SessionCommand>(req: EditRequest<C>) => Promise<boolean>;

export interface SelectionProps {
  selectedNodeId: string | null;
  onSelectNode: (id: string, page: number) => void;
  onJumpPage: (page: number) => void;
}

export interface EditorCommonProps extends SelectionProps {
  snapshotId: string;
  busy: boolean;
  onDirtyChange: (dirty: boolean) => void;
  runEdit: RunEdit;
  setNotice: (text: string | null) => void;
  clearSelection: () => void;
  analysis: Analysis;
  /** Asks the user a yes/no question; a question the host cannot show counts as "no". */
  ask: (title: string, question: string) => Promise<boolean>;
  /** A figure's box (fractions of the page) drawn as an image, as a data address. */
  renderFigureCrop: (page: number, normBox: number[]) => Promise<string>;
}

export interface AuditPanelProps {
  validation: Validation;
  inspection: Inspection;
  currentPage: number;
  busy: boolean;
  ocrLangHint: string;
  ocrLayoutMode: string;
  ocrRebuildAll: boolean;
  onChangeOcrLangHint: (v: string) => void;
  onChangeOcrLayoutMode: (v: string) => void;
  onChangeOcrRebuildAll: (v: boolean) => void;
  onRunOfflineOcr: () => void;
  onRunAutoFix: () => void;
  onHighlightUntagged: () => void;
  onMarkUntaggedArtifact: (page: number | null) => void;
  onOpenMetadata: () => void;
  onJumpPage: (page: number) => void;
  onJumpTab: (tab: TabKey) => void;
  /** A repair is offered only for a document that renders: its result is checked against the pages as drawn. */
  openRender: RenderCheck;
  /** The active validation profile, and the switch to another (the part a file declares). */
  flavour: Flavour;
  onCheckAgainst: (flavour: Flavour) => void;
}

export interface ScreenReaderPanelProps extends SelectionProps {
  items: ScreenReaderItem[];
}

export interface ReadingOrderPanelProps extends EditorCommonProps {
  nodes: ReadingOrderNode[];
  currentPage: number;
}

export interface TablesPanelProps extends EditorCommonProps {
  tables: TableInfo[];
}

export interface AltTextPanelProps extends EditorCommonProps {
  figures: FigureInfo[];
  revision: number;
  isActive: boolean;
}

export interface FormsPanelProps extends EditorCommonProps {
  formFields: FormFieldInfo[];
  hasStructTree: boolean;
}

export interface MetadataDraft {
  title: string;
  language: string;
  displayDocTitle: boolean;
}

export interface MetadataStripProps {
  inspection: Inspection;
  busy: boolean;
  open: boolean;
  onOpen: () => void;
  onClose: () => void;
  runEdit: RunEdit;
  /** The editor's fields, held by the frame so that opening it again puts the analysis values back. */
  draft?: MetadataDraft;
  onDraftChange?: (draft: MetadataDraft) => void;
  /** Writes the notice after a successful save. */
  setNotice?: (text: string | null) => void;
}
