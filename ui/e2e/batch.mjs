// The batch folder audit on a folder of real files: scan, Auto-Fix into copies, re-analysis of the copies, the
// originals left byte for byte, the reports (the HTML one looked at and printed to PDF by the browser) and Open in
// Studio. Called from run.mjs; every step name starts with "batch:".
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { CORPUS, corpusMissing } from './corpus.mjs';
import { axeViolations, focused } from './interface.mjs';

const JOB_TIMEOUT = 240_000;

// Compliant, failing but fixable, untagged, encrypted (no password needed); a damaged copy of a good file, an empty
// file and a text file named .pdf (with quotes and a line feed in its name) are made below.
const SOURCES = [
  ['compliant.pdf', '7.1 General/7.1-t02-pass-b.pdf'],
  ['fixable.pdf', '7.1 General/7.1-t07-fail-a.pdf'],
  ['sub/untagged.pdf', '7.1 General/7.1-t11-fail-a.pdf'],
  ['encrypted.pdf', '7.16 Security/7.16-t01-pass-a.pdf'],
];
const ROWS = 7;

function sha256(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

function filesBelow(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}

export async function batchSteps({ page, context, url, step, assert, dialogAnswers, api, artifacts, work }) {
  const input = join(work, 'batch-in');
  const output = join(work, 'batch-out');
  const reports = join(work, 'batch-reports');
  const hashes = new Map();

  /** Waits until nothing is busy; returns the error strip's text or null. */
  const idle = async () => {
    // The job starts after the folder dialog answers: wait for it to show first (a job done before that is fine).
    await page.waitForSelector('.strip.busy', { timeout: 5_000 }).catch(() => {});
    await page.waitForFunction(() => !document.querySelector('.strip.busy'), null, { timeout: JOB_TIMEOUT });
    const err = page.locator('.strip.error');
    return (await err.count()) > 0 ? (await err.innerText()).replace(/\s*Dismiss\s*$/, '') : null;
  };
  const notice = async () => (await page.locator('.strip.notice').innerText()).replace(/\s*Dismiss\s*$/, '');
  const rowOf = (relPath) =>
    page.locator('.batch-table tbody tr').filter({ has: page.getByText(relPath, { exact: true }) });
  /**
   * Starts a job from the keyboard (Enter on its button) and, once it is done, checks where the keyboard was: on
   * the progress card while the job ran, on the results table after it.
   */
  const startFromKeyboard = async (button) => {
    await page.evaluate(() => {
      if (!window.__ovraFocusLog) {
        document.addEventListener('focusin', (e) => window.__ovraFocusLog.push(e.target.className));
      }
      window.__ovraFocusLog = [];
    });
    await button.focus();
    await page.keyboard.press('Enter');
    const err = await idle();
    const log = await page.evaluate(() => window.__ovraFocusLog);
    assert(
      log.some((c) => String(c).includes('batch-progress')),
      `the progress card never had the keyboard: ${log.join(', ')}`,
    );
    const after = await page.evaluate(() => document.activeElement?.id);
    assert(after === 'batch-results-table', `after the job the keyboard is on ${await focused(page)}`);
    // Its focus ring shows whole: the box the table scrolls in would clip one drawn outside it.
    const ring = await page.evaluate(() => {
      const table = document.activeElement;
      const s = getComputedStyle(table);
      const out = parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
      const t = table.getBoundingClientRect();
      const box = table.parentElement.getBoundingClientRect();
      return { shown: s.outlineStyle !== 'none', inside: t.left - out >= box.left && t.right + out <= box.right };
    });
    assert(ring.shown && ring.inside, `the results table's focus ring: ${JSON.stringify(ring)}`);
    return err;
  };

  const scanned = await step('batch: scan a folder of real files', async () => {
    const missing = corpusMissing();
    if (missing) return missing;
    mkdirSync(join(input, 'sub'), { recursive: true });
    for (const [name, src] of SOURCES) copyFileSync(join(CORPUS, src), join(input, name));
    const good = readFileSync(join(CORPUS, SOURCES[0][1]));
    writeFileSync(join(input, 'corrupt.pdf'), good.subarray(0, Math.floor(good.length / 3)));
    writeFileSync(join(input, 'zero.pdf'), '');
    writeFileSync(join(input, 'notes "draft"\nv2.pdf'), 'not a PDF at all\n');
    for (const f of filesBelow(input)) hashes.set(f, sha256(join(input, f)));

    if (!page.url().startsWith(new URL(url).origin)) await page.goto(url);
    await page.getByRole('button', { name: 'Batch', exact: true }).click();
    await dialogAnswers([input]);
    const err = await startFromKeyboard(page.getByRole('button', { name: /Choose Folder & Scan PDFs/ }));
    assert(err === null, `scan failed: ${err}`);
    assert((await page.locator('.batch-table tbody tr').count()) === ROWS, `${ROWS} rows expected`);
    const kpis = await page.locator('.batch-kpis').innerText();
    assert(kpis.includes(`${ROWS} PDF(s)`), kpis);
    for (const name of ['corrupt.pdf', 'zero.pdf'])
      assert((await rowOf(name).innerText()).includes('ERROR'), `${name} is an error row`);
    const errors = await page.locator('.batch-table tbody tr', { hasText: 'Blocked (Error)' }).count();
    assert(errors === 3, `${errors} error rows: the damaged, the empty and the text file`);
    assert((await rowOf('encrypted.pdf').innerText()).includes('MACHINE PASS'), 'the encrypted file is audited');
    assert((await rowOf('compliant.pdf').innerText()).includes('MACHINE PASS'), 'the compliant file passes');
    assert((await rowOf('fixable.pdf').innerText()).includes('NEEDS FIX'), 'the fixable file fails');
    assert((await rowOf('sub/untagged.pdf').innerText()).includes('Untagged'), 'the untagged file is marked');
    const violations = await axeViolations(page);
    assert(violations.length === 0, `accessibility of the batch view:\n${violations.join('\n')}`);
    await page.screenshot({ path: join(artifacts, 'batch-scanned.png'), fullPage: true });
  });
  if (!scanned) return;

  await step('batch: Auto-Fix writes copies that pass re-analysis; the originals are unchanged', async () => {
    await dialogAnswers([output]);
    const err = await startFromKeyboard(page.getByRole('button', { name: /Batch Tier-1 Auto-Fix/ }));
    assert(err === null, `Auto-Fix failed: ${err}`);
    assert((await notice()) === `Batch Auto-Fix finished. Fixed copies written to: ${output}`, await notice());
    const fixedRow = await rowOf('fixable.pdf').innerText();
    assert(
      fixedRow.includes('MACHINE PASS') && fixedRow.includes('0px Diff'),
      `fixable row after the fix: ${fixedRow}`,
    );

    const copies = filesBelow(output);
    assert(copies.includes('fixable_PDFUA_Fixed.pdf'), `copies: ${copies.join(', ')}`);
    assert(!copies.some((c) => c.includes('.tmp')), `temporary files left: ${copies.join(', ')}`);
    // The core's own scan of the output folder: every copy is a PDF the validator reads, the fixed one compliant.
    const rescan = await api('/__ovra/invoke', { cmd: 'batch_scan_folder', args: { folderPath: output } });
    assert(rescan.ok, `re-analysis failed: ${rescan.error}`);
    for (const row of rescan.value.files) assert(row.error === null, `${row.relPath}: ${row.error}`);
    const fixed = rescan.value.files.find((r) => r.relPath === 'fixable_PDFUA_Fixed.pdf');
    assert(fixed && fixed.compliant, `the fixed copy is not compliant: ${JSON.stringify(fixed)}`);

    for (const [f, h] of hashes) assert(sha256(join(input, f)) === h, `${f} changed`);
    assert(filesBelow(input).join() === [...hashes.keys()].join(), `the input folder changed: ${filesBelow(input)}`);
    await page.screenshot({ path: join(artifacts, 'batch-fixed.png'), fullPage: true });
  });

  await step(
    'batch: the HTML report reads in the browser and prints to PDF; the CSV has one line per file',
    async () => {
      const html = join(reports, 'audit.html');
      await dialogAnswers([html]);
      await page.getByRole('button', { name: 'Export Audit Report (HTML)' }).click();
      await page.waitForFunction((p) => document.querySelector('.strip.notice')?.textContent?.includes(p), html, {
        timeout: 30_000,
      });
      assert((await notice()) === `Exported HTML compliance report to: ${html}`, await notice());

      const sheet = await context.newPage();
      const blocked = [];
      sheet.on('console', (m) => blocked.push(m.text()));
      try {
        await sheet.goto(`file://${html}`);
        assert(
          (await sheet.title()) === 'Batch PDF/UA Compliance Audit (7 PDFs) — Ovra PDF/UA Compliance Audit Report',
          await sheet.title(),
        );
        assert((await sheet.locator('tbody tr').count()) === ROWS, 'one report row per file');
        const kpis = await sheet.locator('.kpis').innerText();
        assert(/Total PDFs Audited\s*7/i.test(kpis), kpis);
        assert((await sheet.locator('script').count()) === 0, 'the report holds no script');
        await sheet.screenshot({ path: join(artifacts, 'batch-report.png'), fullPage: true });
        const pdf = join(artifacts, 'batch-report.pdf');
        await sheet.pdf({ path: pdf, format: 'A4', landscape: true, printBackground: true });
        const head = readFileSync(pdf).subarray(0, 5).toString('latin1');
        assert(head === '%PDF-' && statSync(pdf).size > 5_000, `printed report: ${head}, ${statSync(pdf).size} bytes`);
        assert(blocked.length === 0, `console: ${blocked.join('\n')}`);
      } finally {
        await sheet.close();
      }

      const csv = join(reports, 'audit.csv');
      await dialogAnswers([csv]);
      await page.getByRole('button', { name: 'Export CSV' }).click();
      await page.waitForFunction((p) => document.querySelector('.strip.notice')?.textContent?.includes(p), csv, {
        timeout: 30_000,
      });
      const text = readFileSync(csv, 'utf8');
      const lines = text.split('\n');
      assert(lines[0].startsWith('File,Output Artifact,Automated Status,'), lines[0]);
      // The name with a line feed is one quoted cell spanning two lines.
      assert(text.includes('"notes ""draft""\nv2.pdf",,ERROR,'), text);
      assert(lines.length === ROWS + 3 && lines[ROWS + 2] === '', `CSV lines: ${lines.length}`);
      assert(
        lines.some((l) => l.startsWith('fixable.pdf,fixable_PDFUA_Fixed.pdf,MACHINE_PASS,')),
        lines.join('\n'),
      );
    },
  );

  await step('batch: Open in Studio opens the fixed copy; its Report writes the single audit', async () => {
    // Each row's button names its file.
    assert(
      (await page.getByRole('rowheader', { name: 'fixable.pdf' }).count()) === 1,
      'the file name is the row header',
    );
    await page.getByRole('button', { name: 'Open in Studio (fixable.pdf)', exact: true }).click();
    await page.waitForFunction(
      () =>
        !document.querySelector('.strip.busy') &&
        document.querySelector('.doc-pill')?.textContent?.includes('fixable_PDFUA_Fixed.pdf'),
      null,
      { timeout: JOB_TIMEOUT },
    );
    const single = join(reports, 'Single Audit.CSV');
    await dialogAnswers([single]);
    await page.getByRole('button', { name: 'Report', exact: true }).click();
    await page.waitForFunction((p) => document.querySelector('.strip.notice')?.textContent?.includes(p), single, {
      timeout: JOB_TIMEOUT,
    });
    const csv = readFileSync(single, 'utf8').split('\n');
    assert(csv.length === 3 && csv[1].startsWith('fixable_PDFUA_Fixed.pdf,,MACHINE_PASS,'), csv.join('\n'));

    await page.getByRole('button', { name: 'Batch', exact: true }).click();
    assert((await page.locator('.batch-table tbody tr').count()) === ROWS, 'the report is still shown');
  });
}
