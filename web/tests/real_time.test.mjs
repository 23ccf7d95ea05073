// The page in real time, about 15 s in headless Chromium with sound allowed: the click to
// start, the setup screen driven with the page's keys (down to the Sound Blaster 16, Enter),
// the intro with the music playing in the page's player (its position advances), and Escape
// ending the show with "Break!" on the text screen. Screenshots go to build-web-shots/; the
// load time to the first picture and the CPU share of Chromium's processes are reported.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { openBrowser, repo, until } from './browser.mjs';

const shots = join(repo, 'build-web-shots');

let session;
before(async () => {
  mkdirSync(shots, { recursive: true });
  session = await openBrowser(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => { await session?.close(); });

// CPU time (s) of each of Chromium's processes, by id, from its own process figures.
async function cpuTimes(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return new Map(processInfo.map((p) => [p.id, { type: p.type, cpu: p.cpuTime }]));
}

// The canvas as a short digest: how many distinct colours, and a sum of its pixels.
async function canvasDigest(page) {
  return page.evaluate(() => {
    const d = window.sfPicture();
    const colours = new Set();
    let sum = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      sum = (sum + d[i] * 3 + d[i + 1] * 5 + d[i + 2] * 7) % 1000000007;
    }
    return { colours: colours.size, sum };
  });
}

test('the setup screen, the intro with its music, and Escape with "Break!"', async (t) => {
  const page = await session.browser.newPage();
  await page.setViewport({ width: 640, height: 508 });  // a 640 x 480 picture above the bar
  const cdp = await session.browser.target().createCDPSession();
  await page.goto(`${session.origin}/`);
  await page.click('#start');

  // The setup screen, driven with the keyboard.
  await until(page, () => window.sfStats.firstPictureMs !== null, 20000);
  await sleep(800);
  const setup = await canvasDigest(page);
  assert.ok(setup.colours > 4, 'the setup screen shows a picture');
  await page.screenshot({ path: join(shots, 'setup.png') });
  // F is the page's own key: fullscreen and back, and the show never sees it.
  await page.keyboard.press('KeyF');
  await until(page, () => document.fullscreenElement !== null, 5000);
  await page.keyboard.press('KeyF');
  await until(page, () => document.fullscreenElement === null, 5000);
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('ArrowDown');
    await sleep(300);  // keys typed while the bar moves are dropped, as on the real screen
  }
  await page.keyboard.press('Enter');

  // The intro, with the music heard in the page.
  await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage intro begin'), 10000);
  const cpuStart = await cpuTimes(cdp);
  const wallStart = performance.now();
  const framesStart = await page.evaluate(() => window.sfStats.framesDrawn);
  const playedStart = await page.evaluate(() => window.sfStats.music.played);
  await sleep(9000);
  const cpuEnd = await cpuTimes(cdp);
  const seconds = (performance.now() - wallStart) / 1000;
  const frames = (await page.evaluate(() => window.sfStats.framesDrawn)) - framesStart;
  const intro = await canvasDigest(page);
  await page.screenshot({ path: join(shots, 'intro.png') });
  assert.notDeepEqual(intro, setup, 'the intro shows another picture than the setup screen');
  const music = await page.evaluate(() => window.sfStats.music);
  assert.equal(music.error, null, 'the player reported an error');
  // The Sound Blaster 16's output: 44.1 kHz stereo, linear interpolation.
  assert.deepEqual([music.rate, music.channels, music.interpolation], [44100, 2, 2]);
  assert.equal(music.kind, 'worklet', 'the music sounds');
  assert.ok(music.reports > 50, `the player reported ${music.reports} positions`);
  assert.ok(music.played > playedStart + 256,
            `the player's position advances: ${playedStart >> 8} to ${music.played >> 8}`);

  // Escape ends the show; the text screen says so.
  await page.keyboard.press('Escape');
  const end = await until(page, () => window.sfStats.exitCode !== null && window.sfStats, 10000);
  assert.equal(end.exitCode, 0, end.errors);
  assert.match(end.text, /Break!/);
  assert.equal(await page.$eval('#text', (e) => !e.hidden && e.textContent.includes('Break!')),
               true, 'the page shows the text screen');
  await page.screenshot({ path: join(shots, 'break.png') });

  // Figures: load time to the first picture, CPU share of Chromium's processes.
  const shares = [];
  let total = 0;
  for (const [id, end] of cpuEnd) {
    const share = (end.cpu - (cpuStart.get(id)?.cpu ?? 0)) / seconds;
    total += share;
    shares.push(`${end.type} ${(share * 100).toFixed(1)} %`);
  }
  console.log(`first picture ${(end.firstPictureMs - end.clickMs).toFixed(0)} ms after the ` +
              `click (${end.firstPictureMs.toFixed(0)} ms after navigation); ` +
              `${(frames / seconds).toFixed(1)} pictures drawn per second`);
  console.log(`CPU of Chromium during the intro: ${(total * 100).toFixed(1)} % of one core ` +
              `(${shares.join(', ')})`);
  t.diagnostic(`music orders heard: ${music.orders.join(' ')}`);
  await page.close();
});

// ?sound types the choice into the setup screen, as --sound does; the device's output rate and
// channels go to the page's player.
test('?sound=sb1x chooses the Sound Blaster 1.x: 22.05 kHz mono in the page; ?scale=1',
     async () => {
  const page = await session.browser.newPage();
  await page.goto(`${session.origin}/?sound=sb1x&scale=1`);
  await page.click('#start');
  await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage intro begin'), 15000);
  await until(page, () => window.sfStats.music.reports > 20, 10000);
  const music = await page.evaluate(() => window.sfStats.music);
  assert.deepEqual([music.rate, music.channels, music.error], [22050, 1, null]);
  const size = await page.$eval('#screen', (c) => [c.clientWidth, c.clientHeight]);
  assert.deepEqual(size, [320, 240], 'a 4:3 picture of scale 1');
  await page.close();
});
