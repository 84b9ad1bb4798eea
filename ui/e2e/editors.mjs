// End-to-end steps for the inspector editors on the sample syllabus: each fixes one failing rule through its
// editor and checks that the rule's audit card is gone. Called from run.mjs with its page and step helpers.

const MISSING_METHOD = /unknown method|not implemented|unsupported method/i;

export async function editorSteps({ page, step, waitIdle, assert }) {
  const card = (code) => page.locator('article.issue-card', { hasText: `Matterhorn ${code}` });
  const tab = (name) => page.getByRole('tab', { name: new RegExp(`^${name}`) });

  async function toAudit() {
    await tab('Audit').click();
    await page.getByRole('tabpanel').waitFor({ timeout: 5_000 });
  }

  /** Runs an edit and waits for it; a core without the engine method skips the step. */
  async function edit(action) {
    await action();
    await page.waitForTimeout(100);
    const err = await waitIdle();
    if (err && MISSING_METHOD.test(err)) {
      await page.getByRole('button', { name: 'Dismiss' }).first().click();
      return { skip: `the engine cannot do this edit yet (${err.replace(/\s*Dismiss\s*$/, '').trim()})` };
    }
    if (err) throw new Error(err);
    return null;
  }

  async function expectGone(codes) {
    await toAudit();
    for (const code of codes) {
      const n = await card(code).count();
      assert(n === 0, `the Matterhorn ${code} card is still shown after the fix`);
    }
  }

  /** Opens the rule's card and presses its route; null when the sample does not fail that rule. */
  async function route(code, button) {
    await toAudit();
    const c = card(code);
    if ((await c.count()) === 0) return false;
    await c.first().getByRole('button', { name: button }).click();
    return true;
  }

  await step('editors: validate against PDF/UA-1', async () => {
    const profile = page.getByRole('combobox', { name: 'Validation standard flavour' });
    if ((await profile.inputValue()) !== 'ua1') {
      await profile.selectOption('ua1');
      const err = await waitIdle();
      if (err) throw new Error(err);
    }
  });

  await step('editors: tables header scope', async () => {
    if (!(await route('15-003', 'Open Tables Tab'))) return { skip: 'the sample has no 15-003 failure' };
    await page.getByRole('button', { name: 'Row 1 → TH (Col)' }).first().click();
    const save = page.getByRole('button', { name: /^Save Table Changes & Re-Validate \(\d+\)$/ });
    const skipped = await edit(() => save.click());
    if (skipped) return skipped;
    await expectGone(['15-003']);
  });

  await step('editors: figure alternative text', async () => {
    if (!(await route('13-004', 'Open Alt-Text Drawer'))) return { skip: 'the sample has no 13-004 failure' };
    await page.locator('img[alt^="Cropped preview of Figure 1"]').waitFor({ timeout: 30_000 });
    await page.getByLabel('Alternative text for Figure 1').fill('Bar chart of expected weekly hours per course unit');
    const skipped = await edit(() => page.getByRole('button', { name: /^Save Figure Changes & Re-Validate/ }).click());
    if (skipped) return skipped;
    await expectGone(['13-004']);
  });

  await step('editors: form field tooltip', async () => {
    await toAudit();
    const c = page.locator('article.issue-card', { has: page.getByRole('button', { name: 'Open Forms Tab' }) });
    if ((await c.count()) === 0) return { skip: 'the sample has no form rule routed to the Forms tab' };
    const code = (await c.first().innerText()).match(/Matterhorn (\d\d-\d\d\d)/)?.[1];
    await c.first().getByRole('button', { name: 'Open Forms Tab' }).click();
    await page.getByLabel('Accessible /TU tooltip for Field 1').fill('Student ID number');
    const skipped = await edit(() => page.getByRole('button', { name: /^Save Form Changes & Re-Validate/ }).click());
    if (skipped) return skipped;
    await page.getByText(/^Saved \/TU tooltip for 1 /).waitFor({ timeout: 5_000 });
    if (code) await expectGone([code]);
  });

  await step('editors: document metadata', async () => {
    if (!(await route('11-001', 'Edit Metadata'))) return { skip: 'the sample has no 11-001 failure' };
    await page.getByRole('textbox', { name: 'Title' }).fill('Fall 2026 Syllabus');
    await page.getByRole('textbox', { name: 'Lang (BCP 47)' }).fill('en-US');
    await page.getByRole('checkbox', { name: 'DisplayDocTitle' }).check();
    const skipped = await edit(() => page.getByRole('button', { name: 'Save', exact: true }).click());
    if (skipped) return skipped;
    await page.getByText('Updated document Title & Language metadata.').waitFor({ timeout: 5_000 });
    assert((await page.getByRole('textbox', { name: 'Title' }).count()) === 0, 'the metadata editor is still open');
    await expectGone(['07-001', '11-001']);
  });

  await step('editors: heading role in the reading order', async () => {
    if (!(await route('14-003', 'Open Reading Order'))) return { skip: 'the sample has no 14-003 failure' };
    const block = page
      .getByRole('list', { name: 'Reorderable reading order blocks' })
      .getByRole('listitem')
      .filter({ hasText: /Heading level skipped/ })
      .first();
    const warning = await block.innerText();
    const m = warning.match(/H(\d)\s*→\s*H(\d)/);
    assert(m, `no heading levels in the warning: ${warning}`);
    const target = `H${Number(m[1]) + 1}`;
    const skipped = await edit(() => block.getByRole('combobox', { name: /^Semantic role for block/ }).selectOption(target));
    if (skipped) return skipped;
    await page.getByText(`Changed semantic tag to <${target}>. Undo anytime.`).waitFor({ timeout: 5_000 });
    await expectGone(['14-003']);
  });

  await step('editors: untagged content as artifact', async () => {
    if (!(await route('01-005', 'Mark Untagged as /Artifact'))) return { skip: 'the sample has no 01-005 failure' };
    const skipped = await edit(async () => {});
    if (skipped) return skipped;
    await page.getByText(/^Wrapped \d+ untagged operator runs? as \/Artifact/).waitFor({ timeout: 5_000 });
    await expectGone(['01-005']);
  });

  await step('editors: apply a reading order', async () => {
    await tab('Reading Order').click();
    const down = page.getByRole('button', { name: 'Move block 2 down' });
    if ((await down.count()) === 0) return { skip: 'the document has fewer than three blocks' };
    await down.click();
    // The editor reports its draft after it has drawn the move, so give the dot a moment.
    const dot = tab('Reading Order').locator('.draft-dot');
    await dot.waitFor({ timeout: 5_000 }).catch(() => {});
    assert((await dot.count()) > 0, 'no draft dot after a move');
    const skipped = await edit(() => page.getByRole('button', { name: 'Apply Reading Order & Re-Validate' }).click());
    if (skipped) return skipped;
    assert(!(await tab('Reading Order').innerText()).includes('●'), 'the draft dot stayed after applying');
  });
}
