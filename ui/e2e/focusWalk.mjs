// Keyboard-only walk through the actions that change the document: after each one the focus must be back on the
// control that started it, or on the place that stands for it when that control is gone or disabled (the moved
// card, the saved editor's first field, the Audit tab of a new document), and never on the page body. Called
// from run.mjs with the sample open; it ends with the sample opened afresh.
import { join } from 'node:path';
import { focused, isActiveTab, isButton, tabUntil } from './interface.mjs';
import { writeTestPdf } from './pdfgen.mjs';

const OPEN_TIMEOUT = 120_000;

export async function focusWalkSteps(ctx) {
  const { page, step, assert, changeDocument, dialogAnswers, emit, waitShown, work } = ctx;
  /** What the focus was on after each action, for the closing note. */
  const log = [];
  let bodySeen = false;

  /** Fails unless the focused element passes `test` (run in the page); logs where the focus is. */
  async function expectFocus(action, test, arg, want) {
    const now = await focused(page);
    log.push(`${action} → ${now}`);
    if (now === '<body>') bodySeen = true;
    assert(await page.evaluate(test, arg), `after ${action} the focus is on ${now}, not on ${want}`);
  }

  /** Presses Enter on the focused control and waits for the new revision; an error fails the step. */
  async function enterAndWait() {
    const err = await changeDocument(() => page.keyboard.press('Enter'));
    if (err) throw new Error(err);
  }

  /** Waits until the document named is shown; an error fails the step. */
  async function shown(name) {
    const err = await waitShown(name);
    if (err) throw new Error(err);
  }

  const LIVE = ['live-busy', 'live-result', 'live-notice'];
  let live = null;

  /** Marks the live regions and records every text they get from now on. */
  async function watchLiveRegions() {
    await page.evaluate((ids) => {
      const w = window;
      w.__liveTexts = Object.fromEntries(ids.map((id) => [id, []]));
      w.__liveRegions = ids.map((id) => document.getElementById(id));
      for (const id of ids) {
        const el = document.getElementById(id);
        if (!el) continue;
        new MutationObserver(() => w.__liveTexts[id].push(el.textContent ?? '')).observe(el, {
          childList: true,
          characterData: true,
          subtree: true,
        });
      }
    }, LIVE);
  }

  /** Whether the marked regions are still the ones in the page, what they got meanwhile, and what they say now. */
  function liveRegionsSeen() {
    return page.evaluate((ids) => {
      const w = window;
      const kept = w.__liveRegions.every(
        (el, i) => el !== null && el === document.getElementById(ids[i]) && el.isConnected,
      );
      const now = Object.fromEntries(ids.map((id) => [id, document.getElementById(id)?.textContent ?? null]));
      return { kept, texts: w.__liveTexts, now };
    }, LIVE);
  }

  /** Shows an inspector tab from the keyboard: from the active tab, the arrow keys. */
  async function showTab(name) {
    await page.locator('#insp-tablist [aria-selected="true"]').focus();
    for (let i = 0; i < 6 && !(await page.evaluate(isActiveTab, name)); i++) await page.keyboard.press('ArrowRight');
    assert(await page.evaluate(isActiveTab, name), `the arrow keys did not reach the ${name} tab`);
  }

  const isCardWith = (text) => {
    const a = document.activeElement;
    return a?.matches('.ro-list > li') === true && (a.textContent ?? '').includes(text);
  };

  await step('focus walk: applying a reading order leaves the focus on the moved card', async () => {
    await showTab('Reading Order');
    const block4 = page.locator('.ro-list > li').nth(3);
    const text = (await block4.locator('.ro-text').innerText()).trim();
    await block4.focus();
    await page.keyboard.press('Alt+ArrowUp');
    await expectFocus('moving block 4 up', isCardWith, text, 'the moved card');
    await tabUntil(page, isButton, 'Apply Reading Order & Re-Validate');
    await enterAndWait();
    await expectFocus('Apply Reading Order', isCardWith, text, 'the moved card');
  });

  await step('focus walk: a role applied with Enter keeps the focus on its selector', async () => {
    const name = 'Semantic role for block 3';
    await showTab('Reading Order');
    await page.getByRole('combobox', { name }).focus();
    await page.keyboard.press('ArrowDown');
    await enterAndWait();
    const isRole = (n) => document.activeElement?.getAttribute('aria-label') === n;
    await expectFocus('a role change', isRole, name, name);
    const notice = await page.locator('#live-notice').textContent();
    assert(/^Changed semantic tag to <\w+>/.test(notice ?? ''), `the notice region says ${JSON.stringify(notice)}`);
  });

  await step('focus walk: a profile applied with Enter keeps the focus on the profile selector', async () => {
    const name = 'Validation standard flavour';
    const isProfile = (n) => document.activeElement?.getAttribute('aria-label') === n;
    for (const [key, flavour] of [
      ['ArrowDown', 'ua2'],
      ['ArrowUp', 'ua1'],
    ]) {
      await page.getByRole('combobox', { name }).focus();
      await page.keyboard.press(key);
      await page.keyboard.press('Enter');
      // Enter puts the selector back on the current profile until the new one has validated.
      await page.waitForFunction(
        ([n, f]) =>
          !document.querySelector('.strip.busy') &&
          (document.querySelector('.strip.error') || document.querySelector(`select[aria-label="${n}"]`)?.value === f),
        [name, flavour],
        { timeout: OPEN_TIMEOUT },
      );
      const err = page.locator('.strip.error');
      if ((await err.count()) > 0) throw new Error(await err.innerText());
      const profile = flavour;
      await expectFocus(`switching to ${profile}`, isProfile, name, name);
    }
  });

  await step('focus walk: saving a table leaves the focus on the first cell saved', async () => {
    await showTab('Tables');
    const cell = page.locator('#insp-tabpanel .tbl-cell').first();
    await cell.focus();
    await page.keyboard.press('Enter');
    const id = await cell.getAttribute('data-cell-id');
    await page.getByRole('button', { name: /^Save Table Changes/ }).focus();
    await enterAndWait();
    const isCell = (cellId) => document.activeElement?.getAttribute('data-cell-id') === cellId;
    await expectFocus('Save Table', isCell, id, `the cell ${id}`);
  });

  /** Types into a labelled field of an editor, saves with the keyboard and expects the focus back on that field. */
  async function saveFromField(tab, label, text, save, action) {
    await showTab(tab);
    await page.getByRole('textbox', { name: label }).focus();
    await page.keyboard.type(text);
    await page.getByRole('button', { name: save }).focus();
    await enterAndWait();
    const isField = (l) => document.activeElement?.labels?.[0]?.textContent === l;
    await expectFocus(action, isField, label, label);
  }

  await step("focus walk: saving alternative text leaves the focus on the figure's field", async () => {
    await saveFromField(
      'Alt-Text',
      'Alternative text for Figure 1',
      ' Enrolment by term.',
      /^Save Figure Changes/,
      'Save Figure',
    );
  });

  await step("focus walk: saving a tooltip leaves the focus on the field's input", async () => {
    await saveFromField(
      'Forms',
      'Accessible /TU tooltip for Field 1',
      'Student ID number',
      /^Save Form Changes/,
      'Save Form',
    );
  });

  await step('focus walk: saving the metadata leaves the focus on Edit Metadata', async () => {
    await page.getByRole('button', { name: 'Edit Metadata', exact: true }).focus();
    await page.keyboard.press('Enter');
    const title = page.getByRole('textbox', { name: 'Title' });
    await title.focus();
    await page.keyboard.press('End');
    await page.keyboard.type(' (walk)');
    // Enter in a field submits the editor, which closes on success.
    await enterAndWait();
    await expectFocus('saving the metadata', isButton, 'Edit Metadata', 'Edit Metadata');
  });

  await step('focus walk: Auto-Fix, Undo and Redo keep the focus on their buttons', async () => {
    await watchLiveRegions();
    await page.getByRole('button', { name: 'Auto-Fix', exact: true }).focus();
    await enterAndWait();
    await expectFocus('Auto-Fix', isButton, 'Auto-Fix', 'Auto-Fix');
    live = await liveRegionsSeen();
    const isUndoOrRedo = () => ['Undo', 'Redo'].includes(document.activeElement?.getAttribute('aria-label') ?? '');
    for (const name of ['Undo', 'Redo']) {
      await page.getByRole('button', { name, exact: true }).focus();
      await enterAndWait();
      await expectFocus(name, isUndoOrRedo, null, 'Undo or Redo');
    }
  });

  await step('live regions: the same three regions before and after Auto-Fix, with its texts', async () => {
    assert(live, 'Auto-Fix did not run');
    assert(live.kept, `a live region was replaced or removed: ${JSON.stringify(live)}`);
    assert(
      live.texts['live-busy'].some((t) => t.startsWith('Running Tier-1 Safe Auto-Fix')),
      `busy texts: ${live.texts['live-busy']}`,
    );
    assert(/Auto-Fix \d+ → \d+/.test(live.now['live-result']), `result text: ${live.now['live-result']}`);
    assert(live.now['live-busy'] === '', `the busy region still says ${live.now['live-busy']}`);
  });

  await step('focus walk: opening a file puts the focus on the Audit tab', async () => {
    const path = join(work, 'walk.pdf');
    writeTestPdf(path, 2);
    // The unexported-changes question answers OK.
    await dialogAnswers([path]);
    await page.getByRole('button', { name: 'Open…', exact: true }).focus();
    await page.keyboard.press('Enter');
    await shown('walk.pdf');
    await expectFocus('opening a file', isActiveTab, 'Audit', 'the Audit tab');
    // The sample again, from the menu, for the steps after this walk.
    await emit('menu-action', 'file_sample');
    await shown('Syllabus');
    await expectFocus('opening the sample', isActiveTab, 'Audit', 'the Audit tab');
  });

  await step('focus walk: the focus never fell on the page body', async () => {
    console.log(`  note: focus after each action: ${log.join('; ')}`);
    console.log(
      `  note: Tab presses to the Audit tab after a file opens: 0 (the focus is on it); body seen: ${bodySeen}`,
    );
    assert(!bodySeen, 'the focus was left on the page body');
  });
}
