// Front-end benchmark of opening a long document: the time from the click on "Open PDF…" to page 1's image drawn
// and to the audit filled in, for a generated 500-page PDF, against the real core behind ovra-test-host driven by
// Debian's Chromium. The engine is warm (a ping waits for the start the page asks for, and a short document is
// opened first), as for a user who opens a file a while after launch. Each run opens a fresh copy from
// the welcome screen of a reloaded page.
//
//   OVRA_TEST_HOST_BIN=build/bin/ovra-test-host node bench/ui_first_page.mjs [runs]
// Without OVRA_TEST_HOST_BIN it looks for build/bin/ovra-test-host. It builds ui/dist when that is missing.
import { join } from 'node:path';
import { writeTestPdf } from '../ui/e2e/pdfgen.mjs';
import { launch, prepare, waitOpened } from './ui_bench.mjs';

const PAGES = 500;
const RUNS = Number(process.argv[2] ?? 3);
const TIMEOUT = 180_000;

const { fail, hostBin, work } = prepare('ui_first_page');
const warmPdf = join(work, 'warm-3.pdf');
writeTestPdf(warmPdf, 3);
const longPdfs = [];
for (let i = 1; i <= RUNS; i++) {
  const p = join(work, `long-${PAGES}-${i}.pdf`);
  writeTestPdf(p, PAGES);
  longPdfs.push(p);
}

const { host, api, context, stop } = await launch({ hostBin, work });

// Marks taken inside the page: the click that starts the open, page 1's image drawn (the frame after its load), and
// the Audit tab's first appearance (the inspector shows once the analysis is in).
await context.addInitScript(() => {
  const w = window;
  w.__bench = { open: 0, page1: 0, audit: 0 };
  document.addEventListener(
    'click',
    (e) => {
      const b = e.target instanceof Element ? e.target.closest('button') : null;
      if (b && b.textContent.trim() === 'Open PDF…') w.__bench.open = performance.now();
    },
    true,
  );
  document.addEventListener(
    'load',
    (e) => {
      const t = e.target;
      if (t instanceof HTMLImageElement && /^Page 1 of /.test(t.alt) && !w.__bench.page1) {
        requestAnimationFrame(() => {
          if (!w.__bench.page1) w.__bench.page1 = performance.now();
        });
      }
    },
    true,
  );
  new MutationObserver(() => {
    if (!w.__bench.audit && document.getElementById('insp-tab-audit')) w.__bench.audit = performance.now();
  }).observe(document, { childList: true, subtree: true });
});

const page = context.pages()[0] ?? (await context.newPage());
const ms = (v) => `${Math.round(v)} ms`;

async function openFromWelcome(path) {
  await page.goto(host.url);
  await page.getByRole('heading', { name: 'Open a PDF to inspect compliance' }).waitFor({ timeout: 15_000 });
  await api('/__ovra/test/dialog-answers', { answers: [path] });
  await page.getByRole('button', { name: 'Open PDF…', exact: true }).click();
  const name = await waitOpened(page, path, { fail, timeout: TIMEOUT });
  await page.locator(`img[alt="Page 1 of ${name}"]`).waitFor({ timeout: TIMEOUT });
  await page.waitForFunction(() => window.__bench.page1 > 0 && window.__bench.audit > 0, null, { timeout: TIMEOUT });
  return page.evaluate(() => ({
    page1: window.__bench.page1 - window.__bench.open,
    audit: window.__bench.audit - window.__bench.open,
  }));
}

try {
  await page.goto(host.url);
  const warmStart = performance.now();
  const ping = await api('/__ovra/invoke', { cmd: 'engine_ping', args: {} });
  if (!ping.ok) fail(`the engine did not start: ${ping.error}`);
  await openFromWelcome(warmPdf);
  console.log(`engine warm after ${ms(performance.now() - warmStart)} (ping and a 3-page open)`);
  const page1 = [];
  const audit = [];
  for (const [i, path] of longPdfs.entries()) {
    const r = await openFromWelcome(path);
    page1.push(r.page1);
    audit.push(r.audit);
    console.log(`run ${i + 1}: ${PAGES} pages, page 1 drawn after ${ms(r.page1)}, audit filled after ${ms(r.audit)}`);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `median of ${RUNS}: page 1 drawn after ${ms(median(page1))}, audit filled after ${ms(median(audit))} (goal: page 1 within 1500 ms)`,
  );
} finally {
  await stop();
}
