// End-to-end path through the inspector editors on the sample syllabus: starting from a freshly opened sample, every
// failing PDF/UA-1 rule is fixed through its editor or Auto-Fix, and after each step the audit must show exactly the
// cards still expected, until it shows the document compliant; then two edits are undone (their cards come back) and
// redone, and the exported file opens compliant. Every step is required: a rule the sample does not fail, or an edit
// the engine cannot do, fails the step. Called from run.mjs.

import { join } from 'node:path';

// What the sample fails under PDF/UA-1 when it is opened; each is fixed by one step below.
const SAMPLE_FAILURES = [
  '01-005',
  '06-002',
  '06-003',
  '07-001',
  '11-001',
  '11-003',
  '13-004',
  '14-003',
  '15-003',
  '28-005',
  '28-008',
];

export async function editorSteps(ctx) {
  const { page, step, switchProfile, changeDocument, openFile, dialogAnswers, assert, artifacts, work } = ctx;
  const cards = page.locator('article.issue-card');
  // The status strips, where the messages of long actions show.
  const strips = page.locator('.strip');
  const card = (code) => page.locator('article.issue-card', { hasText: `Matterhorn ${code}` });
  const tab = (name) => page.getByRole('tab', { name: new RegExp(`^${name}`) });

  async function toAudit() {
    await tab('Audit').click();
    // The compliance summary is the Audit panel's own, so the cards are drawn once it is.
    await page.locator('#insp-tabpanel .pn-box[role="status"]').waitFor({ timeout: 5_000 });
  }

  async function failingCodes() {
    await toAudit();
    const texts = await cards.allInnerTexts();
    return texts.map((t) => t.match(/Matterhorn (\d\d-\d\d\d)/)?.[1] ?? `(no code) ${t.split('\n')[0]}`);
  }

  /** Runs an edit and waits until the core has answered with a new revision; an error fails the step. */
  async function edit(action) {
    const err = await changeDocument(action);
    if (err) throw new Error(err);
  }

  // The rules the audit should show now; each step removes what it fixed and adds what it newly exposes.
  const expected = new Set(SAMPLE_FAILURES);
  async function expectCodes(after) {
    const codes = (await failingCodes()).sort();
    const want = [...expected].sort();
    assert(
      JSON.stringify(codes) === JSON.stringify(want),
      `after ${after} the audit shows ${codes.join(', ') || 'no cards'}; expected ${want.join(', ') || 'none'}`,
    );
  }
  async function expectGone(codes, { exposed = [], after } = {}) {
    for (const code of codes) expected.delete(code);
    for (const code of exposed) expected.add(code);
    await expectCodes(after ?? `fixing ${codes.join(', ')}`);
  }

  /** Opens the rule's card and presses its route; the card must be there. */
  async function route(code, button) {
    await toAudit();
    const c = card(code);
    assert(
      (await c.count()) > 0,
      `the sample shows no Matterhorn ${code} card (showing: ${(await failingCodes()).join(', ')})`,
    );
    await c.first().getByRole('button', { name: button }).click();
  }

  // The step before this path has just opened the sample afresh.
  await step('editors: the fresh sample under PDF/UA-1', async () => {
    const profile = page.getByRole('combobox', { name: 'Validation standard flavour' });
    if ((await profile.inputValue()) !== 'ua1') await switchProfile('ua1');
    assert(
      await page.getByRole('button', { name: 'Undo', exact: true }).isDisabled(),
      'Undo is enabled on a fresh sample',
    );
    await expectCodes('opening the sample');
  });

  await step('editors: untagged running header as artifact', async () => {
    await edit(() => route('01-005', 'Mark Untagged as /Artifact'));
    await strips.getByText(/^Wrapped \d+ untagged operator runs? as \/Artifact/).waitFor({ timeout: 5_000 });
    await expectGone(['01-005']);
  });

  await step('editors: reorder and retag a heading', async () => {
    await route('14-003', 'Open Reading Order');
    const blocks = page.getByRole('list', { name: 'Reorderable reading order blocks' }).getByRole('listitem');
    const block = blocks.filter({ hasText: /Heading level skipped/ }).first();
    const warning = await block.innerText();
    const m = warning.match(/H(\d)\s*→\s*H(\d)/);
    assert(m, `no heading levels in the warning: ${warning}`);
    const target = `H${Number(m[1]) + 1}`;
    await edit(() => block.getByRole('combobox', { name: /^Semantic role for block/ }).selectOption(target));
    await strips.getByText(`Changed semantic tag to <${target}>. Undo anytime.`).waitFor({ timeout: 5_000 });
    await expectGone(['14-003']);

    // Move the retagged heading above the paragraph before it.
    await tab('Reading Order').click();
    await blocks.first().waitFor({ timeout: 5_000 });
    const before = await blocks.allInnerTexts();
    const at = before.findIndex((t) => t.includes('Course Description'));
    assert(at > 0, `the heading is not among the blocks: ${before.join(' | ')}`);
    await page.getByRole('button', { name: `Move block ${at + 1} up` }).click();
    const dot = tab('Reading Order').locator('.draft-dot');
    await dot.waitFor({ timeout: 5_000 });
    await edit(() => page.getByRole('button', { name: 'Apply Reading Order & Re-Validate' }).click());
    assert(!(await tab('Reading Order').innerText()).includes('●'), 'the draft dot stayed after applying');
    await blocks
      .nth(at - 1)
      .filter({ hasText: 'Course Description' })
      .waitFor({ timeout: 5_000 })
      .catch(async () => {
        throw new Error(`the heading did not move up: ${(await blocks.allInnerTexts()).join(' | ')}`);
      });
    await expectCodes('moving the heading');
  });

  await step('editors: table header scope', async () => {
    await route('15-003', 'Open Tables Tab');
    await page.getByRole('button', { name: 'Row 1 → TH (Col)' }).first().click();
    await edit(() => page.getByRole('button', { name: /^Save Table Changes & Re-Validate \(\d+\)$/ }).click());
    await expectGone(['15-003']);
  });

  await step('editors: figure alternative text', async () => {
    await route('13-004', 'Open Alt-Text Drawer');
    await page.locator('img[alt^="Cropped preview of Figure 1"]').waitFor({ timeout: 30_000 });
    await page.getByLabel('Alternative text for Figure 1').fill('Bar chart of expected weekly hours per course unit');
    await edit(() => page.getByRole('button', { name: /^Save Figure Changes & Re-Validate/ }).click());
    // Until the document has a language, the language of the new alternative text cannot be determined.
    await expectGone(['13-004'], { exposed: ['11-002'] });
  });

  await step('editors: form field tooltip', async () => {
    await route('28-005', 'Open Forms Tab');
    await page.getByLabel('Accessible /TU tooltip for Field 1').fill('Student ID number');
    await edit(() => page.getByRole('button', { name: /^Save Form Changes & Re-Validate/ }).click());
    await strips.getByText(/^Saved \/TU tooltip for 1 /).waitFor({ timeout: 5_000 });
    // Likewise for the new tooltip.
    await expectGone(['28-005'], { exposed: ['11-005'] });
  });

  await step('editors: document title and language', async () => {
    await route('11-001', 'Edit Metadata');
    await page.getByRole('textbox', { name: 'Title' }).fill('Fall 2026 Syllabus');
    await page.getByRole('textbox', { name: 'Lang (BCP 47)' }).fill('en-US');
    await page.getByRole('checkbox', { name: 'DisplayDocTitle' }).check();
    await edit(() => page.getByRole('button', { name: 'Save', exact: true }).click());
    await strips.getByText('Updated document Title & Language metadata.').waitFor({ timeout: 5_000 });
    assert((await page.getByRole('textbox', { name: 'Title' }).count()) === 0, 'the metadata editor is still open');
    await expectGone(['06-002', '06-003', '07-001', '11-001', '11-002', '11-003', '11-005']);
  });

  await step('editors: Auto-Fix repairs the rest', async () => {
    await toAudit();
    assert((await card('28-008').count()) > 0, 'the 28-008 card is gone before Auto-Fix');
    await edit(() => page.getByRole('button', { name: 'Auto-Fix', exact: true }).click());
    await strips.getByText(/Auto-Fix \d+ → \d+/).waitFor({ timeout: 5_000 });
    await expectGone(['28-008']);
  });

  const compliant = async () => {
    await toAudit();
    const left = await failingCodes();
    assert(left.length === 0, `rules still failing: ${left.join(', ')}`);
    await page
      .getByRole('status')
      .filter({ hasText: 'Machine-Checkable Checks Passed (PDF/UA-1' })
      .waitFor({ timeout: 5_000 });
  };

  await step('editors: the sample is compliant with PDF/UA-1', async () => {
    await compliant();
    await page.screenshot({ path: join(artifacts, 'compliant.png') });
  });

  await step('editors: undo brings the cards back, redo removes them', async () => {
    const undo = page.getByRole('button', { name: 'Undo', exact: true });
    const redo = page.getByRole('button', { name: 'Redo', exact: true });
    // Undoing Auto-Fix, then the metadata edit, brings back exactly the cards each of them removed.
    await edit(() => undo.click());
    await expectGone([], { exposed: ['28-008'], after: 'undoing Auto-Fix' });
    await edit(() => undo.click());
    const metadataCards = ['06-002', '06-003', '07-001', '11-001', '11-002', '11-003', '11-005'];
    await expectGone([], { exposed: metadataCards, after: 'undoing the metadata edit' });
    assert(await redo.isEnabled(), 'Redo is disabled after Undo');
    await edit(() => redo.click());
    await expectGone(metadataCards, { after: 'redoing the metadata edit' });
    await edit(() => redo.click());
    assert(await redo.isDisabled(), 'Redo is still enabled after redoing every edit');
    await expectGone(['28-008'], { after: 'redoing Auto-Fix' });
    await compliant();
  });

  await step('editors: the exported PDF opens compliant', async () => {
    const dest = join(work, 'syllabus-fixed.pdf');
    await dialogAnswers([dest]);
    await page.getByRole('button', { name: 'Export PDF' }).click();
    await strips.getByText(`Exported fixed PDF to: ${dest}`).waitFor({ timeout: 60_000 });
    await openFile(dest);
    await compliant();
  });
}
