// What the front-end benchmarks share: the real core behind ovra-test-host, the built front end, and Debian's
// Chromium driven by playwright-core (a dependency of the front end, not of the repository root).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM_ARGS, hostApi, startTestHost } from '../ui/e2e/host.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const uiDir = join(root, 'ui');
const distDir = join(uiDir, 'dist');
const CHROMIUM = '/usr/bin/chromium';

/**
 * Checks the test host (OVRA_TEST_HOST_BIN, else build/bin/ovra-test-host) and the browser, builds ui/dist when it
 * is missing, and makes a scratch folder. `fail` prints a message under the benchmark's name and exits.
 */
export function prepare(name) {
  const fail = (message) => {
    console.error(`${name}: ${message}`);
    process.exit(1);
  };
  const hostBin = process.env.OVRA_TEST_HOST_BIN ?? join(root, 'build', 'bin', 'ovra-test-host');
  if (!existsSync(hostBin)) fail(`no test host at ${hostBin} (set OVRA_TEST_HOST_BIN)`);
  if (!existsSync(CHROMIUM)) fail(`${CHROMIUM} is not installed`);
  if (!existsSync(join(distDir, 'index.html'))) {
    const b = spawnSync('npm', ['run', 'build'], { cwd: uiDir, stdio: 'inherit' });
    if (b.status !== 0) fail('the front-end build failed');
  }
  const work = mkdtempSync(join(tmpdir(), `ovra-bench-${name}-`));
  return { fail, hostBin, work };
}

/** Starts the test host (its session folder inside `work`) and a browser page; `stop` ends both and removes `work`. */
export async function launch({ hostBin, work }) {
  const sessionTmp = join(work, 'tmp');
  mkdirSync(sessionTmp);
  const { chromium } = createRequire(join(uiDir, 'package.json'))('playwright-core');
  const host = await startTestHost(hostBin, distDir, { TMPDIR: sessionTmp });
  const context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1440, height: 900 },
  });
  const stop = async () => {
    await context.close().catch(() => {});
    host.child.kill('SIGTERM');
    rmSync(work, { recursive: true, force: true });
  };
  return { host, api: hostApi(host), context, stop };
}

/**
 * Waits until the document of `path` is the one shown and nothing is busy; an error strip ends the benchmark through
 * `fail`. Returns the file's name.
 */
export async function waitOpened(page, path, { fail, timeout }) {
  const name = path.split('/').pop();
  await page.waitForFunction(
    (n) => !document.querySelector('.strip.busy') && document.querySelector('.doc-pill')?.textContent?.includes(n),
    name,
    { timeout },
  );
  const err = page.locator('.strip.error');
  if ((await err.count()) > 0) fail(`opening ${path} failed: ${await err.innerText()}`);
  return name;
}
