// What the browser tests share: the built page served on localhost, and Debian's Chromium
// (or the one STARFOLD_CHROMIUM names) headless through puppeteer-core, with nothing of its
// own going to the network.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

export const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const built = join(repo, 'build-web');

// The Chromium to drive: STARFOLD_CHROMIUM, else the first of the usual names on PATH.
export function findChromium() {
  if (process.env.STARFOLD_CHROMIUM) return process.env.STARFOLD_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const path = join(dir, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH (or set STARFOLD_CHROMIUM)');
}

// Chromium headless with a new empty profile; `extra` flags are added; `replace` and `retype`
// go to the server (see serve.mjs). `throttled`: the browser's background throttling stays on, as a
// person's browser has it (puppeteer turns it off by default). close() ends the browser, the
// server and the profile.
export async function openBrowser(extra = [], replace = new Map(),
                                  { throttled = false, retype = new Map() } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'starfold-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, ...extra,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium will not start as root otherwise
  const ignoreDefaultArgs = throttled
    ? ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
       '--disable-backgrounding-occluded-windows']
    : [];
  const browser = await puppeteer.launch({ executablePath: findChromium(), args,
                                            headless: true, pipe: true, ignoreDefaultArgs });
  const server = await serve(built, 0, replace, retype);
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    browser,
    origin,
    async close() {
      await browser.close();
      server.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The native program's trace of a headless run with `args`, as "refresh event" lines.
export function nativeTrace(args) {
  const native = join(process.env.STARFOLD_BUILD_DIR ?? join(repo, 'build'), 'starfold');
  const dir = mkdtempSync(join(tmpdir(), 'starfold-trace-'));
  try {
    const r = spawnSync(native, ['--headless', ...args, '--trace', join(dir, 'run.trace')],
                        { cwd: built, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`native run failed: ${r.stderr}`);
    return readFileSync(join(dir, 'run.trace'), 'utf8').split('\n').filter(Boolean);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Waits until fn() (run in the page) is truthy; its value.
export async function until(page, fn, timeoutMs, arg) {
  const handle = await page.waitForFunction(fn, { timeout: timeoutMs, polling: 100 }, arg);
  return handle.jsonValue();
}
