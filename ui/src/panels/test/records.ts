// Read-in analysis records for panel tests, built through the same readers the frame uses.
import {
  readInspection,
  readValidation,
  type FormFieldInfo,
  type Inspection,
  type TableCell,
  type Validation,
  type ValidationIssue,
} from '../../analysis';
import { analysisRecord } from '../../test/fixtures';

export function inspection(over: Record<string, unknown> = {}): Inspection {
  return readInspection(analysisRecord({ inspection: over }).inspection);
}

export function validation(over: Record<string, unknown> = {}): Validation {
  return readValidation(analysisRecord({ validation: over }).validation);
}

export function issue(over: Partial<ValidationIssue> = {}): ValidationIssue {
  return {
    id: 'i1',
    title: 'Rule title',
    failedChecks: 2,
    matterhornCode: '',
    clause: '7.2',
    testNumber: 1,
    fixCategory: 'tier2_visual',
    explanation: 'Why it matters.',
    howToFix: 'Do the thing.',
    affectedPages: [],
    locations: [],
    editors: [],
    ...over,
  };
}

export function formField(fieldId: string, over: Partial<FormFieldInfo> = {}): FormFieldInfo {
  return {
    fieldId,
    fieldGroupKey: fieldId,
    fieldType: 'Tx',
    page: 1,
    annotIndex: 0,
    hasTooltip: false,
    isTaggedInForm: true,
    sharedWidgetCount: 1,
    normBox: null,
    ...over,
  };
}

export function tableCell(
  cellId: string,
  rowIndex: number,
  colIndex: number,
  over: Partial<TableCell> = {},
): TableCell {
  return { cellId, tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, rowIndex, colIndex, text: `T ${cellId}`, ...over };
}
