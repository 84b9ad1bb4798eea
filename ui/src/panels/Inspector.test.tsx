import { describe, expect, it } from 'vitest';
import { readAnalysis } from '../analysis';
import { analysisRecord } from '../test/fixtures';
import { tabCounts } from './Inspector';

describe('inspector counts', () => {
  it.each([
    [{}, {}, 'audit', 5, 'red'],
    [{}, { failedChecks: 0 }, 'audit', 0, 'green'],
    [{}, { failedChecks: 0, failedRules: 0, parserFailed: true }, 'audit', '?', 'unchecked'],
    [{}, { failedChecks: 0, failedRules: 0, validationIncomplete: true }, 'audit', '?', 'unchecked'],
    [{ tables: [{ tableId: 't', isRegular: true, missingHeaderScopeCount: 0 }] }, {}, 'tables', 1, 'plain'],
    [{ tables: [{ tableId: 't', isRegular: false }] }, {}, 'tables', 1, 'red'],
    [{ figures: [{ figureId: 'f', hasAlt: false }] }, {}, 'alt-text', 1, 'red'],
    [{}, {}, 'forms', 0, 'plain'],
    [{ formFields: [{ fieldId: 'w', hasTooltip: true, isTaggedInForm: false }] }, {}, 'forms', 1, 'red'],
  ] as const)('%j %j: %s shows %s (%s)', (ins, val, tab, count, tone) => {
    const a = readAnalysis(analysisRecord({ inspection: ins, validation: val }))!;
    expect(tabCounts(a)[tab]).toEqual({ count, tone });
  });
});
