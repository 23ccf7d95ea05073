// Where the browser gives the page no sound, the show plays on silently with the music's
// timing and says so once: on a plain-http address (no AudioWorklet there), and where the
// browser holds the sound back (the context stays suspended), until a later click lets it in.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { nativeTrace, openBrowser, until } from './browser.mjs';

let session;
before(async () => { session = await openBrowser([], new Map(), { throttled: true }); });
after(async () => { await session?.close(); });

const timed = (lines) => lines.map((l) => l.split(' ')).filter((f) => f[2] === 'stage' ||
                                                                       f[2] === 'timer')
  .map((f) => ({ refresh: Number(f[0]), event: f.slice(2).join(' ') }));

test('no AudioWorklet (plain http): one note, and the plasma keeps the native timing',
     async (t) => {
  const page = await session.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => { delete BaseAudioContext.prototype.audioWorklet; });
    await page.goto(`${session.origin}/?stage=plasma&sound=sb16`);
    await page.click('#start');
    const s = await until(page, () => window.sfStats.trace.some((e) => e[2] ===
                                                                     'stage plasma end') &&
                                      window.sfStats, 60000);
    assert.equal(s.errors, '', 'no error');
    assert.equal(s.notes.length, 1, s.notes.join('\n'));
    assert.match(s.notes[0], /plays silently/);
    assert.equal(s.music.kind, 'silent');
    const want = timed(nativeTrace(['--stage', 'plasma', '--sound', 'sb16']));
    const got = timed(s.trace.map(([index, us, event]) => `${index} ${us} ${event}`));
    assert.deepEqual(got.map((e) => e.event), want.map((e) => e.event));
    const off = got.map((e, i) => e.refresh - want[i].refresh);
    t.diagnostic(`refreshes off the native run: ${off.join(' ')}`);
    assert.ok(off.every((d) => Math.abs(d) <= 2), off.join(' '));
  } finally {
    await page.close();
  }
});

test('sound held back: the intro plays on silently, and a later click lets the sound in',
     async () => {
  const page = await session.browser.newPage();
  try {
    await page.evaluateOnNewDocument(() => {
      const Real = AudioContext;
      window.sfLetSoundIn = false;
      window.AudioContext = class extends Real {
        constructor(options) {
          super(options);
          if (!window.sfLetSoundIn) super.suspend();
        }
        resume() { return window.sfLetSoundIn ? super.resume() : new Promise(() => {}); }
      };
    });
    await page.goto(`${session.origin}/?sound=sb16`);
    await page.click('#start');
    await until(page, () => window.sfStats.music.kind === 'silent', 20000);
    assert.equal(await page.$eval('#note', (e) => !e.hidden && e.textContent),
                 'the browser holds the sound back: click or press a key to hear it');
    const heard = await page.evaluate(() => window.sfStats.music.played);
    await sleep(3000);
    const later = await page.evaluate(() => window.sfStats.music.played);
    assert.ok(later > heard, `the silent music advances: ${heard} to ${later}`);
    await page.evaluate(() => { window.sfLetSoundIn = true; });
    await page.click('#screen');
    await until(page, () => window.sfStats.music.kind === 'worklet', 5000);
    const s = await until(page, () => window.sfStats.music.reports > 5 && window.sfStats, 5000);
    assert.ok(s.music.played >= later, 'the sound goes on from where the silent music was');
    assert.equal(await page.$eval('#note', (e) => e.hidden), true, 'the note goes');
    assert.equal(s.exitCode, null);
    assert.equal(s.errors, '');
  } finally {
    await page.close();
  }
});
