// Starting ovra-test-host and talking to its test endpoints; shared by the end-to-end run and the UI benchmark.
import { spawn } from 'node:child_process';

/**
 * Starts the test host serving `distDir`; resolves once it prints its address. `env` is added to this
 * process's environment.
 */
export function startTestHost(hostBin, distDir, env = {}) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(hostBin, ['--dist', distDir], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`test host did not get ready in 30 s\n${err}`)), 30_000);
    child.stdout.on('data', (d) => {
      out += d.toString();
      const m = out.match(/OVRA_TEST_HOST (http:\/\/127\.0\.0\.1:\d+\/\?token=([0-9a-zA-Z]+))/);
      if (m) {
        clearTimeout(timer);
        resolvePromise({ child, url: m[1], token: m[2], stderr: () => err });
      }
    });
    child.stderr.on('data', (d) => {
      err += d.toString();
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`test host exited with ${code}\n${err}`));
    });
  });
}

/** GET (no body) or POST (JSON body) to one of the host's endpoints with its token. */
export function hostApi(host) {
  const origin = new URL(host.url).origin;
  return async function api(path, body) {
    const res = await fetch(`${origin}${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Ovra-Token': host.token },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${path}: HTTP ${res.status}`);
    return res.json();
  };
}

/** Chromium flags for a quiet headless run without network side traffic. */
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
