// Small analysis and session records for tests.
import type { Session } from '../protocol';

export function analysisRecord(over: { inspection?: Record<string, unknown>; validation?: Record<string, unknown> } = {}) {
  return {
    inspection: {
      pageCount: 3,
      hasStructTree: true,
      isLikelyScanned: false,
      missingToUnicodeFonts: [],
      readingOrder: [],
      screenReaderItems: [],
      tables: [],
      figures: [],
      displayDocTitle: true,
      marked: true,
      pdfVersion: '1.7',
      fileSizeBytes: 20480,
      language: 'en-US',
      title: 'Syllabus',
      pageSizes: [
        { page: 1, widthPt: 612, heightPt: 792 },
        { page: 2, widthPt: 612, heightPt: 792 },
        { page: 3, widthPt: 842, heightPt: 595 },
      ],
      ...over.inspection,
    },
    validation: {
      compliant: false,
      profileName: 'PDF/UA-1',
      totalRulesChecked: 100,
      durationMs: 42,
      failedRules: 2,
      failedChecks: 5,
      autoFixableCheckCount: 3,
      issues: [],
      pageIssueCounts: { '2': 3 },
      ...over.validation,
    },
  };
}

export function session(over: Partial<Session> = {}, analysis: unknown = analysisRecord()): Session {
  return {
    displayName: 'Syllabus.pdf',
    originalPath: '/docs/Syllabus.pdf',
    analysis,
    canUndo: false,
    canRedo: false,
    revision: 0,
    snapshotId: 'a'.repeat(32),
    ...over,
  };
}
