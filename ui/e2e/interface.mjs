// The interface itself: its layout at the smallest window size and a large one, and (further down) the
// accessibility checks on every inspector tab and the keyboard-only walks. Called from run.mjs with the sample open.
import { join } from 'node:path';

const TAB_NAMES = ['Audit', 'Screen Reader', 'Reading Order', 'Tables', 'Alt-Text', 'Forms'];
const SPLIT_DEFAULT = '54';

/** Brings the split between page view and inspector back to its default with the keyboard. */
async function defaultSplit(page) {
  const handle = page.getByRole('separator', { name: 'Resize PDF preview and inspector panels' });
  for (let i = 0; i < 20; i++) {
    const now = Number(await handle.getAttribute('aria-valuenow'));
    if (String(now) === SPLIT_DEFAULT) return;
    await handle.focus();
    await page.keyboard.press(now < Number(SPLIT_DEFAULT) ? 'ArrowRight' : 'ArrowLeft');
  }
  throw new Error(`the split did not come back to ${SPLIT_DEFAULT}%`);
}

/** What a window of this size shows of the tab bar, the canvas bar and the metadata strip. */
function measureLayout(page) {
  return page.evaluate((names) => {
    const list = document.querySelector('[role="tablist"][aria-label="Inspector views"]');
    const lb = list.getBoundingClientRect();
    const tabs = [...list.querySelectorAll('[role="tab"]')].map((t) => {
      const b = t.getBoundingClientRect();
      const badge = t.querySelector('.count')?.getBoundingClientRect();
      const inside = (r) => r.left >= lb.left - 0.5 && r.right <= lb.right + 0.5 && r.top >= lb.top - 0.5 && r.bottom <= lb.bottom + 0.5;
      return { name: names.find((n) => t.textContent.startsWith(n)) ?? t.textContent, visible: inside(b), badge: !badge || inside(badge) };
    });
    const rowsOf = (el) => new Set([...el.children].map((c) => Math.round(c.getBoundingClientRect().top))).size;
    const strip = document.querySelector('.meta-strip');
    const clipped = [...strip.children].filter((c) => c.getBoundingClientRect().right > strip.getBoundingClientRect().right + 0.5);
    return {
      tabs,
      scrolls: list.scrollWidth > list.clientWidth,
      barRows: rowsOf(document.querySelector('.canvas-bar')),
      stripClipped: clipped.map((c) => c.textContent),
    };
  }, TAB_NAMES);
}

export async function interfaceSteps(ctx) {
  const { page, step, assert, artifacts } = ctx;

  await step('layout: all six tabs, a two-row canvas bar and whole badges at 1060×680 and 1440×900', async () => {
    await defaultSplit(page);
    try {
      for (const [width, height] of [
        [1060, 680],
        [1440, 900],
      ]) {
        await page.setViewportSize({ width, height });
        // Layout is done once two frames have passed after the resize.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        await page.screenshot({ path: join(artifacts, `layout-${width}x${height}.png`) });
        const m = await measureLayout(page);
        const at = `at ${width}×${height}`;
        assert(m.tabs.length === 6, `${at} there are ${m.tabs.length} tabs`);
        const hidden = m.tabs.filter((t) => !t.visible).map((t) => t.name);
        assert(hidden.length === 0 && !m.scrolls, `${at} tabs out of view: ${hidden.join(', ') || '(the bar scrolls)'}`);
        const cut = m.tabs.filter((t) => !t.badge).map((t) => t.name);
        assert(cut.length === 0, `${at} clipped count badges: ${cut.join(', ')}`);
        assert(m.barRows <= 2, `${at} the canvas bar takes ${m.barRows} rows`);
        assert(m.stripClipped.length === 0, `${at} the metadata strip cuts off: ${m.stripClipped.join(', ')}`);
        // Every tab can be reached and shown from the keyboard.
        await page.getByRole('tab', { name: /^Audit/ }).click();
        for (const name of TAB_NAMES.slice(1)) {
          await page.keyboard.press('ArrowRight');
          const active = await page.evaluate(() => document.activeElement?.textContent ?? '');
          assert(active.startsWith(name), `${at} ArrowRight reached "${active}" instead of ${name}`);
          assert((await page.locator('#insp-tabpanel').getAttribute('aria-labelledby')) !== null, 'no tab panel');
        }
        await page.getByRole('tab', { name: /^Audit/ }).click();
      }
    } finally {
      await page.setViewportSize({ width: 1440, height: 900 });
    }
  });
}
