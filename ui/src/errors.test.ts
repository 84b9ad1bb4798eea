import { describe, expect, it } from 'vitest';
import { classifyError, ERROR_CODES } from './errors';
import { readContract } from './test/contracts';

const contract = readContract('error-codes.json') as { codes: { code: string; prefix: string }[] };

describe('error classifier', () => {
  it('knows exactly the codes and prefixes of the contract', () => {
    expect(ERROR_CODES).toEqual(contract.codes);
  });

  it.each([
    ['STALE_OPEN: A newer document open request superseded this one; stale open was discarded.', 'STALE_OPEN'],
    ['STALE_SESSION: Active document or snapshot changed while this operation was running.', 'STALE_SESSION'],
    ['PDFium failed to open for page render ("/tmp/s/orig-1.pdf"): format error', 'PDFIUM_OPEN_FAILED'],
    ['PDFium render failed: a page took longer than 20 s', null],
    ['PDFium render error (p.2): PDFium failed to open for page render', null],
    ['Not a PDF: "/docs/STALE_OPEN: x.pdf"', null],
    ['STALE_OPEN without its colon', null],
    ['stale_open: lower case', null],
    ['', null],
  ])('%j → %s', (text, code) => {
    expect(classifyError(text)).toBe(code);
  });
});
