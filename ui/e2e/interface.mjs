// The interface itself: its layout at the smallest window size and a large one, and (further down) the
// accessibility checks on every inspector tab and the keyboard-only walks. Called from run.mjs with the sample open.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

/**
 * Runs axe-core (WCAG 2.0–2.2 A and AA) on the page as it is; returns one line per violation and node. The
 * script goes in through the debugging protocol, which the page's content security policy does not govern.
 */
export async function axeViolations(page) {
  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async (tags) => {
    const r = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  }, WCAG_TAGS);
  return violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n}`));
}

/** Fails with the list when axe finds anything. */
export async function expectAxeClean(page, where, assert) {
  const found = await axeViolations(page);
  assert(found.length === 0, `axe finds ${found.length} violation(s) ${where}:\n${found.slice(0, 25).join('\n')}`);
}

/** A short description of the focused element, for messages and comparisons. */
export function focused(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return '<body>';
    const name = a.getAttribute('aria-label') || a.textContent?.trim().slice(0, 60) || '';
    return `${a.tagName.toLowerCase()}${a.getAttribute('role') ? `[${a.getAttribute('role')}]` : ''} "${name}"`;
  });
}

/** Presses Tab until `test` holds for the focused element (checked in the page); returns the number of presses. */
export async function tabUntil(page, test, arg, max = 400) {
  for (let n = 1; n <= max; n++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate(test, arg)) return n;
  }
  throw new Error(`not reached within ${max} Tab presses (focus on ${await focused(page)})`);
}

/**
 * Puts the keyboard back at the start of the document, as after loading it: the next Tab goes to its first stop.
 * A mark at the very start takes the focus and goes once the focus leaves it.
 */
async function focusTop(page) {
  await page.evaluate(() => {
    const mark = document.createElement('span');
    mark.tabIndex = -1;
    mark.addEventListener('blur', () => mark.remove());
    document.body.prepend(mark);
    mark.focus();
  });
}

export const isActiveTab = (name) => {
  const a = document.activeElement;
  return a?.getAttribute('role') === 'tab' && (a.textContent ?? '').startsWith(name);
};
export const isButton = (name) => {
  const a = document.activeElement;
  return a?.tagName === 'BUTTON' && (a.getAttribute('aria-label') || a.textContent?.trim()) === name;
};
const isLink = (text) => document.activeElement?.tagName === 'A' && document.activeElement.textContent === text;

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
      const inside = (r) =>
        r.left >= lb.left - 0.5 && r.right <= lb.right + 0.5 && r.top >= lb.top - 0.5 && r.bottom <= lb.bottom + 0.5;
      return {
        name: names.find((n) => t.textContent.startsWith(n)) ?? t.textContent,
        visible: inside(b),
        badge: !badge || inside(badge),
      };
    });
    const rowsOf = (el) => new Set([...el.children].map((c) => Math.round(c.getBoundingClientRect().top))).size;
    const strip = document.querySelector('.meta-strip');
    const clipped = [...strip.children].filter(
      (c) => c.getBoundingClientRect().right > strip.getBoundingClientRect().right + 0.5,
    );
    // The open file's name: how many characters of its start show, and whether its end shows whole.
    const title = document.querySelector('.doc-name');
    const head = title.querySelector('.file-name-head') ?? title;
    const tail = title.querySelector('.file-name-tail') ?? title;
    const right = title.getBoundingClientRect().right;
    const name = {
      start: Math.floor(head.clientWidth / (head.scrollWidth / head.textContent.length)),
      end: tail.textContent,
      endWhole: tail.getBoundingClientRect().right <= right + 0.5 && tail.scrollWidth <= tail.clientWidth,
    };
    return {
      tabs,
      name,
      scrolls: list.scrollWidth > list.clientWidth,
      barRows: rowsOf(document.querySelector('.canvas-bar')),
      stripClipped: clipped.map((c) => c.textContent),
    };
  }, TAB_NAMES);
}

/** Axe on the welcome screen; run before any document is open. */
export async function welcomeSteps({ page, step, assert }) {
  await step('accessibility: the welcome screen passes axe', async () => {
    await expectAxeClean(page, 'on the welcome screen', assert);
  });
}

export async function interfaceSteps(ctx) {
  const { page, step, assert, artifacts, revision, switchProfile, changeDocument } = ctx;
  const measured = {};
  // The status strips, where the messages of long actions show.
  const strips = page.locator('.strip');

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
        assert(
          hidden.length === 0 && !m.scrolls,
          `${at} tabs out of view: ${hidden.join(', ') || '(the bar scrolls)'}`,
        );
        const cut = m.tabs.filter((t) => !t.badge).map((t) => t.name);
        assert(cut.length === 0, `${at} clipped count badges: ${cut.join(', ')}`);
        assert(m.barRows <= 2, `${at} the canvas bar takes ${m.barRows} rows`);
        assert(m.stripClipped.length === 0, `${at} the metadata strip cuts off: ${m.stripClipped.join(', ')}`);
        // The file name stays readable: its start and its extension show ("Syllabus…Sample.pdf", not "j..").
        assert(
          m.name.start >= 5 && m.name.endWhole && /\.pdf$/i.test(m.name.end),
          `${at} the file name shows ${m.name.start} character(s) of its start and ${m.name.endWhole ? '' : 'not '}its whole end "${m.name.end}"`,
        );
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

  await step('accessibility: every inspector tab passes axe', async () => {
    for (const name of TAB_NAMES) {
      await page.getByRole('tab', { name: new RegExp(`^${name}`) }).click();
      await expectAxeClean(page, `on the ${name} tab`, assert);
    }
    // The clean page view (no structure boxes) and the single-page view too.
    await page.getByRole('tab', { name: /^Audit/ }).click();
    await page.getByRole('button', { name: 'Clean', exact: true }).click();
    await expectAxeClean(page, 'with the overlays off', assert);
    await page.getByRole('button', { name: 'Zones', exact: true }).click();
    await page.getByRole('button', { name: 'Single', exact: true }).click();
    await page.locator('.single-view img.page-img').waitFor({ timeout: 60_000 });
    await expectAxeClean(page, 'in the single-page view', assert);
    await page.getByRole('button', { name: 'Scroll', exact: true }).click();
  });

  await step("keyboard: skip links, and each page's zones are one Tab stop", async () => {
    await page.getByRole('tab', { name: /^Audit/ }).click();
    await focusTop(page);
    measured.tabsToAudit = await tabUntil(page, isActiveTab, 'Audit');
    await focusTop(page);
    const toLink = await tabUntil(page, isLink, 'Skip to inspector');
    await page.keyboard.press('Enter');
    assert(await page.evaluate(isActiveTab, 'Audit'), `the skip link left focus on ${await focused(page)}`);
    measured.tabsToAuditBySkipLink = toLink;
    await focusTop(page);
    await tabUntil(page, isLink, 'Skip to document');
    await page.keyboard.press('Enter');
    assert((await focused(page)).includes('Page view'), `"Skip to document" left focus on ${await focused(page)}`);
    const stops = await page.evaluate(() =>
      [...document.querySelectorAll('.overlay-layer')].map((l) => l.querySelectorAll('button[tabindex="0"]').length),
    );
    assert(stops.length > 0 && stops.every((n) => n === 1), `Tab stops per page of zones: ${stops.join(', ')}`);
    // Into the first page's zones, and along them with the arrow keys.
    await tabUntil(page, () => document.activeElement?.classList.contains('overlay'));
    const first = await focused(page);
    await page.keyboard.press('ArrowRight');
    const second = await focused(page);
    assert(second !== first && second.startsWith('button'), `ArrowRight moved from ${first} to ${second}`);
  });

  await step('keyboard: an arrow key on a role or profile selector only browses; Enter applies', async () => {
    await page.getByRole('tab', { name: /^Reading Order/ }).click();
    const role = page.getByRole('combobox', { name: 'Semantic role for block 3' });
    const before = await role.inputValue();
    const rev = await revision();
    await role.focus();
    await page.keyboard.press('ArrowUp');
    const apply = page.getByRole('button', { name: 'Apply Semantic role for block 3' });
    await apply.waitFor({ timeout: 5_000 });
    assert(
      (await page.locator('.strip.busy').count()) === 0 && (await revision()) === rev,
      'ArrowUp edited the document',
    );
    const browsed = await role.inputValue();
    assert(browsed !== before, `ArrowUp did not move off ${before}`);
    const err = await changeDocument(() => page.keyboard.press('Enter'));
    if (err) throw new Error(err);
    await strips.getByText(`Changed semantic tag to <${browsed}>. Undo anytime.`).waitFor({ timeout: 5_000 });

    const profile = page.getByRole('combobox', { name: 'Validation standard flavour' });
    await profile.focus();
    await page.keyboard.press('ArrowDown');
    await page.getByRole('button', { name: 'Apply Validation standard flavour' }).waitFor({ timeout: 5_000 });
    assert((await page.locator('.strip.busy').count()) === 0, 'ArrowDown re-validated');
    const chosen = await profile.inputValue();
    assert(chosen === 'ua2', `ArrowDown chose ${chosen}`);
    await page.keyboard.press('Enter');
    // The Audit panel's summary names the profile it validated against.
    await page.getByRole('tab', { name: /^Audit/ }).click();
    await page.waitForFunction(
      () =>
        !document.querySelector('.strip.busy') &&
        [...document.querySelectorAll('.strip.validation, .inspector [role="status"]')].some((e) =>
          (e.textContent ?? '').includes('PDF/UA-2'),
        ),
      null,
      { timeout: 120_000 },
    );
    await switchProfile('ua1');
  });

  await step('keyboard: focused reading-order controls stay clear of the sticky footer', async () => {
    await page.getByRole('tab', { name: /^Reading Order/ }).click();
    const covered = [];
    for (const name of ['Move block 7 up', 'Move block 12 up', 'Move block 12 down', 'Mark block 12 as artifact']) {
      // Scroll the panel so that the control sits right under the footer, focus the stop before it, then Tab.
      await page.evaluate((n) => {
        const panel = document.querySelector('.insp-panel');
        const stops = [...panel.querySelectorAll('button, input, select, [tabindex="0"]')].filter(
          (e) => e.tabIndex >= 0 && !e.disabled && e.closest('[hidden]') === null,
        );
        const i = stops.findIndex((e) => (e.getAttribute('aria-label') || e.textContent.trim()) === n);
        const footer = panel.querySelector('.editor-host:not([hidden]) .pn-footer').getBoundingClientRect();
        const b = stops[i].getBoundingClientRect();
        panel.scrollTop += b.top + b.height / 2 - (footer.top + footer.height / 2);
        stops[i - 1].focus({ preventScroll: true });
      }, name);
      await page.keyboard.press('Tab');
      assert(await page.evaluate(isButton, name), `Tab reached ${await focused(page)} instead of ${name}`);
      const hidden = await page.evaluate(() => {
        const a = document.activeElement;
        const b = a.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        return !hit || !a.contains(hit);
      });
      if (hidden) covered.push(name);
    }
    assert(covered.length === 0, `hidden under the footer when focused: ${covered.join(', ')}`);
  });

  await step('keyboard: applying a reading order from block 4 and through the skip link', async () => {
    await page.getByRole('tab', { name: /^Reading Order/ }).click();
    const block4 = page.locator('.ro-list > li').nth(3);
    await block4.focus();
    await page.keyboard.press('Alt+ArrowUp');
    const applyName = 'Apply Reading Order & Re-Validate';
    measured.tabsToApplyFromBlock4 = await tabUntil(page, isButton, applyName);
    await focusTop(page);
    const toLink = await tabUntil(page, isLink, 'Skip to panel actions');
    await page.keyboard.press('Enter');
    measured.tabsToApplyBySkipLink = toLink + (await tabUntil(page, isButton, applyName, 5));
    await page.getByRole('button', { name: 'Reset', exact: true }).click();
  });

  await step(
    'keyboard: Escape closes the find bar to the Find button and the metadata editor to its button',
    async () => {
      await page.locator('#page-view').focus();
      await page.keyboard.press('Control+f');
      const field = page.getByRole('textbox', { name: 'Find text' });
      await field.waitFor({ timeout: 5_000 });
      await field.fill('Course');
      await page.keyboard.press('Escape');
      await field.waitFor({ state: 'detached', timeout: 5_000 });
      assert((await focused(page)).includes('Find text in PDF'), `after Escape focus is on ${await focused(page)}`);

      const edit = page.getByRole('button', { name: 'Edit Metadata', exact: true });
      await edit.focus();
      await page.keyboard.press('Enter');
      const title = page.getByRole('textbox', { name: 'Title' });
      await title.waitFor({ timeout: 5_000 });
      await title.focus();
      await page.keyboard.press('Escape');
      await title.waitFor({ state: 'detached', timeout: 5_000 });
      assert((await focused(page)).includes('Edit Metadata'), `after Escape focus is on ${await focused(page)}`);
    },
  );

  // The steps after these expect the Audit panel.
  await page.getByRole('tab', { name: /^Audit/ }).click();
  if (measured.tabsToAudit === undefined) return;
  console.log(
    `  note: Tab presses from the top: ${measured.tabsToAudit} to the Audit tab (${measured.tabsToAuditBySkipLink} + Enter by skip link); to "Apply Reading Order": ${measured.tabsToApplyFromBlock4} from block 4, ${measured.tabsToApplyBySkipLink} + Enter from the top by skip link`,
  );
}
