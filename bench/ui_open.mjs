// Front-end benchmark against the real core behind ovra-test-host, driven by Debian's Chromium:
//   1. waits for the engine the page starts in the background, then opens a generated 100-page PDF through the
//      UI and reports the time from the click on "Open PDF…" to the first rendered page and to the last of the 100 thumbnails (the rail is scrolled one screen at a time,
//      since it loads only the thumbnails near its visible list);
//   2. opens a generated 200-page PDF, scrolls the continuous view from top to bottom one viewport at a time
//      and reports the scroll time, the time until the last page is drawn, and the largest number of page
//      images held at once (the view keeps at most 22, 24 with the current and the newest page).
//
//   OVRA_TEST_HOST_BIN=build-x/bin/ovra-test-host OVRA_ENGINE_JAR=/tmp/ovra-mvn-x/ovra-engine-all.jar \
//     node bench/ui_open.mjs
// Without OVRA_TEST_HOST_BIN it looks for build/bin/ovra-test-host. It builds ui/dist when that is missing.
import { join } from 'node:path';
import { writeTestPdf } from '../ui/e2e/pdfgen.mjs';
import { launch, prepare, waitOpened } from './ui_bench.mjs';

const OPEN_PAGES = 100;
const SCROLL_PAGES = 200;
const TIMEOUT = 180_000;

const { fail, hostBin, work } = prepare('ui_open');
const openPdf = join(work, `doc-${OPEN_PAGES}.pdf`);
const scrollPdf = join(work, `doc-${SCROLL_PAGES}.pdf`);
writeTestPdf(openPdf, OPEN_PAGES);
writeTestPdf(scrollPdf, SCROLL_PAGES);

const { host, api, context, stop } = await launch({ hostBin, work });

// Timing marks taken inside the page: the click that starts an open, every image load, and the number of
// core calls per command.
await context.addInitScript(() => {
  const w = window;
  w.__bench = { open: 0, loads: new Map(), calls: {} };
  document.addEventListener(
    'click',
    (e) => {
      const b = e.target instanceof Element ? e.target.closest('button') : null;
      if (b && /^Open( PDF)?…$/.test(b.textContent.trim())) w.__bench.open = performance.now();
    },
    true,
  );
  document.addEventListener(
    'load',
    (e) => {
      const t = e.target;
      if (t instanceof HTMLImageElement && !w.__bench.loads.has(t.alt)) w.__bench.loads.set(t.alt, performance.now());
    },
    true,
  );
  const realFetch = w.fetch.bind(w);
  w.fetch = (input, init) => {
    try {
      const cmd = JSON.parse(init?.body ?? '{}').cmd;
      if (cmd) w.__bench.calls[cmd] = (w.__bench.calls[cmd] ?? 0) + 1;
    } catch {
      // not a command call
    }
    return realFetch(input, init);
  };
});

const page = context.pages()[0] ?? (await context.newPage());
const ms = (v) => `${Math.round(v)} ms`;

async function openThroughUi(path, buttonName) {
  await api('/__ovra/test/dialog-answers', { answers: [path] });
  await page.evaluate(() => {
    window.__bench.loads.clear();
    window.__bench.calls = {};
  });
  await page.getByRole('button', { name: buttonName, exact: true }).click();
  return waitOpened(page, path, { fail, timeout: TIMEOUT });
}

/** Scrolls an element one screen per step until its end; returns the time taken. */
async function scrollThrough(selector, pauseMs) {
  return page.evaluate(
    async ({ selector, pauseMs }) => {
      const el = document.querySelector(selector);
      const t0 = performance.now();
      while (el.scrollTop + el.clientHeight < el.scrollHeight - 2) {
        el.scrollTop += el.clientHeight;
        await new Promise((r) => setTimeout(r, pauseMs));
      }
      return performance.now() - t0;
    },
    { selector, pauseMs },
  );
}

try {
  await page.goto(host.url);
  await page.getByRole('heading', { name: 'Open a PDF to inspect compliance' }).waitFor({ timeout: 15_000 });
  // The page starts the engine in the background on its first look at the open queue; a ping waits for that
  // start, so the open below is measured with a warm engine, as a user who opens a file after launch sees it.
  const warmStart = performance.now();
  const ping = await api('/__ovra/invoke', { cmd: 'engine_ping', args: {} });
  if (!ping.ok) fail(`the engine did not start: ${ping.error}`);
  console.log(`engine warm ${ms(performance.now() - warmStart)} after the page showed`);

  // 1. Open a 100-page document: first page and every thumbnail.
  const openName = await openThroughUi(openPdf, 'Open PDF…');
  await page.locator(`img[alt="Page 1 of ${openName}"]`).waitFor({ timeout: TIMEOUT });
  const firstPage = await page.evaluate(
    (n) => window.__bench.loads.get(`Page 1 of ${n}`) - window.__bench.open,
    openName,
  );
  // The rail's first cards are drawn before it is scrolled: a card scrolled past while it waits is not drawn until it
  // comes back into view, and page 1 shows from the open on, so the rail could otherwise be scrolled before its first
  // batch is drawn.
  await page.locator('img[alt="Thumbnail of page 1"]').waitFor({ timeout: TIMEOUT });
  await scrollThrough('.thumb-list', 50);
  await page.waitForFunction(
    (count) => [...window.__bench.loads.keys()].filter((k) => k.startsWith('Thumbnail of page ')).length >= count,
    OPEN_PAGES,
    { timeout: TIMEOUT },
  );
  const thumbs = await page.evaluate(() => {
    const b = window.__bench;
    const times = [...b.loads].filter(([k]) => k.startsWith('Thumbnail of page ')).map(([, t]) => t);
    return { last: Math.max(...times) - b.open, calls: b.calls.render_thumbnails ?? 0 };
  });
  console.log(
    `open ${OPEN_PAGES} pages: first page drawn after ${ms(firstPage)}; all ${OPEN_PAGES} thumbnails after ` +
      `${ms(thumbs.last)} (${thumbs.calls} render_thumbnails calls, rail scrolled one screen per 50 ms)`,
  );

  // 2. Scroll a 200-page document in the continuous view.
  const scrollName = await openThroughUi(scrollPdf, 'Open…');
  await page.locator(`img[alt="Page 1 of ${scrollName}"]`).waitFor({ timeout: TIMEOUT });
  await page.evaluate(() => {
    const w = window;
    w.__maxPageImages = 0;
    const count = () => document.querySelectorAll('.scroll-view img.page-img').length;
    new MutationObserver(() => {
      w.__maxPageImages = Math.max(w.__maxPageImages, count());
    }).observe(document.body, { childList: true, subtree: true });
    w.__scrollStart = performance.now();
  });
  const scrollMs = await scrollThrough('.scroll-view', 25);
  await page.locator(`img[alt="Page ${SCROLL_PAGES} of ${scrollName}"]`).waitFor({ timeout: TIMEOUT });
  const scroll = await page.evaluate(
    ({ n, last }) => ({
      lastPage: window.__bench.loads.get(`Page ${last} of ${n}`) - window.__scrollStart,
      renders: window.__bench.calls.render_page ?? 0,
      max: window.__maxPageImages,
      height: document.querySelector('.scroll-view').scrollHeight,
    }),
    { n: scrollName, last: SCROLL_PAGES },
  );
  console.log(
    `scroll ${SCROLL_PAGES} pages (${scroll.height} px, one viewport per 25 ms): top to bottom in ${ms(scrollMs)}; ` +
      `last page drawn after ${ms(scroll.lastPage)}; ${scroll.renders} render_page calls so far; ` +
      `at most ${scroll.max} page images held at once (limit 24)`,
  );
} finally {
  await stop();
}
