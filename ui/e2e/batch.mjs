// The batch folder audit on a folder of real files: scan, what the rows say before any job (a check that did not
// complete, a file declaring another PDF/UA part, results of another profile), Auto-Fix into copies, re-analysis of
// the copies, the rows then describing the copies, Auto-Tag & OCR, the originals left byte for byte, the reports (the
// HTML one looked at and printed to PDF by the browser) and Open in Studio. Called from run.mjs; every step name
// starts with "batch:".
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { CORPUS, corpusMissing } from './corpus.mjs';
import { axeViolations, focused } from './interface.mjs';
import { scannedText, writeImagePdf, writeTestPdf } from './pdfgen.mjs';

const JOB_TIMEOUT = 240_000;

// Compliant, failing but fixable, untagged, encrypted (no password needed); a damaged copy of a good file, the
// fixable file cut in half (its parser cannot read it: the check does not complete), an empty file, a text file
// named .pdf (with quotes and a line feed in its name) and an untagged PDF 2.0 file declaring PDF/UA-2 are made
// below. The OCR step has a folder of its own: a scan of a page of text (drawn by the browser) and the untagged file.
const SOURCES = [
  ['compliant.pdf', '7.1 General/7.1-t02-pass-b.pdf'],
  ['fixable.pdf', '7.1 General/7.1-t07-fail-a.pdf'],
  ['sub/untagged.pdf', '7.1 General/7.1-t11-fail-a.pdf'],
  ['encrypted.pdf', '7.16 Security/7.16-t01-pass-a.pdf'],
];
const ROWS = 9;
// What the scan finds in fixable.pdf, which its fixed copy no longer has.
const FIXED_ISSUE = 'Standard tag is remapped';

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
  const findingsOf = async (relPath) => rowOf(relPath).locator('td.findings').innerText();
  const profile = page.getByRole('combobox', { name: 'Validation standard flavour' });
  /** Exports the CSV report to `path` and returns its lines. */
  const exportCsv = async (path) => {
    await dialogAnswers([path]);
    await page.getByRole('button', { name: 'Export CSV' }).click();
    await page.waitForFunction((p) => document.querySelector('.strip.notice')?.textContent?.includes(p), path, {
      timeout: 30_000,
    });
    return readFileSync(path, 'utf8').split('\n');
  };

  const scanned = await step('batch: scan a folder of real files', async () => {
    const missing = corpusMissing();
    if (missing) return missing;
    mkdirSync(join(input, 'sub'), { recursive: true });
    for (const [name, src] of SOURCES) copyFileSync(join(CORPUS, src), join(input, name));
    const good = readFileSync(join(CORPUS, SOURCES[0][1]));
    writeFileSync(join(input, 'corrupt.pdf'), good.subarray(0, Math.floor(good.length / 3)));
    const fixable = readFileSync(join(CORPUS, SOURCES[1][1]));
    writeFileSync(join(input, 'cut-in-half.pdf'), fixable.subarray(0, Math.floor(fixable.length / 2)));
    writeFileSync(join(input, 'zero.pdf'), '');
    writeFileSync(join(input, 'notes "draft"\nv2.pdf'), 'not a PDF at all\n');
    writeTestPdf(join(input, 'declares-ua2.pdf'), 2, { version: '2.0', pdfUaPart: 2 });
    for (const f of filesBelow(input)) hashes.set(f, sha256(join(input, f)));

    if (!page.url().startsWith(new URL(url).origin)) await page.goto(url);
    if ((await profile.inputValue()) !== 'ua1') await profile.selectOption('ua1');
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

  await step('batch: a check that did not complete is never a pass, in the table, the counts and the CSV', async () => {
    const cut = await rowOf('cut-in-half.pdf').innerText();
    assert(
      cut.includes('INCOMPLETE') &&
        cut.includes('Validation did not complete') &&
        !/MACHINE PASS|Machine Pass/.test(cut),
      `the file cut in half: ${cut}`,
    );
    // The compliant and the encrypted file pass; nothing else does.
    assert((await page.getByRole('button', { name: 'Machine Pass (2)' }).count()) === 1, 'Machine Pass chip');
    const kpis = await page.locator('.batch-kpis').innerText();
    assert(/Machine-Checkable Pass\s*2\b/i.test(kpis), kpis);
    const lines = await exportCsv(join(reports, 'scanned.csv'));
    const line = lines.find((l) => l.startsWith('cut-in-half.pdf,'));
    assert(line?.startsWith('cut-in-half.pdf,,INCOMPLETE,') && !line.includes('Machine Pass'), `CSV: ${line}`);
  });

  await step(
    'batch: a file declaring PDF/UA-2 says so and the folder is checked against it in one click; results of another profile are marked stale',
    async () => {
      const declaring = await rowOf('declares-ua2.pdf').innerText();
      assert(declaring.includes('Declares PDF/UA-2'), `declares-ua2.pdf: ${declaring}`);
      assert(!(await rowOf('fixable.pdf').innerText()).includes('Declares'), 'fixable.pdf claims a part it does not');
      const offer = page.getByRole('region', { name: 'Declared PDF/UA part' });
      assert((await offer.innerText()).includes('1 File Declares PDF/UA-2'), await offer.innerText());

      await offer.getByRole('button', { name: 'Check Against PDF/UA-2' }).click();
      const err = await idle();
      assert(err === null, `the scan against PDF/UA-2 failed: ${err}`);
      assert((await profile.inputValue()) === 'ua2', `the profile is ${await profile.inputValue()}`);
      const under2 = await rowOf('declares-ua2.pdf').innerText();
      assert(!under2.includes('Declares') && !under2.includes('INCOMPLETE'), `under PDF/UA-2: ${under2}`);
      assert((await page.locator('.batch-table tbody tr').count()) === ROWS, 'the same folder was scanned');
      await page.screenshot({ path: join(artifacts, 'batch-ua2.png'), fullPage: true });

      // Back to PDF/UA-1 in the profile menu: the PDF/UA-2 results stay until one click scans the folder again.
      await profile.selectOption('ua1');
      const stale = page.getByRole('region', { name: 'Results from another profile' });
      await stale.waitFor({ timeout: 10_000 });
      assert((await stale.innerText()).includes('checked against PDF/UA-2'), await stale.innerText());
      await stale.getByRole('button', { name: /^Rescan Against PDF\/UA-1/ }).click();
      const again = await idle();
      assert(again === null, `the rescan failed: ${again}`);
      assert((await stale.count()) === 0, 'the results are still marked stale');
      assert((await rowOf('compliant.pdf').innerText()).includes('MACHINE PASS'), 'the PDF/UA-1 results are back');
      assert((await rowOf('declares-ua2.pdf').innerText()).includes('Declares PDF/UA-2'), 'the declared part');
    },
  );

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
    // The rows tell of the copies: what was fixed is gone, what is left is named as the copy's.
    const fixedFindings = await findingsOf('fixable.pdf');
    assert(fixedFindings.startsWith('Fixed:') && !fixedFindings.includes(FIXED_ISSUE), fixedFindings);
    const untaggedFindings = await findingsOf('sub/untagged.pdf');
    assert(untaggedFindings.startsWith('In the fixed copy:'), `untagged.pdf: ${untaggedFindings}`);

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
          (await sheet.title()) ===
            `Batch PDF/UA Compliance Audit (${ROWS} PDFs) — Ovra PDF/UA Compliance Audit Report`,
          await sheet.title(),
        );
        assert((await sheet.locator('tbody tr').count()) === ROWS, 'one report row per file');
        const kpis = await sheet.locator('.kpis').innerText();
        assert(new RegExp(`Total PDFs Audited\\s*${ROWS}`, 'i').test(kpis), kpis);
        const sheetRow = (name) => sheet.locator('tbody tr').filter({ hasText: name }).innerText();
        const fixedNotes = await sheetRow('fixable.pdf');
        assert(
          fixedNotes.includes('Describes: Output Artifact') && !fixedNotes.includes('Remaining:'),
          `fixable.pdf in the report: ${fixedNotes}`,
        );
        assert(
          (await sheetRow('declares-ua2.pdf')).includes('Declares PDF/UA-2; checked against PDF/UA-1'),
          await sheetRow('declares-ua2.pdf'),
        );
        assert(!(await sheetRow('cut-in-half.pdf')).includes('MACHINE PASS'), await sheetRow('cut-in-half.pdf'));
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
      const lines = await exportCsv(csv);
      const text = lines.join('\n');
      assert(lines[0].startsWith('File,Output Artifact,Automated Status,'), lines[0]);
      assert(lines[0].endsWith(',Top Failing Clauses,Findings Describe'), lines[0]);
      // The name with a line feed is one quoted cell spanning two lines.
      assert(text.includes('"notes ""draft""\nv2.pdf",,ERROR,'), text);
      assert(lines.length === ROWS + 3 && lines[ROWS + 2] === '', `CSV lines: ${lines.length}`);
      const fixedLine = lines.find((l) => l.startsWith('fixable.pdf,fixable_PDFUA_Fixed.pdf,MACHINE_PASS,'));
      assert(fixedLine, lines.join('\n'));
      assert(fixedLine.endsWith(',Output Artifact') && !fixedLine.includes(FIXED_ISSUE), fixedLine);
      // Auto-Fix does not tag: what the copy still lacks is listed as the copy's.
      const untaggedLine = lines.find((l) => l.startsWith('sub/untagged.pdf,sub/untagged_PDFUA_Fixed.pdf,'));
      assert(untaggedLine?.endsWith('Document is not tagged (no structure tree) (1x),Output Artifact'), untaggedLine);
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

  await step(
    'batch: Auto-Tag & OCR tags a scan and an untagged file; their rows then describe the tagged copies',
    async () => {
      const scans = join(work, 'batch-scans');
      mkdirSync(join(scans, 'sub'), { recursive: true });
      // A PDF 2.0 header, which PDF/UA-1 refuses: the tagged copy still fails, yet it is no scan any more.
      writeImagePdf(join(scans, 'scan.pdf'), await scannedText(context), { version: '2.0' });
      copyFileSync(join(CORPUS, SOURCES[2][1]), join(scans, 'sub', 'untagged.pdf'));
      await dialogAnswers([scans]);
      await page.getByRole('button', { name: /Choose Folder & Scan PDFs/ }).click();
      const scanErr = await idle();
      assert(scanErr === null, `scan failed: ${scanErr}`);
      assert((await rowOf('scan.pdf').innerText()).includes('Scanned'), await rowOf('scan.pdf').innerText());
      assert((await rowOf('sub/untagged.pdf').innerText()).includes('Untagged'), 'the untagged file is marked');

      await dialogAnswers([join(work, 'batch-ocr')]);
      await page.getByRole('button', { name: 'Batch Auto-Tag & OCR (2)' }).click();
      const err = await idle();
      assert(err === null, `Auto-Tag & OCR failed: ${err}`);
      // The recognised copy has text and tags: no longer a scan, and not offered again, whatever it still fails.
      const recognised = await rowOf('scan.pdf').innerText();
      assert(!recognised.includes('Scanned') && recognised.includes('NEEDS FIX'), `scan.pdf: ${recognised}`);
      assert((await findingsOf('scan.pdf')).startsWith('In the fixed copy:'), await findingsOf('scan.pdf'));
      const tagged = await rowOf('sub/untagged.pdf').innerText();
      assert(!tagged.includes('Untagged') && !tagged.includes('not tagged'), `untagged.pdf: ${tagged}`);
      for (const name of ['scan.pdf', 'sub/untagged.pdf'])
        assert(!(await findingsOf(name)).includes('not tagged'), `${name}: ${await findingsOf(name)}`);
      assert((await page.getByRole('button', { name: /Batch Auto-Tag & OCR/ }).count()) === 0, 'OCR is offered again');
      const lines = await exportCsv(join(reports, 'tagged.csv'));
      for (const name of ['scan.pdf', 'sub/untagged.pdf']) {
        const line = lines.find((l) => l.startsWith(`${name},`));
        assert(line?.endsWith(',Output Artifact') && !line.includes('not tagged'), `CSV: ${line}`);
      }
      await page.screenshot({ path: join(artifacts, 'batch-tagged.png'), fullPage: true });
    },
  );
}
