// Page jumps in the continuous scroll view of a long document with smooth scrolling on: every jump must end on the
// page asked for, however far the animation has to travel, and the page field must keep showing it. Called from
// run.mjs.
import { join } from 'node:path';
import { writeTestPdf } from './pdfgen.mjs';

const PAGES = 300;

// Far and near, forwards and backwards, both ends of the document.
const FIELD_TARGETS = [250, 45, 100, 3, 300, 120, 17, 200, 1, 160, 87, 299];

/** Resolves once the scroll view has not moved for `frames` consecutive animation frames. */
export function settle(page, frames = 20) {
  return page.evaluate(
    (n) =>
      new Promise((resolve) => {
        const vp = document.querySelector('.scroll-view');
        let last = Number.NaN;
        let still = 0;
        const tick = () => {
          const t = vp ? vp.scrollTop : 0;
          still = t === last ? still + 1 : 0;
          last = t;
          if (still >= n) resolve();
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    frames,
  );
}

/**
 * What the view shows once still: the page marked current, the page field's text, the page whose top is at the
 * view's top (or, scrolled to the end, whether the wanted page is wholly visible).
 */
function shown(page, want) {
  return page.evaluate((w) => {
    const vp = document.querySelector('.scroll-view');
    const box = vp.getBoundingClientRect();
    const top = box.top + vp.clientTop;
    const current = document.querySelector('.scroll-view .page-item.is-current')?.getAttribute('data-page') ?? null;
    const field = document.querySelector('input[aria-label="Jump to page number"]')?.value ?? null;
    const target = document.querySelector(`.scroll-view .page-item[data-page="${w}"]`)?.getBoundingClientRect();
    const atEnd = vp.scrollTop + vp.clientHeight >= vp.scrollHeight - 1;
    let atTop = null;
    for (const el of document.querySelectorAll('.scroll-view .page-item')) {
      const b = el.getBoundingClientRect();
      if (b.bottom > top + 1) {
        atTop = el.getAttribute('data-page');
        break;
      }
    }
    const inView = !!target && target.top >= box.top - 1 && target.bottom <= box.bottom + 1;
    const targetAtTop = !!target && Math.abs(target.top - top) <= 2;
    return { current, field, atTop, ok: targetAtTop || (atEnd && inView) };
  }, want);
}

export async function scrollJumpSteps(ctx) {
  const { page, step, openFile, assert, work } = ctx;
  const field = page.getByRole('textbox', { name: 'Jump to page number' });

  async function expectShown(want, how) {
    await settle(page);
    const s = await shown(page, want);
    assert(
      s.current === String(want) && s.field === String(want) && s.ok,
      `${how}: asked for page ${want}, the view shows page ${s.atTop} at its top, marks page ${s.current} current ` +
        `and the field reads ${s.field}`,
    );
  }

  await step(`scroll view: jumps across ${PAGES} pages land on the page asked for`, async () => {
    const name = `long-${PAGES}.pdf`;
    const path = join(work, name);
    writeTestPdf(path, PAGES);
    await openFile(path);
    await page.getByRole('button', { name: 'Scroll', exact: true }).click();
    const smooth = await page.evaluate(() => !matchMedia('(prefers-reduced-motion: reduce)').matches);
    assert(smooth, 'the browser asks for reduced motion, so the jumps would not animate');
    await page.locator(`img[alt="Page 1 of ${name}"]`).waitFor({ timeout: 60_000 });
    for (const target of FIELD_TARGETS) {
      await field.fill(String(target));
      await field.press('Enter');
      await expectShown(target, `typing ${target} + Enter`);
    }
  });

  await step('scroll view: rail cards, Home and End land on their page', async () => {
    if ((await page.getByRole('navigation', { name: 'Document pages and outline' }).count()) === 0) {
      await page.getByRole('button', { name: 'Toggle Pages and Outline sidebar' }).click();
    }
    for (const target of [2, 280, 12, 150]) {
      const card = page.locator(`.thumb-card[data-page="${target}"]`);
      await card.scrollIntoViewIfNeeded();
      await card.click();
      await expectShown(target, `the rail card of page ${target}`);
    }
    const view = page.locator('.scroll-view');
    for (const [key, target] of [
      ['End', PAGES],
      ['Home', 1],
      ['End', PAGES],
    ]) {
      await view.focus();
      await page.keyboard.press(key);
      await expectShown(target, key);
    }
  });

  await step('scroll view: a wheel turn during a jump leaves the view where the user took it', async () => {
    await field.fill('1');
    await field.press('Enter');
    await expectShown(1, 'typing 1 + Enter');
    await field.fill('290');
    await field.press('Enter');
    const view = page.locator('.scroll-view');
    // Wait until the jump is under way, then take over with the wheel.
    await page.waitForFunction(() => document.querySelector('.scroll-view').scrollTop > 20_000, null, {
      timeout: 10_000,
    });
    const box = await view.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -400);
    await settle(page);
    const s = await page.evaluate(() => ({
      current: Number(document.querySelector('.scroll-view .page-item.is-current')?.getAttribute('data-page')),
      field: Number(document.querySelector('input[aria-label="Jump to page number"]').value),
    }));
    assert(s.current > 1 && s.current < 290, `after the wheel the view marks page ${s.current} current`);
    assert(s.field === s.current, `the field reads ${s.field} while page ${s.current} is current`);
  });
}
