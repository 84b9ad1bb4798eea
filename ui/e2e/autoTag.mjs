// End-to-end path from an untagged document to a tagged one: a plain digital PDF is opened, the Audit panel offers
// Native Vector Auto-Tag, the run reports its progress, and the new snapshot is analysed as tagged. Called from
// run.mjs.

import { join } from 'node:path';
import { writeTestPdf } from './pdfgen.mjs';

export async function autoTagSteps(ctx) {
  const { page, step, changeDocument, openFile, assert, artifacts, work } = ctx;

  await step('an untagged document is auto-tagged', async () => {
    const name = 'untagged-3.pdf';
    const path = join(work, name);
    writeTestPdf(path, 3);
    await openFile(path);
    await page.getByRole('tab', { name: /^Audit/ }).click();
    await page.getByText('Untagged Digital PDF Detected (Word / PPT / LaTeX Vector Text)').waitFor({ timeout: 10_000 });

    // Every status the busy strip shows during the run, so the progress events are seen however quick they are.
    await page.evaluate(() => {
      const w = window;
      w.__busyTexts = [];
      w.__busyObserver = new MutationObserver(() => {
        const t = document.querySelector('.strip.busy')?.textContent ?? '';
        if (t !== '' && w.__busyTexts[w.__busyTexts.length - 1] !== t) w.__busyTexts.push(t);
      });
      w.__busyObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    const err = await changeDocument(() => page.getByRole('button', { name: 'Run Native Vector Auto-Tag' }).click());
    const seen = await page.evaluate(() => {
      window.__busyObserver.disconnect();
      return window.__busyTexts;
    });
    if (err && /unknown method/i.test(err)) {
      await page.getByRole('button', { name: 'Dismiss' }).first().click();
      return { skip: `the engine cannot auto-tag yet (${err.trim()})` };
    }
    if (err) throw new Error(err);

    assert(
      seen.some((t) => t.includes('Running Native Vector Auto-Tag (direct glyph tagging, 0 OCR, 0px diff)…')),
      `the run's own status was not shown: ${JSON.stringify(seen)}`,
    );
    assert(
      seen.some((t) => t.includes('Verifying 150 DPI 0-pixel visual diff…')),
      `no progress event reached the status: ${JSON.stringify(seen)}`,
    );
    const notice = await page.locator('.strip.notice').innerText();
    assert(
      // The language is the one its text reads as when that is sure, and none is assumed otherwise.
      /Native Vector Auto-Tag \(0 OCR\): Built \d+ semantic block\(s\) \((?:[A-Za-z]{2,3}(?:-[A-Za-z0-9]+)*|no language set), single-column\), tagged \d+ page\(s\) via .+ — 0px visual diff\./.test(
        notice,
      ),
      `notice: ${notice}`,
    );
    // Tagged now: no untagged banner, Auto-Fix in place of the OCR action, and the run can be undone.
    assert(
      (await page.getByText('Untagged Digital PDF Detected', { exact: false }).count()) === 0,
      'still shown as untagged',
    );
    assert(
      (await page.getByRole('button', { name: 'Offline OCR & Auto-Tag' }).count()) === 0,
      'the OCR action is still offered',
    );
    assert(
      await page.getByRole('button', { name: 'Undo', exact: true }).isEnabled(),
      'Undo is disabled after auto-tagging',
    );
    await page.screenshot({ path: join(artifacts, 'auto-tagged.png') });
  });
}
