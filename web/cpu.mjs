// Measures the CPU the page costs: utime + stime of all of Chromium's processes (from /proc)
// over 10 s, for the page in several states and, side by side, for a minimal page that shows
// a 60 Hz 320 x 200 canvas scaled to 1024 x 768 (with and without a sine AudioWorklet, and
// with its picture still, its requestAnimationFrame loop running on).
// Usage: node cpu.mjs [BUILT_DIR [CASES]]   (default ../build-web; CASES: a regular expression
// of the cases' names to run). Prints one line per case.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.mjs';
import { findChromium } from './tests/browser.mjs';

const dir = resolve(process.argv[2] ?? join(import.meta.dirname, '..', 'build-web'));
const seconds = 10;
const tick = 100;  // USER_HZ

const minimal = `<!doctype html><body style="margin:0;background:#000">
<canvas id="c" width="320" height="200" style="width:1024px;height:768px;image-rendering:pixelated"></canvas>
<script type="module">
const c = document.getElementById('c').getContext('2d');
const image = c.createImageData(320, 200);
let n = 0;
const still = location.hash === '#still';
function frame() {
  if (still && n > 0) { requestAnimationFrame(frame); return; }
  for (let i = 0; i < image.data.length; i += 4) { image.data[i] = (i + n) & 255; image.data[i + 3] = 255; }
  c.putImageData(image, 0, 0); n++; requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
if (location.hash === '#sound') {
  document.body.onclick = async () => {
    const a = new AudioContext();
    await a.audioWorklet.addModule('sine.js');
    new AudioWorkletNode(a, 'sine', { outputChannelCount: [2] }).connect(a.destination);
  };
}
</script>`;
const sine = `registerProcessor('sine', class extends AudioWorkletProcessor {
  constructor() { super(); this.p = 0; }
  process(i, o) { for (const ch of o[0]) for (let k = 0; k < ch.length; k++) ch[k] = Math.sin((this.p + k) * 0.06) * 0.1; this.p += o[0][0].length; return true; }
});`;

// CPU ticks of `pid` and its descendants.
function ticks(root) {
  const parent = new Map();
  const own = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(f[1]));
      own.set(Number(name), Number(f[11]) + Number(f[12]));
    } catch { /* gone */ }
  }
  let sum = 0;
  for (const [pid, t] of own) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (p === root) {
        sum += t;
        break;
      }
    }
  }
  return sum;
}

const server = await serve(dir, 0, new Map([['/minimal.html', Buffer.from(minimal)],
                                            ['/sine.js', Buffer.from(sine)]]));
const origin = `http://127.0.0.1:${server.address().port}`;

const only = new RegExp(process.argv[3] ?? '');

async function measure(name, setUp) {
  if (!only.test(name)) return;
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, pipe: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required',
           ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    ignoreDefaultArgs: ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                        '--disable-backgrounding-occluded-windows'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 800 });
    await setUp(page, browser);
    const pid = browser.process().pid;
    const t0 = ticks(pid);
    const w0 = performance.now();
    await sleep(seconds * 1000);
    const share = (ticks(pid) - t0) / tick / ((performance.now() - w0) / 1000);
    console.log(`${name.padEnd(34)} ${(share * 100).toFixed(1).padStart(5)} % of a core`);
  } finally {
    await browser.close();
  }
}

const inStage = (query, then) => async (page, browser) => {
  await page.goto(`${origin}/${query}`);
  await page.click('#start');
  await page.waitForFunction(() => window.sfStats.trace.some((e) => /begin$/.test(e[2]) &&
                                                             e[2] !== 'stage setup begin'),
                             { timeout: 30000 });
  // Past the controls' hiding (3 s after the click's mouse move).
  await sleep(4000);
  await then?.(page, browser);
};

await measure('minimal page', async (page) => { await page.goto(`${origin}/minimal.html`); await sleep(1000); });
await measure('minimal page, a still picture', async (page) => {
  await page.goto(`${origin}/minimal.html#still`);
  await sleep(1000);
});
await measure('minimal page, sine worklet', async (page) => {
  await page.goto(`${origin}/minimal.html#sound`);
  await page.click('canvas');
  await sleep(1000);
});
await measure('fire, no sound', inStage('?stage=fire&sound=none'));
await measure('fire, Sound Blaster 16', inStage('?stage=fire&sound=sb16'));
// The mouse held over the seek bar keeps the controls shown.
await measure('fire, no sound, controls shown', inStage('?stage=fire&sound=none',
                                                        (page) => page.hover('#seek')));
await measure('fire, SB16, controls shown', inStage('?stage=fire&sound=sb16',
                                                    (page) => page.hover('#seek')));
await measure('setup screen waiting for a key', async (page) => {
  await page.goto(`${origin}/`);
  await page.click('#start');
  await sleep(3000);
});
await measure('fire, paused (Space)', inStage('?stage=fire&sound=sb16',
                                              (page) => page.keyboard.press('Space')));
await measure('fire, tab hidden', inStage('?stage=fire&sound=sb16', async (page, browser) => {
  await (await browser.newPage()).bringToFront();
  await sleep(500);
}));
server.close();
