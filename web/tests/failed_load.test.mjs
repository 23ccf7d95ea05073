// A page whose data set is missing or damaged shows the one line the native program prints
// for the same file, and ends with its exit code.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { built, openBrowser, repo, until } from './browser.mjs';

const native = join(process.env.STARFOLD_BUILD_DIR ?? join(repo, 'build'), 'starfold');
const data = readFileSync(join(built, 'starfold.dat'));

// The native program's last stderr line and exit code, headless, with `contents` (or no
// file) as starfold.dat in its working directory.
function nativeRun(contents) {
  const dir = mkdtempSync(join(tmpdir(), 'starfold-native-'));
  try {
    if (contents) writeFileSync(join(dir, 'starfold.dat'), contents);
    else copyFileSync(native, join(dir, 'no-data-here'));  // a directory without the data set
    const r = spawnSync(native, ['--headless', '--data', 'starfold.dat', '--max-frames', '2000'],
                        { cwd: dir, encoding: 'utf8' });
    return { line: r.stderr.trim().split('\n').at(-1), code: r.status };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const cases = [
  ['no data set', null],
  ['a data set cut short', data.subarray(0, 300000)],
  ['a data set with its directory damaged', Buffer.concat([data.subarray(0, data.length - 40),
                                                           Buffer.alloc(40, 0xff)])],
];

for (const [name, contents] of cases) {
  test(`${name}: the page shows the native program's line`, async () => {
    const want = nativeRun(contents);
    assert.notEqual(want.code, 0, 'the native program runs on this data');
    const session = await openBrowser([], new Map([['/starfold.dat', contents]]));
    try {
      const page = await session.browser.newPage();
      await page.goto(`${session.origin}/?headless`);
      const end = await until(page, () => window.sfStats.exitCode !== null && window.sfStats,
                              60000);
      assert.equal(end.errors.trim(), want.line);
      assert.equal(end.exitCode, want.code);
      assert.equal(await page.$eval('#message', (e) => !e.hidden && e.textContent.trim()),
                   want.line);
    } finally {
      await session.close();
    }
  });
}
