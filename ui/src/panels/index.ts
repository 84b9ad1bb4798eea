// The inspector panels, one file each, so each can be replaced on its own.
import './panels.css';
export { AuditPanel } from './AuditPanel';
export { ScreenReaderPanel } from './ScreenReaderPanel';
export { ReadingOrderPanel } from './ReadingOrderPanel';
export { TablesPanel } from './TablesPanel';
export { AltTextPanel } from './AltTextPanel';
export { FormsPanel } from './FormsPanel';
export { MetadataStrip } from './MetadataStrip';
export type * from './types';
