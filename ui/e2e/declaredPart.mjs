// A PDF 2.0 file that declares PDF/UA-2, opened under the PDF/UA-1 profile: the audit says at the top which part
// the file claims and switches to that profile in one click, and the PDF-version card points to the same switch.
// Called from run.mjs.
import { join } from 'node:path';
import { expectAxeClean, focused } from './interface.mjs';
import { writeTestPdf } from './pdfgen.mjs';

export async function declaredPartSteps(ctx) {
  const { page, step, assert, openFile, switchProfile, work, artifacts } = ctx;

  await step('declared part: a PDF/UA-2 file under PDF/UA-1 offers the PDF/UA-2 profile', async () => {
    const profile = page.getByRole('combobox', { name: 'Validation standard flavour' });
    if ((await profile.inputValue()) !== 'ua1') await switchProfile('ua1');
    const path = join(work, 'declares-ua2.pdf');
    writeTestPdf(path, 2, { version: '2.0', pdfUaPart: 2 });
    await openFile(path);
    await page.getByRole('tab', { name: /^Audit/ }).click();

    const top = page.getByRole('region', { name: 'Declared PDF/UA part' });
    await top.waitFor({ timeout: 10_000 });
    const first = await page.evaluate(() =>
      document.querySelector('.audit-panel')?.firstElementChild?.getAttribute('aria-label'),
    );
    assert(first === 'Declared PDF/UA part', `the audit starts with ${first}`);
    assert((await top.innerText()).includes('This File Declares PDF/UA-2'), await top.innerText());

    const header = page.locator('article.issue-card', { hasText: 'File header is not %PDF-1.0 to %PDF-1.7' });
    assert((await header.count()) === 1, 'no card for the PDF 2.0 header');
    const cardSwitch = header.getByRole('button', { name: /^Check Against PDF\/UA-2/ });
    assert((await cardSwitch.count()) === 1, 'the header card does not offer the PDF/UA-2 profile');
    // The card for the part the identification states offers no Auto-Fix: it would not lower the claim.
    const wrongPart = page.locator('article.issue-card', { hasText: 'PDF/UA identification states the wrong part' });
    for (const text of await wrongPart.allInnerTexts()) {
      assert(!text.includes('1-Click Safe Auto-Fix'), `the wrong-part card still offers Auto-Fix: ${text}`);
    }
    await page.screenshot({ path: join(artifacts, 'declared-part.png') });
    await expectAxeClean(page, 'with the declared-part notice', assert);

    // One click (here Enter) re-validates against PDF/UA-2; the notice and the header card go.
    await top.getByRole('button', { name: 'Check Against PDF/UA-2' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () =>
        !document.querySelector('.strip.busy') &&
        (document.querySelector('.strip.error') ||
          document.querySelector('select[aria-label="Validation standard flavour"]')?.value === 'ua2'),
      null,
      { timeout: 120_000 },
    );
    const err = page.locator('.strip.error');
    if ((await err.count()) > 0) throw new Error(await err.innerText());
    assert((await top.count()) === 0, 'the notice stayed under PDF/UA-2');
    assert((await header.count()) === 0, 'the PDF 2.0 header still fails under PDF/UA-2');
    const now = await focused(page);
    assert(now !== '<body>', 'the switch left the focus on the page body');
    await switchProfile('ua1');
  });
}
