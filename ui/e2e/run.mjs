// End-to-end run of the front end against the real core behind ovra-test-host, driven by Debian's Chromium.
// Usage: OVRA_TEST_HOST_BIN=/path/to/ovra-test-host npm run e2e
// Prints "N passed, N failed" last and exits non-zero when any step failed.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { autoTagSteps } from './autoTag.mjs';
import { batchSteps } from './batch.mjs';
import { CORPUS } from './corpus.mjs';
import { damagedFileSteps } from './damaged.mjs';
import { declaredPartSteps } from './declaredPart.mjs';
import { editorSteps } from './editors.mjs';
import { CHROMIUM_ARGS, hostApi, startTestHost } from './host.mjs';
import { focusWalkSteps } from './focusWalk.mjs';
import { interfaceSteps, welcomeSteps } from './interface.mjs';
import { writeTestPdf } from './pdfgen.mjs';
import { scrollJumpSteps } from './scrollJumps.mjs';
import { writtenSteps } from './written.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '..');
const distDir = join(uiDir, 'dist');
const artifacts = join(here, 'artifacts');
const CHROMIUM = '/usr/bin/chromium';
const OPEN_TIMEOUT = 120_000;

const results = [];
function finish(code) {
  const passed = results.filter((r) => r.status === 'pass').length;
  const failed = results.filter((r) => r.status === 'fail').length;
  const skipped = results.filter((r) => r.status === 'skip').length;
  if (skipped > 0) console.log(`(${skipped} skipped)`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed > 0 ? 1 : code);
}

// Without the test host or the browser nothing can run: a developer's run says so and passes, while under CI
// (CI=true) it fails, since a suite that did not run has not passed.
const UNDER_CI = (process.env.CI ?? '').toLowerCase() === 'true';
function missingPrerequisite(reason) {
  if (UNDER_CI) {
    console.log(`e2e cannot run: ${reason}`);
    results.push({ name: 'prerequisites', status: 'fail' });
    finish(1);
  }
  console.log(`e2e skipped: ${reason}`);
  finish(0);
}

const hostBin = process.env.OVRA_TEST_HOST_BIN;
if (!hostBin) missingPrerequisite('OVRA_TEST_HOST_BIN is not set (path of the ovra-test-host executable)');
if (!existsSync(hostBin)) missingPrerequisite(`OVRA_TEST_HOST_BIN points at a missing file: ${hostBin}`);
if (!existsSync(CHROMIUM)) missingPrerequisite(`${CHROMIUM} is not installed`);

if (!existsSync(join(distDir, 'index.html'))) {
  console.log('building the front end first…');
  const b = spawnSync('npm', ['run', 'build'], { cwd: uiDir, stdio: 'inherit' });
  if (b.status !== 0) {
    results.push({ name: 'front-end build', status: 'fail' });
    finish(1);
  }
}

mkdirSync(artifacts, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'ovra-e2e-'));
const sessionTmp = join(work, 'tmp');
mkdirSync(sessionTmp);

let host;
try {
  host = await startTestHost(hostBin, distDir, { TMPDIR: sessionTmp });
} catch (e) {
  missingPrerequisite(`the test host is not usable: ${e.message}`);
}
const api = hostApi(host);
const dialogAnswers = (answers) => api('/__ovra/test/dialog-answers', { answers });
const emit = (event, payload) => api('/__ovra/test/emit', { event, payload });

const userDataDir = join(work, 'profile');
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: CHROMIUM,
  headless: true,
  args: CHROMIUM_ARGS,
  viewport: { width: 1440, height: 900 },
});
const page = context.pages()[0] ?? (await context.newPage());
const consoleErrors = [];
page.on('console', (m) => {
  if (m.type() === 'error') consoleErrors.push(m.text());
});
page.on('pageerror', (e) => consoleErrors.push(String(e)));

// OVRA_E2E_ONLY=<regular expression> runs only the steps whose names match it, besides the ones that open the
// sample, for working on a few steps; the others count as skipped.
const ONLY = process.env.OVRA_E2E_ONLY ? new RegExp(process.env.OVRA_E2E_ONLY, 'i') : null;
const ALWAYS = new Set(['welcome screen', 'open the sample', 'pages render', 'no errors in the page console']);

let stopRest = false;
async function step(name, fn) {
  if (ONLY && !ONLY.test(name) && !ALWAYS.has(name)) {
    results.push({ name, status: 'skip' });
    return false;
  }
  if (stopRest) {
    results.push({ name, status: 'skip' });
    console.log(`- ${name} (skipped: ${coreLacks ?? 'an earlier step it needs failed'})`);
    return false;
  }
  const started = Date.now();
  try {
    const note = await fn();
    if (note && typeof note === 'object' && note.skip) {
      // A skipped step has not done its work: steps that need it skip too.
      results.push({ name, status: 'skip' });
      console.log(`- ${name} (skipped: ${note.skip})`);
      return false;
    }
    results.push({ name, status: 'pass' });
    console.log(`✓ ${name} (${Date.now() - started} ms)`);
    return true;
  } catch (e) {
    results.push({ name, status: 'fail' });
    console.log(
      `✗ ${name}\n    ${String(e && e.message ? e.message : e)
        .split('\n')
        .join('\n    ')}`,
    );
    await page.screenshot({ path: join(artifacts, `failed-${name.replace(/\W+/g, '-')}.png`) }).catch(() => {});
    return false;
  }
}

/** Waits for the busy strip to go; returns the error strip's text or null. */
async function waitIdle(timeout = OPEN_TIMEOUT) {
  await page.waitForFunction(() => !document.querySelector('.strip.busy'), null, { timeout });
  const err = page.locator('.strip.error');
  return (await err.count()) > 0 ? await err.innerText() : null;
}

// Used when the engine cannot make the sample yet: a tagged document of the test corpus (opened in place).
const FALLBACK_PDF = process.env.OVRA_E2E_PDF ?? join(CORPUS, '7.1 General', '7.1-t02-pass-b.pdf');
let sampleNote = null;
let coreLacks = null;

/** The revision the validation strip shows ("Rev #n"), or null while busy or without a document. */
async function revision() {
  const strip = page.locator('.strip.validation .mono');
  if ((await strip.count()) === 0) return null;
  return (await strip.innerText()).match(/Rev #(\d+)/)?.[1] ?? null;
}

/**
 * Runs an action that changes the document (an edit, Auto-Fix, undo, redo) and waits until the core has answered:
 * the revision shown has moved and nothing is busy, or an error is shown. Returns the error strip's text or null.
 */
async function changeDocument(action) {
  const before = await revision();
  await action();
  await page.waitForFunction(
    (prev) => {
      if (document.querySelector('.strip.busy')) return false;
      if (document.querySelector('.strip.error')) return true;
      const t = document.querySelector('.strip.validation .mono')?.textContent ?? '';
      const m = t.match(/Rev #(\d+)/);
      return m !== null && m[1] !== prev;
    },
    before,
    { timeout: OPEN_TIMEOUT },
  );
  const err = page.locator('.strip.error');
  return (await err.count()) > 0 ? (await err.innerText()).replace(/\s*Dismiss\s*$/, '') : null;
}

const PROFILE_NAMES = { ua1: 'PDF/UA-1', ua2: 'PDF/UA-2' };

/** Chooses a validation flavour and waits until the validation strip or the audit summary names that profile. */
async function switchProfile(flavour) {
  await page.getByRole('combobox', { name: 'Validation standard flavour' }).selectOption(flavour);
  await page.waitForFunction(
    (name) =>
      !document.querySelector('.strip.busy') &&
      (document.querySelector('.strip.error') ||
        [...document.querySelectorAll('.strip.validation, .inspector [role="status"]')].some((e) =>
          (e.textContent ?? '').includes(name),
        )),
    PROFILE_NAMES[flavour],
    { timeout: OPEN_TIMEOUT },
  );
  const err = page.locator('.strip.error');
  if ((await err.count()) > 0) throw new Error(await err.innerText());
  const v = await page.getByRole('combobox', { name: 'Validation standard flavour' }).inputValue();
  assert(v === flavour, `profile is ${v}`);
}

/** Waits until the document of this file name is the one shown, or an error; returns the error text or null. */
async function waitShown(name) {
  await page.waitForFunction(
    (n) =>
      !document.querySelector('.strip.busy') &&
      (document.querySelector('.strip.error') || document.querySelector('.doc-pill')?.textContent?.includes(n)),
    name,
    { timeout: OPEN_TIMEOUT },
  );
  const err = page.locator('.strip.error');
  return (await err.count()) > 0 ? await err.innerText() : null;
}

/** Opens a file through "Open…" with a document already shown, and waits until it is the one shown. */
async function openFile(path) {
  // An unexported-changes question, if any, answers OK by default.
  await dialogAnswers([path]);
  await page.getByRole('button', { name: 'Open…', exact: true }).click();
  const err = await waitShown(basename(path));
  if (err) throw new Error(`opening ${path} failed: ${err}`);
}

/** Waits until an open has either shown the workspace or failed; returns the error text or null. */
async function waitOpened() {
  await page.waitForFunction(
    () =>
      !document.querySelector('.strip.busy') &&
      (document.querySelector('.inspector') || document.querySelector('.strip.error')),
    null,
    { timeout: OPEN_TIMEOUT },
  );
  const err = page.locator('.strip.error');
  return (await err.count()) > 0 ? await err.innerText() : null;
}

async function openSample() {
  await page.getByRole('button', { name: 'Open Sample Syllabus' }).click();
  const err = await waitOpened();
  if (err && /unknown method/i.test(err) && existsSync(FALLBACK_PDF)) {
    sampleNote = `the engine cannot make the sample yet (${err.replace(/\s*Dismiss\s*$/, '')}); opened ${FALLBACK_PDF}`;
    await dialogAnswers([FALLBACK_PDF]);
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await page.getByRole('button', { name: 'Open PDF…' }).click();
    const err2 = await waitOpened();
    if (err2 && /unknown method/i.test(err2)) {
      coreLacks = `the engine cannot open documents yet (${err2.replace(/\s*Dismiss\s*$/, '')})`;
      return { skip: coreLacks };
    }
    if (err2) throw new Error(`opening ${FALLBACK_PDF} failed: ${err2}`);
  } else if (err) {
    throw new Error(`opening the sample failed: ${err}`);
  }
  await page.getByRole('region', { name: 'Accessibility inspector' }).waitFor({ timeout: 10_000 });
}

// The status strips, where the messages of long actions show.
const strips = page.locator('.strip');

const assert = (cond, msg) => {
  if (!cond) throw new Error(msg);
};

try {
  await step('welcome screen', async () => {
    await page.goto(host.url);
    await page.getByRole('heading', { name: 'Open a PDF to inspect compliance' }).waitFor({ timeout: 15_000 });
    const state = await api('/__ovra/test/state');
    assert(state.title === 'Ovra', `window title is ${JSON.stringify(state.title)}`);
    await page.screenshot({ path: join(artifacts, 'welcome.png') });
  });

  await welcomeSteps({ page, step, assert });

  await step('a deep link of the app shows the entry page', async () => {
    const deep = new URL(host.url);
    deep.pathname = '/no/such/page';
    await page.goto(deep.href);
    await page.getByRole('heading', { name: 'Open a PDF to inspect compliance' }).waitFor({ timeout: 15_000 });
    await page.goto(host.url);
    await page.getByRole('heading', { name: 'Open a PDF to inspect compliance' }).waitFor({ timeout: 15_000 });
  });

  const opened = await step('open the sample', openSample);
  if (!opened || coreLacks) stopRest = true;
  if (sampleNote) console.log(`  note: ${sampleNote}`);

  await step('pages render', async () => {
    await page.locator('img[alt^="Page 1 of"]').first().waitFor({ timeout: 60_000 });
  });

  await step('thumbnails appear', async () => {
    await page.locator('img[alt="Thumbnail of page 1"]').waitFor({ timeout: 60_000 });
  });

  await step('workspace screenshot', async () => {
    await page.screenshot({ path: join(artifacts, 'workspace.png') });
  });

  await interfaceSteps({ page, step, assert, artifacts, revision, changeDocument, switchProfile });

  await focusWalkSteps({ page, step, assert, changeDocument, dialogAnswers, emit, waitShown, work });

  await step('switch profile', async () => {
    await switchProfile('ua2');
  });

  await step('find a word and step through matches', async () => {
    await page.keyboard.press('Control+f');
    const field = page.getByPlaceholder('Find text across all pages… (Enter = next, Shift+Enter = prev)');
    await field.waitFor({ timeout: 5_000 });
    let found = null;
    for (const word of ['Syllabus', 'Course', 'the', 'a']) {
      await field.fill(word);
      await page.waitForFunction(
        () => {
          const t = document.querySelector('.find-status')?.textContent ?? '';
          return t !== '' && t !== 'Searching…';
        },
        null,
        { timeout: 60_000 },
      );
      const status = await page.locator('.find-status').innerText();
      if (status !== '0 matches') {
        found = word;
        break;
      }
    }
    const err = page.locator('.strip.error');
    if ((await err.count()) > 0) throw new Error(await err.innerText());
    assert(found, 'no word of the sample was found');
    await field.press('Enter');
    await page.locator('.snippet').waitFor({ timeout: 5_000 });
    const first = await page.locator('.find-status').innerText();
    await field.press('Enter');
    const second = await page.locator('.find-status').innerText();
    assert(/^\d+ \/ \d+\+? · p\.\d+$/.test(first), `status after Enter: ${first}`);
    const total = Number(first.split(' / ')[1].split(/[+ ]/)[0]);
    if (total > 1) assert(first !== second, `the second Enter did not move: ${first}`);
    await field.press('Escape');
  });

  let autofixRan = false;
  await step('Auto-Fix', async () => {
    const err = await changeDocument(() => emit('menu-action', 'edit_autofix'));
    if (err && /unknown method|not implemented|unsupported method/i.test(err)) {
      await page.getByRole('button', { name: 'Dismiss' }).first().click();
      return { skip: `the engine has no autofix yet (${err.trim()})` };
    }
    if (err) throw new Error(err);
    autofixRan = true;
    await strips.getByText(/Auto-Fix \d+ → \d+/).waitFor({ timeout: 5_000 });
  });

  await step('undo and redo', async () => {
    if (!autofixRan) return { skip: 'nothing to undo without Auto-Fix' };
    const undo = page.getByRole('button', { name: 'Undo', exact: true });
    assert(await undo.isEnabled(), 'Undo is disabled after Auto-Fix');
    let err = await changeDocument(() => undo.click());
    if (err) throw new Error(err);
    const redo = page.getByRole('button', { name: 'Redo', exact: true });
    assert(await redo.isEnabled(), 'Redo is disabled after Undo');
    err = await changeDocument(() => redo.click());
    if (err) throw new Error(err);
  });

  await step('export the PDF', async () => {
    const dest = join(work, 'exported.pdf');
    await dialogAnswers([dest]);
    await page.getByRole('button', { name: 'Export PDF' }).click();
    await strips.getByText(`Exported fixed PDF to: ${dest}`).waitFor({ timeout: 60_000 });
    assert(existsSync(dest) && statSync(dest).size > 0, 'the exported file is missing or empty');
    assert((await page.getByText('• Unsaved').count()) === 0, 'still marked unsaved after the export');
  });

  await step('layout preferences survive a reload', async () => {
    const handle = page.getByRole('separator', { name: 'Resize PDF preview and inspector panels' });
    await handle.focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    const before = await handle.getAttribute('aria-valuenow');
    await page.getByRole('button', { name: 'Toggle Pages and Outline sidebar' }).click();
    await page.getByRole('button', { name: 'Single', exact: true }).click();
    await page.reload();
    await page.getByRole('heading', { name: 'Open a PDF to inspect compliance' }).waitFor({ timeout: 15_000 });
    await openSample();
    const after = await page
      .getByRole('separator', { name: 'Resize PDF preview and inspector panels' })
      .getAttribute('aria-valuenow');
    assert(after === before, `split ${after} after reload, ${before} before`);
    assert(
      (await page.getByRole('navigation', { name: 'Document pages and outline' }).count()) === 0,
      'the rail is shown again',
    );
    const single = await page.getByRole('button', { name: 'Single', exact: true }).getAttribute('aria-pressed');
    assert(single === 'true', 'the single-page mode was not kept');
    await page.locator('img[alt^="Page 1 of"]').waitFor({ timeout: 60_000 });
    await page.screenshot({ path: join(artifacts, 'workspace-single.png') });
  });

  if (!ONLY)
    await editorSteps({ page, step, switchProfile, changeDocument, openFile, dialogAnswers, assert, artifacts, work });

  await autoTagSteps({ page, step, changeDocument, openFile, assert, artifacts, work });

  await step('scrolling 200 pages never holds more than 24 page images', async () => {
    const name = 'long-200.pdf';
    const path = join(work, name);
    writeTestPdf(path, 200);
    await openFile(path);
    await page.getByRole('button', { name: 'Scroll', exact: true }).click();
    // The smallest zoom keeps the run short; 200 pages still far exceed what the view may hold.
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: 'Zoom out' }).click();
    assert((await page.locator('.zoom-pct').innerText()) === '56%', 'the zoom did not reach its minimum');
    await page.locator(`img[alt="Page 1 of ${name}"]`).waitFor({ timeout: 60_000 });
    // Count after every change of the page list, so a momentary peak is seen too.
    await page.evaluate(() => {
      const w = window;
      w.__maxPageImages = 0;
      const count = () => document.querySelectorAll('.scroll-view img.page-img').length;
      w.__pageImagesObserver = new MutationObserver(() => {
        w.__maxPageImages = Math.max(w.__maxPageImages, count());
      });
      w.__pageImagesObserver.observe(document.body, { childList: true, subtree: true });
    });
    // One viewport per step, so every page passes through the watched zone.
    await page.evaluate(async () => {
      const vp = document.querySelector('.scroll-view');
      while (vp.scrollTop + vp.clientHeight < vp.scrollHeight - 2) {
        vp.scrollTop += vp.clientHeight;
        await new Promise((r) => setTimeout(r, 25));
      }
    });
    await page.locator(`img[alt="Page 200 of ${name}"]`).waitFor({ timeout: 60_000 });
    const max = await page.evaluate(() => {
      window.__pageImagesObserver.disconnect();
      return window.__maxPageImages;
    });
    assert(max > 0, 'no page image was counted');
    assert(max <= 24, `${max} page images were held at once`);
    console.log(`  note: at most ${max} page images were held at once`);
  });

  await step('a long document shows page 1 before its analysis arrives', async () => {
    const name = 'long-500.pdf';
    const path = join(work, name);
    writeTestPdf(path, 500);
    await dialogAnswers([path]);
    await page.getByRole('button', { name: 'Open…', exact: true }).click();
    // What the frame shows the moment page 1 is drawn.
    const early = await page.waitForFunction(
      (alt) => {
        const img = document.querySelector(`img[alt="${alt}"]`);
        if (!img || !img.complete || img.naturalWidth === 0) return null;
        const inspector = document.querySelector('.inspector');
        return {
          busy: document.querySelector('#live-busy .strip.busy')?.textContent ?? null,
          checking: document.querySelector('.insp-checking')?.textContent ?? null,
          inspectorBusy: inspector?.getAttribute('aria-busy') ?? null,
          audit: !!document.getElementById('insp-tab-audit'),
        };
      },
      `Page 1 of ${name}`,
      { timeout: OPEN_TIMEOUT, polling: 'raf' },
    );
    const shown = await early.jsonValue();
    assert(!shown.audit, 'the audit was already in when page 1 was drawn: nothing shows the early page');
    assert(shown.busy?.includes('inspection'), `the status region does not announce the analysis: ${shown.busy}`);
    assert(
      shown.checking?.includes(`Checking ${name}`),
      `the inspector does not say it is checking: ${shown.checking}`,
    );
    assert(shown.inspectorBusy === 'true', 'the inspector is not marked busy');
    const err = await waitShown(name);
    if (err) throw new Error(`opening ${path} failed: ${err}`);
    await page.locator('#insp-tab-audit').waitFor({ timeout: 10_000 });
    assert((await page.locator('.insp-checking').count()) === 0, 'the checking note stayed after the audit came');
    await page.locator(`img[alt="Page 1 of ${name}"]`).first().waitFor({ timeout: 10_000 });
  });

  await damagedFileSteps({ page, step, assert, dialogAnswers, emit, waitShown, work, artifacts });

  await declaredPartSteps({ page, step, assert, openFile, switchProfile, work, artifacts });

  await scrollJumpSteps({ page, step, openFile, assert, work });

  await writtenSteps({ page, context, step, assert, openFile, switchProfile, changeDocument, emit, work, artifacts });

  stopRest = false;
  await batchSteps({ page, context, url: host.url, step, assert, dialogAnswers, api, artifacts, work });

  stopRest = false;
  await step('no errors in the page console', async () => {
    const real = consoleErrors.filter((t) => !/favicon/i.test(t));
    assert(real.length === 0, real.join('\n'));
  });
} finally {
  await context.close().catch(() => {});
  host.child.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
}
finish(0);
