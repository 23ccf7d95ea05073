// How the page loads: everything is fetched as the page opens, with its progress shown, and a
// slow network gives no false message; an address or server the page cannot run from says so
// plainly; the server sends compressed files with validators.
import assert from 'node:assert/strict';
import { get } from 'node:http';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';
import { serve } from '../serve.mjs';
import { built, openBrowser, until } from './browser.mjs';

test('at 200 KB/s: the files load before the click with their progress, and no false message',
     async () => {
  const session = await openBrowser(['--autoplay-policy=no-user-gesture-required']);
  try {
    const page = await session.browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 40, downloadThroughput: 200 * 1024, uploadThroughput: 64 * 1024,
    });
    await page.goto(`${session.origin}/?sound=sb16`);
    await sleep(1500);
    const early = await page.evaluate(() => ({ status: document.getElementById('status')
                                                 .textContent,
                                               loaded: window.sfStats.loaded }));
    assert.match(early.status, /^loading: \d+ KB/);
    assert.deepEqual(Object.keys(early.loaded).sort(),
                     ['chiptune3/libopenmpt.worklet.js', 'starfold.dat', 'starfold.js',
                      'starfold.wasm']);
    await page.click('#start');  // while the files still come
    const statuses = new Set();
    for (;;) {
      const s = await page.evaluate(() => [document.getElementById('status').textContent,
                                           document.getElementById('message').hidden,
                                           window.sfStats.trace.some((e) => e[2] ===
                                                                     'stage intro begin')]);
      statuses.add(s[0].replace(/\d+/g, 'N'));
      assert.ok(s[1], 'no message while loading');
      if (s[2]) break;
      await sleep(200);
    }
    // The worklet's scripts come again from the server (revalidated) when the output opens.
    const end = await until(page, () => window.sfStats.music.kind !== null && window.sfStats,
                            15000);
    assert.equal(end.errors, '');
    assert.deepEqual(end.notes, []);
    assert.equal(end.music.kind, 'worklet');
    assert.ok(statuses.has('loading: N KB'), [...statuses].join(' | '));
  } finally {
    await session.close();
  }
});

const cannotRun = [
  ['from file://', (s) => `file://${join(built, 'index.html')}`, new Map(),
   /runs only from a web server: serve its folder over http/],
  ['.js served as text/plain', (s) => `${s.origin}/`, new Map([['.js', 'text/plain']]),
   /send \.js files as\nJavaScript \(text\/javascript\)/],
];

for (const [name, address, retype, line] of cannotRun) {
  test(`${name}: a plain message in place of "loading"`, async () => {
    const session = await openBrowser([], new Map(), { retype });
    try {
      const page = await session.browser.newPage();
      await page.goto(address(session));
      const text = await until(page, () => {
        const m = document.getElementById('message');
        return !m.hidden && m.textContent;
      }, 10000);
      assert.match(text, line);
    } finally {
      await session.close();
    }
  });
}

test('.wasm served as application/octet-stream: the show runs, with no warning shown',
     async () => {
  const session = await openBrowser([], new Map(),
                                    { retype: new Map([['.wasm', 'application/octet-stream']]) });
  try {
    const page = await session.browser.newPage();
    await page.goto(`${session.origin}/?headless&stage=fire&max-frames=50`);
    const s = await until(page, () => window.sfStats.exitCode !== null && window.sfStats, 30000);
    assert.equal(s.exitCode, 0);
    assert.equal(s.errors, '');
    assert.equal(await page.$eval('#message', (e) => e.hidden), true);
  } finally {
    await session.close();
  }
});

// One request: [status, headers, body length].
function request(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    get({ host: '127.0.0.1', port, path, headers }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => resolve([res.statusCode, res.headers, n]));
    }).on('error', reject);
  });
}

test('the server compresses, sends validators, and answers a revalidation with 304', async () => {
  const server = await serve(built, 0);
  try {
    const port = server.address().port;
    const [plain, plainHeaders, plainLength] = await request(port, '/starfold.wasm');
    assert.equal(plain, 200);
    assert.equal(plainHeaders['content-type'], 'application/wasm');
    assert.equal(Number(plainHeaders['content-length']), plainLength);
    assert.equal(plainHeaders['content-encoding'], undefined);
    const [packed, packedHeaders, packedLength] =
      await request(port, '/starfold.wasm', { 'accept-encoding': 'gzip, br' });
    assert.equal(packed, 200);
    assert.equal(packedHeaders['content-encoding'], 'gzip');
    assert.ok(packedLength < plainLength / 1.5, `${packedLength} of ${plainLength} bytes`);
    assert.equal((await request(port, '/starfold.wasm',
                                { 'if-none-match': plainHeaders.etag }))[0], 304);
    assert.equal((await request(port, '/starfold.wasm',
                                { 'if-modified-since': plainHeaders['last-modified'] }))[0], 304);
    assert.equal((await request(port, '/starfold.wasm', { 'if-none-match': '"other"' }))[0], 200);
    assert.equal((await request(port, '/../CMakeLists.txt'))[0], 404);
  } finally {
    server.close();
  }
});
