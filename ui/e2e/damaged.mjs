// A file cut to half its length: the engine's parser recovers it, veraPDF's cannot read it and PDFium cannot open
// it. Nothing may call it clean or passing, each page says why it cannot be drawn, and no repair is offered, since
// a repaired copy could not be checked against pages that cannot be drawn. Called from run.mjs.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expectAxeClean } from './interface.mjs';
import { writeTestPdf } from './pdfgen.mjs';

export async function damagedFileSteps(ctx) {
  const { page, step, assert, dialogAnswers, emit, waitShown, work, artifacts } = ctx;
  const name = 'cut-in-half.pdf';

  await step('damaged file: not clean, not passing, pages say why, no repair offered', async () => {
    const whole = join(work, 'whole.pdf');
    writeTestPdf(whole, 6);
    const bytes = readFileSync(whole);
    const path = join(work, name);
    writeFileSync(path, bytes.subarray(0, Math.floor(bytes.length / 2)));

    await page.getByRole('button', { name: 'Scroll', exact: true }).click();
    await dialogAnswers([path]);
    await page.getByRole('button', { name: 'Open…', exact: true }).click();
    // The error strip may well show the page render failures: the workspace is what this waits for.
    await waitShown(name);
    assert(
      await page.locator('.doc-pill', { hasText: name }).count(),
      `${name} did not open: ${await page.locator('.strip.error').allInnerTexts()}`,
    );

    // Each page tells why it cannot be drawn, instead of "Rendering Page 1…" for ever.
    const failed = page.locator('.page-item[data-page="1"] .page-placeholder.is-error');
    await failed.waitFor({ timeout: 60_000 });
    const why = await failed.innerText();
    assert(/^Unable to render page 1\b/.test(why), `the first page says ${JSON.stringify(why)}`);
    assert(!why.includes('ovra-session'), `the page names the session copy: ${why}`);

    const seen = await page.evaluate(() => ({
      auditCount: document.querySelector('#insp-tab-audit .count')?.textContent,
      auditTone: document.querySelector('#insp-tab-audit .count')?.className,
      pill: document.querySelector('.strip.validation .pill')?.textContent,
      stripPasses: document.querySelector('.strip.validation')?.classList.contains('pass'),
      cleanPills: [...document.querySelectorAll('.page-head .pill')].filter((p) => /Clean/.test(p.textContent ?? ''))
        .length,
      cleanThumbs: document.querySelectorAll('.thumb-card [aria-label="Clean"]').length,
      greens: document.querySelectorAll('.tone-green, .pill.ok, .badge.ok, .strip.validation.pass').length,
    }));
    assert(
      seen.auditCount === '?' && !/green/.test(seen.auditTone ?? ''),
      `the Audit tab shows ${seen.auditCount} (${seen.auditTone})`,
    );
    assert(seen.pill === 'INCOMPLETE' && !seen.stripPasses, `the validation strip shows ${seen.pill}`);
    assert(
      seen.cleanPills === 0 && seen.cleanThumbs === 0,
      `pages shown as clean: ${seen.cleanPills} pills, ${seen.cleanThumbs} thumbnails`,
    );
    assert(seen.greens === 0, `${seen.greens} green marks are shown`);

    await page.getByRole('tab', { name: /^Audit/ }).click();
    const box = page.locator('#insp-tabpanel .pn-box[role="alert"]').first();
    await box.getByText('Too Damaged to Repair Safely Here').waitFor({ timeout: 10_000 });
    const text = await box.innerText();
    assert(/re-export the document from its source application/i.test(text), `the box says: ${text}`);
    assert((await box.getByRole('button').count()) === 0, 'the box still offers a button');
    assert((await page.getByRole('button', { name: /Repair/ }).count()) === 0, 'a repair is still offered');
    // Auto-Fix from the menu says the same in plain words instead of failing its visual check.
    await emit('menu-action', 'edit_autofix');
    await page.locator('.strip.error', { hasText: 'too damaged to repair safely here' }).waitFor({ timeout: 10_000 });
    await page.screenshot({ path: join(artifacts, 'damaged-file.png') });
    await expectAxeClean(page, 'with a damaged file open', assert);

    // The single view says why too.
    await page.getByRole('button', { name: 'Single', exact: true }).click();
    const alert = page.locator('.single-view .render-alert');
    await alert.waitFor({ timeout: 60_000 });
    const said = await alert.innerText();
    assert(
      /^Unable to render page \d+ of cut-in-half\.pdf\n.*format error/.test(said),
      `the single view says ${JSON.stringify(said)}`,
    );
    assert(!said.includes('ovra-session'), `the single view names the session copy: ${said}`);
    await page.getByRole('button', { name: 'Scroll', exact: true }).click();
  });
}
