// The page's controls: the keys it leaves to the browser (during the show and after it), the
// page's own keys and buttons, touch on the setup screen, and the picture's fit.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { openBrowser, until } from './browser.mjs';

let session;
before(async () => {
  session = await openBrowser(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => { await session?.close(); });

// Whether the page cancels a press of `code` with `mods` (ctrlKey, altKey, metaKey).
function cancels(page, code, mods = {}) {
  return page.evaluate((c, m) => {
    const event = (type) => new KeyboardEvent(type, { code: c, key: c, cancelable: true,
                                                      bubbles: true, ...m });
    const taken = !window.dispatchEvent(event('keydown'));
    window.dispatchEvent(event('keyup'));
    return taken;
  }, code, mods);
}

test('a still setup screen sleeps until a key, and the key\'s bar move plays out', async () => {
  const page = await session.browser.newPage();
  try {
    await page.goto(`${session.origin}/`);
    await page.click('#start');
    await until(page, () => window.sfStats.firstPictureMs !== null, 20000);
    await sleep(1500);
    const wakes = () => page.evaluate(() => window.sfStats.wakes);
    const before = await wakes();
    await sleep(2000);
    const idle = (await wakes()) - before;
    // A display frame's wake each would be 120.
    assert.ok(idle < 30, `${idle} wakes in 2 s of a still setup screen`);
    // The bar's move is twelve refreshes: drawn as it goes, not in one go at the key, for
    // every key, each typed after a still second (the page asleep).
    const moves = [];
    for (const key of ['ArrowDown', 'ArrowUp', 'ArrowDown', 'ArrowUp']) {
      const drawn = await page.evaluate(() => window.sfStats.framesDrawn);
      await page.keyboard.press(key);
      await sleep(600);
      moves.push((await page.evaluate(() => window.sfStats.framesDrawn)) - drawn);
      await sleep(1000);
    }
    assert.ok(moves.every((n) => n >= 4), `${moves.join(', ')} pictures drawn of the bar's moves`);
  } finally {
    await page.close();
  }
});

const browsersKeys = [
  ['F5'], ['KeyR', { ctrlKey: true }], ['KeyL', { ctrlKey: true }], ['KeyF', { ctrlKey: true }],
  ['Equal', { ctrlKey: true }], ['Minus', { ctrlKey: true }], ['Digit0', { ctrlKey: true }],
  ['ArrowLeft', { altKey: true }], ['KeyQ', { metaKey: true }], ['Tab'], ['F11'], ['F12'],
  ['F1'],
];

test('keys with Ctrl, Alt or Meta, Tab and the function keys stay the browser\'s; none are ' +
     'taken after the show, which offers "play again"', async () => {
  const page = await session.browser.newPage();
  try {
    await page.goto(`${session.origin}/`);
    await page.click('#start');
    await until(page, () => window.sfStats.firstPictureMs !== null, 20000);
    await sleep(500);
    await page.keyboard.press('Enter');  // the setup screen's first choice
    await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage intro begin'), 10000);
    for (const [code, mods] of browsersKeys)
      assert.equal(await cancels(page, code, mods), false, `${code} ${JSON.stringify(mods)}`);
    for (const code of ['ArrowDown', 'KeyH'])
      assert.equal(await cancels(page, code), true, `${code} belongs to the show or the page`);
    assert.equal(await page.$eval('#help', (e) => e.hidden), false, 'H shows the keys');
    await page.keyboard.press('KeyH');
    assert.equal(await page.$eval('#help', (e) => e.hidden), true);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Slash');
    await page.keyboard.up('Shift');
    assert.equal(await page.$eval('#help', (e) => e.hidden), false, '? shows the keys too');
    await page.keyboard.press('Slash');
    assert.equal(await page.$eval('#help', (e) => e.hidden), true);
    await page.keyboard.press('Escape');
    await until(page, () => window.sfStats.exitCode !== null, 10000);
    for (const code of ['ArrowDown', 'Space', 'Escape', 'Enter', 'KeyF'])
      assert.equal(await cancels(page, code), false, `${code} after the show`);
    assert.equal(await page.$eval('#again', (e) => e.hidden), false);
    await Promise.all([page.waitForNavigation(), page.click('#again')]);
    assert.equal(await page.$eval('#start', (e) => e.hidden), false, 'the page starts anew');
  } finally {
    await page.close();
  }
});

test('the buttons and keys of the player: pause, volume, mute', async () => {
  const page = await session.browser.newPage();
  try {
    await page.goto(`${session.origin}/?sound=sb16&volume=50`);
    await page.click('#start');
    await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage intro begin'), 20000);
    const volume = () => page.$eval('#volume', (e) => Number(e.value));
    assert.equal(await volume(), 50, '?volume');
    await page.keyboard.press('Minus');
    assert.equal(await volume(), 40);
    await page.keyboard.press('Equal');
    await page.keyboard.press('Equal');
    assert.equal(await volume(), 60);
    await page.keyboard.press('KeyM');
    assert.equal(await page.$eval('#mute', (e) => e.textContent), 'unmute');
    await page.click('#pause');
    const [clock, wakes] = await page.evaluate(() => [window.sfShowClock(),
                                                      window.sfStats.wakes]);
    await sleep(1000);
    const paused = await page.evaluate(() => [window.sfShowClock(), window.sfStats.wakes,
                                              window.sfStats.paused]);
    assert.deepEqual(paused, [clock, wakes, true], 'a paused show neither runs nor wakes');
    await page.click('#pause');
    await sleep(500);
    assert.ok(await page.evaluate(() => window.sfStats.wakes) > wakes, 'it goes on');
  } finally {
    await page.close();
  }
});

test('touch: the setup screen by taps (down to the Sound Blaster 16, OK), then Esc', async () => {
  const page = await session.browser.newPage();
  try {
    await page.setViewport({ width: 412, height: 760, hasTouch: true, isMobile: true });
    await page.goto(`${session.origin}/`);
    await page.tap('#start');
    await until(page, () => window.sfStats.firstPictureMs !== null, 20000);
    await sleep(800);
    for (let i = 0; i < 4; ++i) {
      await page.tap('#key-down');
      await sleep(300);  // taps while the bar moves are dropped, as keys are
    }
    await page.tap('#key-enter');
    await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage intro begin'), 10000);
    const music = await page.evaluate(() => window.sfStats.music);
    assert.deepEqual([music.rate, music.channels], [44100, 2], 'the Sound Blaster 16');
    const bar = await page.$eval('#bar', (e) => [e.scrollWidth, e.clientWidth]);
    assert.ok(bar[0] <= bar[1], `the bar fits its width: ${bar}`);
    await page.tap('#key-escape');
    const end = await until(page, () => window.sfStats.exitCode !== null && window.sfStats, 10000);
    assert.match(end.text, /Break!/);
  } finally {
    await page.close();
  }
});

test('?scale larger than the window fits it; ?sharp in whole factors filtered down; no 404',
     async () => {
  const page = await session.browser.newPage();
  try {
    const failed = [];
    page.on('response', (r) => { if (r.status() >= 400) failed.push(r.url()); });
    // Below the picture: the player's row and the bar, 60 px.
    await page.setViewport({ width: 640, height: 540 });
    await page.goto(`${session.origin}/?scale=4&sharp=on`);
    await page.click('#start');
    await until(page, () => window.sfStats.firstPictureMs !== null, 20000);
    const c = await page.$eval('#screen', (e) => [e.clientWidth, e.clientHeight, e.width,
                                                  e.height]);
    assert.deepEqual(c.slice(0, 2), [640, 480], 'the picture fits the window');
    assert.ok(c[2] % 320 === 0 && c[3] % 200 === 0 && c[2] >= c[0] && c[3] >= c[1],
              `a whole-factor picture at least as large as shown: ${c}`);
    const sum = await page.evaluate(() => window.sfPicture().reduce((a, b) => a + b, 0));
    assert.ok(sum > 320 * 200 * 255, 'the picture is there');
    assert.deepEqual(failed, []);
  } finally {
    await page.close();
  }
});

test('while the show plays the controls go out of sight after a while, untouched; a mouse ' +
     'move, a tap, a pause and focus bring them back, and a click on the bar seeks', async () => {
  const page = await session.browser.newPage();
  try {
    await page.setViewport({ width: 1024, height: 800, hasTouch: true });
    await page.goto(`${session.origin}/?sound=none`);
    await page.click('#start');
    await until(page, () => window.sfStats.trace.some((e) => e[2] === 'stage intro begin'), 20000);
    // Shown: both rows seen and pressable; hidden: neither.
    const shown = () => page.evaluate(() => ['player', 'bar'].map((id) => {
      const style = getComputedStyle(document.getElementById(id));
      return style.opacity === '1' && style.pointerEvents !== 'none';
    }).join());
    const hiddenAgain = () => until(page, () => ['player', 'bar'].every((id) => {
      const style = getComputedStyle(document.getElementById(id));
      return style.opacity === '0' && style.pointerEvents === 'none';
    }), 8000);
    assert.equal(await shown(), 'true,true', 'shown as the show begins');
    await hiddenAgain();
    // Out of sight nothing in them is written, though the show's time moves on.
    const written = await page.evaluate(() => new Promise((resolve) => {
      let n = 0;
      const o = new MutationObserver((list) => { n += list.length; });
      for (const id of ['player', 'bar'])
        o.observe(document.getElementById(id), { subtree: true, childList: true, attributes: true,
                                                 characterData: true });
      setTimeout(() => { o.disconnect(); resolve(n); }, 1500);
    }));
    assert.equal(written, 0, 'changes written to hidden controls');
    const stale = await page.$eval('#seek-time', (e) => e.textContent);
    await page.mouse.move(300, 200);
    assert.equal(await shown(), 'true,true', 'a mouse move shows them');
    assert.notEqual(await page.$eval('#seek-time', (e) => e.textContent), stale,
                    'the time is brought up to date');
    await hiddenAgain();
    // A tap shows them; the first tap over a hidden button only shows it.
    await page.tap('#pause');
    assert.equal(await shown(), 'true,true', 'a tap shows them');
    assert.equal(await page.evaluate(() => window.sfStats.paused), false);
    await hiddenAgain();
    // Paused they stay.
    await page.keyboard.press('Space');
    assert.equal(await shown(), 'true,true', 'a page key shows them');
    await sleep(4000);
    assert.equal(await shown(), 'true,true', 'paused, they stay');
    await page.keyboard.press('Space');
    await hiddenAgain();
    // The bar takes a click where it is, hidden or not: the mouse's way there shows it.
    const box = await (await page.$('#seek')).boundingBox();
    await page.mouse.click(box.x + box.width * 0.5, box.y + box.height / 2);
    await until(page, () => window.sfStats.seeks === 1, 30000);
    await page.mouse.move(300, 200);  // off the bar, which keeps them while the mouse is on it
    await hiddenAgain();
    // Keyboard users reach them with Tab, and they stay while focus is in them.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('#player, #bar') !==
                                              null), true, 'Tab goes into the controls');
    assert.equal(await shown(), 'true,true', 'focus shows them');
    await sleep(4000);
    assert.equal(await shown(), 'true,true', 'focused, they stay');
    assert.equal(await page.evaluate(() => window.sfStats.errors), '');
  } finally {
    await page.close();
  }
});
