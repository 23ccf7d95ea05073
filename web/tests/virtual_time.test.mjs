// The virtual-time mode of the page (?headless): every stage alone, run at full speed in
// Chromium, hands out one hash per refresh; they must be the native golden runs' hashes, read
// from tests/golden at run time, refresh for refresh. Also reports the speed in times real time.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openBrowser, repo, until } from './browser.mjs';

const kRefreshHz = 25175000 / (800 * 449);
const golden = join(repo, 'tests', 'golden');
// The end scroller runs until a key: the golden run presses Escape at 30 s.
const keys = { outtro: 'esc@30' };

let session;
before(async () => { session = await openBrowser(); });
after(async () => { await session?.close(); });

async function runStage(stage, extra = '') {
  const page = await session.browser.newPage();
  try {
    const query = stage ? `?headless&stage=${stage}${keys[stage] ? `&keys=${keys[stage]}` : ''}${extra}`
                        : `?headless${extra}`;
    await page.goto(`${session.origin}/${query}`);
    await until(page, () => window.sfStats.exitCode !== null, 240000);
    return await page.evaluate(() => {
      const s = window.sfStats;
      return { hashes: s.hashes, code: s.exitCode, errors: s.errors, ms: s.endMs - s.startMs,
               trace: s.trace.map(([index, us, event]) => `${index} ${us} ${event}`) };
    });
  } finally {
    await page.close();
  }
}

const stages = readdirSync(golden).filter((f) => f.endsWith('.hashes')).map((f) => f.slice(0, -7));
const totals = { refreshes: 0, ms: 0 };

for (const stage of stages.sort()) {
  test(`${stage}: the page's frames are the golden run's`, async (t) => {
    const want = readFileSync(join(golden, `${stage}.hashes`), 'utf8').split('\n').filter(Boolean);
    const run = await runStage(stage);
    assert.equal(run.code, 0, run.errors);
    const first = run.hashes.findIndex((h, i) => h !== want[i]);
    assert.ok(first === -1 || first >= want.length,
              `${stage}: refresh ${first} differs from the golden run`);
    assert.equal(run.hashes.length, want.length, `${stage}: the run has another length`);
    const speed = run.hashes.length / kRefreshHz / (run.ms / 1000);
    totals.refreshes += run.hashes.length;
    totals.ms += run.ms;
    t.diagnostic(`${stage}: ${run.hashes.length} refreshes in ${run.ms.toFixed(0)} ms, ` +
                 `${speed.toFixed(1)}x real time`);
  });
}

test('?max-frames ends a virtual-time run after that many refreshes, as --max-frames does',
     async () => {
  const want = readFileSync(join(golden, 'fire.hashes'), 'utf8').split('\n').slice(0, 100);
  const run = await runStage('fire', '&max-frames=100');
  assert.equal(run.code, 0, run.errors);
  assert.deepEqual(run.hashes, want);
});

// The whole show, setup screen to end scroller (which a run with no other end leaves after
// 60 s, as the native one does): the same events at the same refreshes and times as the native
// program's trace.
test('the whole show in virtual time keeps the native run\'s trace, line for line', async () => {
  const native = join(process.env.STARFOLD_BUILD_DIR ?? join(repo, 'build'), 'starfold');
  const dir = mkdtempSync(join(tmpdir(), 'starfold-trace-'));
  let want;
  try {
    const r = spawnSync(native, ['--headless', '--trace', join(dir, 'show.trace')],
                        { cwd: join(repo, 'build-web'), encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    want = readFileSync(join(dir, 'show.trace'), 'utf8').split('\n').filter(Boolean);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const run = await runStage('');
  assert.equal(run.code, 0, run.errors);
  assert.match(run.errors, /stopped 60 s into the end scroller/);
  assert.deepEqual(run.trace, want);
  assert.equal(run.hashes.length, Number(want.at(-1).split(' ')[0]) + 1);
});

// The speed is reported, not judged: a loaded machine may be slower.
test('the virtual-time mode reports its speed over all stages', () => {
  const speed = totals.refreshes / kRefreshHz / (totals.ms / 1000);
  console.log(`virtual time in Chromium: ${totals.refreshes} refreshes, ` +
              `${(totals.refreshes / kRefreshHz).toFixed(1)} s of show in ` +
              `${(totals.ms / 1000).toFixed(2)} s: ${speed.toFixed(1)}x real time`);
  assert.ok(totals.refreshes > 0);
});
