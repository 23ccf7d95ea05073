// The page as a player: a seek (a key, the seek bar, a link to a moment, the stage buttons, a
// tap) replays the show in virtual time and lands on the picture a headless run has at that
// refresh (the golden runs' hashes, or the native trace's stage begins), paused or not, with the
// music going on from the replay's position.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { nativeTrace, openBrowser, repo, until } from './browser.mjs';

const kRefreshHz = 25175000 / (800 * 449);
const golden = (stage) => readFileSync(join(repo, 'tests', 'golden', `${stage}.hashes`), 'utf8')
  .split('\n').filter(Boolean);

let session;
before(async () => {
  session = await openBrowser(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => { await session?.close(); });

// Opens `address`, starts the show, waits for `stage` to begin; the page.
async function begin(address, stage, { touch = false } = {}) {
  const page = await session.browser.newPage();
  if (touch) await page.setViewport({ width: 412, height: 760, hasTouch: true, isMobile: true });
  await page.goto(`${session.origin}/${address}`);
  await page.click('#start');
  await until(page, (s) => window.sfStats.trace.some((e) => e[2] === `stage ${s} begin`), 30000,
              stage);
  return page;
}

const stats = (page) => page.evaluate(() => ({
  landed: window.sfStats.landed, seeks: window.sfStats.seeks, trace: window.sfStats.trace,
  chapters: window.sfStats.chapters, errors: window.sfStats.errors, link: window.sfStats.link,
  music: window.sfStats.music,
}));
// Waits for the n-th seek's first refresh.
const landed = (page, n = 1) => until(page, (k) => window.sfStats.landed?.seek >= k, 60000, n);
// The machine time (s) of the run's refresh numbered `index`.
const at = (index) => index / kRefreshHz;
const beginOf = (s, stage) => s.trace.find((e) => e[2] === `stage ${stage} begin`)[1] / 1e6;

// Each case starts `stage` alone without sound, seeks, and says where it must land (s after the
// stage began, within a refresh or two; null: anywhere past where it was asked).
const seeks = [
  ['a #t= link goes there once the setup screen is done', 'drop', '#t=8', null, 8],
  ['the seek bar\'s click goes to its place', 'torus', '', async (page) => {
    const box = await (await page.$('#seek')).boundingBox();
    await page.mouse.click(box.x + box.width * 0.6, box.y + box.height / 2);
  }, null],
  ['. goes 10 s on', 'tunnel', '', (page) => page.keyboard.press('Period'), null],
  ['paused, . lands on the next refresh and shows it', 'voxel', '', async (page) => {
    await page.keyboard.press('Space');
    await page.keyboard.press('Period');
  }, null],
];

for (const [name, stage, hash, act, expect] of seeks) {
  test(`${name}, on the golden run's picture`, async () => {
    const page = await begin(`?stage=${stage}&sound=none${hash}`, stage);
    try {
      const askedAt = await page.evaluate(() => window.sfStats.trace.at(-1)[1] / 1e6);
      const drawnBefore = await page.evaluate(() => window.sfStats.framesDrawn);
      if (act) await act(page);
      await landed(page);
      const s = await stats(page);
      assert.equal(s.errors, '');
      assert.ok(s.trace.some((e) => e[2] === 'seek'), 'the trace notes the seek');
      const want = golden(stage);
      assert.ok(s.landed.index < want.length, `${stage}: refresh ${s.landed.index} is in the run`);
      assert.equal(s.landed.hash, want[s.landed.index], `${stage}: refresh ${s.landed.index}`);
      const into = at(s.landed.index) - beginOf(s, stage);
      if (expect !== undefined && expect !== null)
        assert.ok(Math.abs(into - expect) < 2 / kRefreshHz, `landed ${into} s in, not ${expect}`);
      else
        assert.ok(at(s.landed.index) > askedAt + 1, 'the seek went on');
      // The page draws the landing's picture (paused too).
      await until(page, (n) => window.sfStats.framesDrawn > n, 5000, drawnBefore);
    } finally {
      await page.close();
    }
  });
}

// A seek replays from the latest checkpoint before its target (kept in real time or by a
// replay before): the stage's begin, or in a stage with resume points (the skull) one of those,
// at most 2 s before the landing where a replay went before; forward and back, in short and long stages, and lands on the
// golden run's picture all the same. The replays' wall times are noted for the record.
const kResumable = new Set(['torus', 'drop', 'skull']);
for (const stage of ['tunnel', 'skull', 'outtro']) {
  test(`${stage}: seeks on and back replay from its begin or within it, on the golden run's pictures`,
       async (t) => {
    const page = await begin(`?stage=${stage}&sound=none`, stage);
    try {
      const want = golden(stage);
      const begun = (await stats(page)).trace.find((e) => e[2] === `stage ${stage} begin`)[1];
      const seekMs = [];
      for (const [n, key] of [[1, 'Period'], [2, 'Period'], [3, 'Comma']]) {
        await page.keyboard.press(key);
        await landed(page, n);
        const s = await page.evaluate(() => ({ landed: window.sfStats.landed,
                                               from: window.sfStats.replayFromMs,
                                               ms: window.sfStats.seekMs }));
        const landedMs = at(s.landed.index) * 1000;
        // Forward past what has been played, from the latest checkpoint there (in the stage);
        // back, into what the replays went through, from a resume point 2 s before at most.
        const fromOk = !kResumable.has(stage) ? Math.abs(s.from * 1000 - begun) < 1
          : key === 'Period' ? s.from * 1000 >= begun - 1
          : s.from * 1000 > begun && landedMs - s.from <= 2000 + 1000 / kRefreshHz;
        assert.ok(fromOk, `seek ${n} replays from ${s.from} ms (the stage began at ${begun} us,` +
                          ` landed at ${landedMs} ms)`);
        assert.ok(s.landed.index < want.length, `refresh ${s.landed.index} is in the run`);
        assert.equal(s.landed.hash, want[s.landed.index], `seek ${n}: refresh ${s.landed.index}`);
        seekMs.push(Math.round(s.ms));
      }
      t.diagnostic(`${stage}: replays of ${seekMs.join(', ')} ms`);
      assert.equal((await stats(page)).errors, '');
    } finally {
      await page.close();
    }
  });
}

// With sound the music's positions are a function of machine time too: a seek replays from the
// stage's begin as without sound, lands on the music's position there, and the run goes on
// through the native run's states: the music-timed end comes at the native run's refresh and
// microsecond with the same device.
for (const sound of ['sb16', 'gus']) {
  test(`plasma with ${sound}: seeks replay from its begin; it ends where the native run does`,
       async (t) => {
    const want = nativeTrace(['--stage', 'plasma', '--sound', sound])
      .filter((l) => / (stage|timer) /.test(l));
    const page = await begin(`?stage=plasma&sound=${sound}`, 'plasma');
    try {
      const begun = (await stats(page)).trace.find((e) => e[2] === 'stage plasma begin')[1];
      await until(page, () => window.sfStats.music.playing, 10000);
      const seekMs = [];
      for (const [n, key] of [[1, 'Period'], [2, 'Comma'], [3, 'Period']]) {
        await page.keyboard.press(key);
        await landed(page, n);
        const s = await page.evaluate(() => ({ from: window.sfStats.replayFromMs,
                                               ms: window.sfStats.seekMs }));
        assert.ok(Math.abs(s.from * 1000 - begun) < 1,
                  `seek ${n} replays from ${s.from} ms, not the stage's begin (${begun} us)`);
        seekMs.push(Math.round(s.ms));
      }
      t.diagnostic(`plasma with ${sound}: replays of ${seekMs.join(', ')} ms`);
      const s = await until(page, () => window.sfStats.exitCode !== null && window.sfStats,
                            40000);
      const got = s.trace.map(([index, us, event]) => `${index} ${us} ${event}`)
        .filter((l) => / (stage|timer) /.test(l));
      assert.equal(got.at(-1), want.at(-1));
      assert.equal(s.music.kind, 'worklet');
      assert.equal(s.errors, '');
    } finally {
      await page.close();
    }
  });
}

test('a key typed while a seek replays reaches the show once the seek has landed', async () => {
  // The window's rule: the show's keys wait for the landing; a seek asked meanwhile is dropped.
  const page = await begin('?stage=skull&sound=none#t=20', 'skull');
  try {
    await until(page, () => window.sfStats.seeking, 20000);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Period');
    await until(page, () => window.sfStats.exitCode !== null, 30000);
    const s = await stats(page);
    assert.equal(s.seeks, 1, 'the seek asked during the replay is dropped');
    const events = s.trace.map((e) => e[2]);
    assert.ok(events.indexOf('seek') >= 0 && events.indexOf('seek') < events.indexOf('exit 0'),
              events.join(', '));
    assert.ok(s.trace.find((e) => e[2] === 'exit 0')[0] >= s.landed.index,
              'the key came after the landing');
    assert.match(await page.$eval('#text', (e) => e.textContent), /Break!/);
  } finally {
    await page.close();
  }
});

test('a #stage= link and the stage buttons (tapped) land on the stages\' first refreshes, ' +
     'as the native run has them; the chapters note them', async () => {
  const native = nativeTrace(['--sound', 'none', '--until', '40']);
  const beginRefresh = (stage) => Number(native.find((l) => l.endsWith(`stage ${stage} begin`))
    .split(' ')[0]);
  const page = await begin('?sound=none#stage=title', 'intro', { touch: true });
  try {
    await landed(page);
    const row = await page.$eval('#player', (e) => [e.scrollWidth, e.clientWidth]);
    assert.ok(row[0] <= row[1], `the player's row fits a phone's width: ${row}`);
    let s = await stats(page);
    // A stage target lands at the refresh its begin event is noted at, or the one after.
    const title = beginRefresh('title');
    assert.ok(s.landed.index - title >= 0 && s.landed.index - title <= 1,
              `title begins at ${title}, the seek landed at ${s.landed.index}`);
    assert.ok(s.chapters[0] === 0 && s.chapters[1] > 0, JSON.stringify(s.chapters));
    await page.tap('#next');
    await landed(page, 2);
    s = await stats(page);
    const tunnel = beginRefresh('tunnel');
    assert.ok(s.landed.index - tunnel >= 0 && s.landed.index - tunnel <= 1,
              `tunnel begins at ${tunnel}, the seek landed at ${s.landed.index}`);
    assert.ok(s.chapters[2] > s.chapters[1]);
    // Page Up at a stage's start goes to the one before; the page takes the key.
    const taken = await page.evaluate(() => !window.dispatchEvent(new KeyboardEvent('keydown', {
      code: 'PageUp', key: 'PageUp', cancelable: true, bubbles: true })));
    assert.ok(taken, 'Page Up is the player\'s');
    await landed(page, 3);
    s = await stats(page);
    assert.ok(s.landed.index - title >= 0 && s.landed.index - title <= 1, 'back to the title');
    // A touch drag along the seek bar goes where it is let go.
    const box = await (await page.$('#seek')).boundingBox();
    const y = box.y + box.height / 2;
    await page.touchscreen.touchStart(box.x + box.width * 0.1, y);
    await page.touchscreen.touchMove(box.x + box.width * 0.2, y);
    await page.touchscreen.touchMove(box.x + box.width * 0.3, y);
    const barMs = await page.evaluate(() => window.sfBarMs());
    await page.touchscreen.touchEnd();
    await landed(page, 4);
    s = await stats(page);
    const into = (at(s.landed.index) - beginOf(s, 'intro')) * 1000;
    assert.ok(Math.abs(into - 0.3 * barMs) < 1000, `landed ${into} ms in, not ${0.3 * barMs}`);
    // The link button gives this moment's link.
    await page.tap('#link');
    await until(page, () => window.sfStats.link !== null, 5000);
    assert.match((await stats(page)).link, /\?sound=none#t=\d+\.\d$/);
  } finally {
    await page.close();
  }
});

test('with sound, the music goes on from the seek\'s position', async () => {
  const page = await begin('?stage=plasma&sound=sb16', 'plasma');
  try {
    await until(page, () => window.sfStats.music.reports > 0, 20000);
    const before = (await stats(page)).music.played;
    await page.keyboard.press('Period');
    await landed(page);
    const heard = await page.evaluate(() => window.sfStats.music.order * 256 +
                                            window.sfStats.music.row);
    // The player reports rows from the landing's on (an order on from where it was).
    await until(page, (h) => window.sfStats.music.played >= h &&
                             window.sfStats.music.played < h + 256, 10000, heard);
    assert.ok(heard > before, `heard ${heard} after ${before}`);
    assert.equal((await stats(page)).music.kind, 'worklet');
  } finally {
    await page.close();
  }
});

// ?until and ?max-frames end a real-time run where they end a virtual-time one; ?loop starts
// the show again after that much of the end scroller.
const exitOf = (trace) => trace.find((e) => e[2].startsWith('exit'));
const limits = [
  ['?until=4 ends a real-time run there', 'title', 'until=4',
   (trace) => Math.abs(exitOf(trace)[1] / 1e6 - 4) < 1 / kRefreshHz],
  ['?max-frames=300 ends a real-time run there', 'title', 'max-frames=300',
   (trace) => exitOf(trace)[0] === 299],
  ['a seek past ?until ends the run there', 'fire', 'until=5#t=9',
   (trace) => Math.abs(exitOf(trace)[1] / 1e6 - 5) < 1 / kRefreshHz],
  ['?loop=1 starts the show again a second into the end scroller', 'outtro', 'loop=1&until=7',
   (trace) => trace.filter((e) => e[2] === 'stage outtro begin').length === 2],
];

for (const [name, stage, limit, holds] of limits) {
  test(name, async () => {
    const page = await session.browser.newPage();
    try {
      await page.goto(`${session.origin}/?stage=${stage}&sound=none&${limit}`);
      await page.click('#start');
      await until(page, () => window.sfStats.exitCode !== null, 30000);
      const s = await stats(page);
      assert.equal(await page.evaluate(() => window.sfStats.exitCode), 0, s.errors);
      assert.ok(holds(s.trace), `${limit}: ${JSON.stringify(s.trace)}`);
    } finally {
      await page.close();
    }
  });
}

test('the GPU path draws the 2D path\'s picture, pixel for pixel', async () => {
  // The run ends at refresh 699, inside the seek's replay: both pages show that refresh.
  const shown = [];
  for (const gpu of ['on', 'off']) {
    const page = await begin(`?stage=fire&sound=none&gpu=${gpu}&max-frames=700#t=9`, 'fire');
    try {
      await until(page, () => window.sfStats.exitCode !== null, 30000);
      shown.push(await page.evaluate(() => ({ gpu: window.sfStats.gpu,
                                              landed: window.sfStats.landed,
                                              picture: window.sfPicture() })));
    } finally {
      await page.close();
    }
  }
  assert.deepEqual(shown.map((s) => s.gpu), [true, false]);
  for (const s of shown) assert.deepEqual([s.landed.index, s.landed.hash], [699, golden('fire')[699]]);
  assert.ok(new Set(shown[1].picture).size > 2, 'a picture to compare');
  const first = shown[0].picture.findIndex((v, i) => v !== shown[1].picture[i]);
  assert.equal(first, -1, `byte ${first} differs`);
});
