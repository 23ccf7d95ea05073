// The page in real time keeps the native run's timing: every stage and timer event of a stage
// run lands within 2 refreshes of the native trace's refresh, without sound (the frame-counted
// fades) and with it (the music-timed events follow the song's positions at machine time, as
// in a native run, whatever the sound's own clock does). Chromium keeps its background
// throttling on, as a person's browser does.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { nativeTrace, openBrowser, until } from './browser.mjs';

let session;
before(async () => {
  session = await openBrowser(['--autoplay-policy=no-user-gesture-required'], new Map(),
                              { throttled: true });
});
after(async () => { await session?.close(); });

// "refresh event" lines of the stage and timer events, in order.
const timed = (lines) => lines.map((l) => l.split(' ')).filter((f) => f[2] === 'stage' ||
                                                                       f[2] === 'timer')
  .map((f) => ({ refresh: Number(f[0]), event: f.slice(2).join(' ') }));

async function realTimeTrace(query, endEvent, meanwhile) {
  const page = await session.browser.newPage();
  try {
    await page.goto(`${session.origin}/${query}`);
    await page.click('#start');
    await meanwhile?.(page);
    const s = await until(page, (end) => window.sfStats.trace.some((e) => e[2] === end) &&
                                         window.sfStats, 120000, endEvent);
    return { lines: s.trace.map(([index, us, event]) => `${index} ${us} ${event}`), music: s.music };
  } finally {
    await page.close();
  }
}

// Hides the page for 3 s, then pauses it with Space for 2 s, in the fire; the clock and the
// sound stand still meanwhile.
async function hideAndPause(page) {
  await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage fire begin'), 20000);
  await sleep(3000);
  const other = await session.browser.newPage();
  await other.bringToFront();
  await until(page, () => document.hidden, 5000);
  const before = await page.evaluate(() => [window.sfShowClock(), window.sfStats.wakes]);
  await sleep(3000);
  const hidden = await page.evaluate(() => [window.sfShowClock(), window.sfStats.wakes,
                                            window.sfStats.music.state]);
  await page.bringToFront();
  await other.close();
  assert.ok(hidden[0] - before[0] < 50, `the clock ran ${hidden[0] - before[0]} ms hidden`);
  assert.equal(hidden[1], before[1], 'the show woke while hidden');
  assert.equal(hidden[2], 'suspended', 'the sound stops while hidden');
  await sleep(1000);
  await page.keyboard.press('Space');
  const paused = await page.evaluate(() => [window.sfShowClock(), window.sfStats.paused]);
  await sleep(2000);
  assert.ok(paused[1], 'Space pauses');
  assert.ok(await page.evaluate(() => window.sfShowClock()) - paused[0] < 50, 'a paused clock');
  await page.keyboard.press('Space');
  await until(page, () => window.sfStats.music.state === 'running', 5000);
}

const cases = [
  // The drop's closing fades wait twice a step: each pair shares one retrace.
  ['drop without sound', 'drop', 'none'],
  ['plasma with the Sound Blaster 16', 'plasma', 'sb16'],
  ['fire with the Sound Blaster 16, hidden and paused on the way', 'fire', 'sb16', hideAndPause],
];

for (const [name, stage, sound, meanwhile] of cases) {
  test(`${name}: each event within 2 refreshes of the native run`, async (t) => {
    const want = timed(nativeTrace(['--stage', stage, '--sound', sound]));
    const run = await realTimeTrace(`?stage=${stage}&sound=${sound}`, `stage ${stage} end`,
                                    meanwhile);
    const got = timed(run.lines);
    if (sound !== 'none') {
      assert.equal(run.music.kind, 'worklet', 'the music sounds');
      // The song's timeline runs ahead of the show: no ask computes much of it at once.
      assert.ok(run.music.timelineAskS < 1,
                `one position ask computed ${run.music.timelineAskS} s of the timeline`);
    }
    assert.deepEqual(got.map((e) => e.event), want.map((e) => e.event));
    const off = got.map((e, i) => e.refresh - want[i].refresh);
    t.diagnostic(`${name}: refreshes off the native run: ${off.join(' ')}`);
    for (const [i, d] of off.entries()) {
      assert.ok(Math.abs(d) <= 2,
                `${got[i].event}: refresh ${got[i].refresh}, native ${want[i].refresh}`);
    }
  });
}
