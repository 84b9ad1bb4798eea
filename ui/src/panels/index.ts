// The inspector panels, one file each, so each can be replaced on its own.
import './panels.css';
export { AuditPanel } from './AuditPanel';
export { ScreenReaderPanel } from './ScreenReaderPanel';
export { ReadingOrderEditor } from './ReadingOrderPanel';
export { TablesEditor } from './TablesPanel';
export { AltTextDrawer } from './AltTextPanel';
export { FormsPanel } from './FormsPanel';
export { MetadataStrip } from './MetadataStrip';
export { Inspector } from './Inspector';
export type * from './types';
