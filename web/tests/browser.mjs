// What the browser tests share: the built page served on localhost, and Debian's Chromium
// (or the one STARFOLD_CHROMIUM names) headless through puppeteer-core, with nothing of its
// own going to the network.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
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

// Chromium headless with a new empty profile; `extra` flags are added; `replace` goes to the
// server (see serve.mjs). close() ends the browser, the server and the profile.
export async function openBrowser(extra = [], replace = new Map()) {
  const profile = mkdtempSync(join(tmpdir(), 'starfold-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, ...extra,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium will not start as root otherwise
  const browser = await puppeteer.launch({ executablePath: findChromium(), args,
                                            headless: true, pipe: true });
  const server = await serve(built, 0, replace);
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

// Waits until fn() (run in the page) is truthy; its value.
export async function until(page, fn, timeoutMs, arg) {
  const handle = await page.waitForFunction(fn, { timeout: timeoutMs, polling: 100 }, arg);
  return handle.jsonValue();
}
