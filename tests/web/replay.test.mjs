// Recorded runs on the page: a match played in Chromium and saved with "Save replay" checks
// with the desktop's --replay FILE --check, and "Open replay" in a fresh page plays it to the same
// story; a recording cut short by a killed run plays to where it stops; a file that is no
// recording is refused with its reason.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Session } from './harness.mjs';
import { FIGHTER_ROW, FINISH, p2HealthBlocks as p2Blocks, pickColors, titleShown } from './game_flow.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
// The desktop program, for --check: the native build the test command makes first.
const desktop = process.env.KAZUM_DESKTOP_GAME || path.join(here, '..', '..', 'build', 'kazum');

const storyRows = (sc) => [1, 2, 3, 4, 5, 6, 7].map((r) => sc.text(r, 1, 80).trimEnd());

const sleep = (t) => new Promise((r) => setTimeout(r, t));

async function openReplay(s, file) {
  const chooser = s.page.waitForEvent('filechooser');
  await s.page.getByRole('button', { name: 'Open replay' }).click();
  await (await chooser).setFiles(file);
}

test('a run saved with "Save replay" checks on the desktop and plays again in a fresh page', { timeout: 240000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kazum-replay-'));
  const file = path.join(dir, 'page.kzr');
  let story;
  const s = await Session.open();
  try {
    await pickColors(s, 3, 1);
    await s.type('1');
    await s.key('Enter');
    await s.waitFor((sc) => sc.reads(4, 1, '  Player 1', 10) && p2Blocks(sc) === 10, { what: 'the fight' });
    await s.type('x'.repeat(15));
    await s.settled();
    for (let hit = 1; hit <= 9; hit++) {
      await s.key('c');
      await s.waitFor((sc) => p2Blocks(sc) === 10 - hit, { what: `hit ${hit}` });
    }
    await s.key('c');
    await s.waitFor((sc) => sc.reads(...FINISH), { what: 'FINISH HIM/HER!' });
    await s.key('a');
    await s.waitFor((sc) => sc.reads(FIGHTER_ROW, 17, ':.:', 40), { what: 'the finishing effect' });
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(1, 1, 'Player 1 Wins!', 40), { what: 'the winner' });
    await s.key('Space');
    const sc = await s.waitFor((x) => x.reads(7, 1, 'Press escape to end.', 2), { mode: 12, what: 'the story' });
    story = storyRows(sc);
    // The run stays on its story a while, so that its replay shows it long enough to be read.
    await new Promise((r) => setTimeout(r, 2000));
    await s.key('Escape');
    await s.page.waitForFunction(() => window.kazumStats.ended);

    const download = s.page.waitForEvent('download');
    await s.page.getByRole('button', { name: 'Save replay' }).click();
    const saved = await download;
    assert.match(saved.suggestedFilename(), /^kazum-\d{8}-\d{6}\.kzr$/);
    await saved.saveAs(file);
    const text = readFileSync(file, 'utf8');
    assert.match(text, /^kazum-replay 1 kazum \S+\n/);
    assert.match(text, /\nend \d+ 0\n$/, 'the saved run does not end with the game\'s end');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }

  if (existsSync(desktop)) {
    const r = spawnSync(desktop, ['--replay', file, '--check'], {
      encoding: 'utf8', env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' }, timeout: 60000,
    });
    assert.equal(r.status, 0, `the desktop's --check: ${r.stdout}${r.stderr}`);
    assert.match(r.stdout, /all as recorded/);
  } else {
    console.log(`# no desktop build at ${desktop}: --check not run`);
  }

  const again = await Session.open();
  try {
    await again.waitFor(titleShown, { what: 'the title' });
    await openReplay(again, file);
    // The story, or the replay's end (a divergence ends it early, and says why).
    const status = again.page.locator('#replay-status');
    const end = Date.now() + 120000;
    let sc;
    for (;;) {
      sc = await again.screen(12);
      if (sc.reads(7, 1, 'Press escape to end.', 2)) break;
      const ended = await again.page.evaluate(() => window.kazumStats.ended);
      assert.ok(!ended, `the replay ended before its story: ${await status.textContent()}`);
      assert.ok(Date.now() < end, `no story after 120 s: ${await status.textContent()}\n${sc.dump()}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(storyRows(sc), story);
    await again.page.waitForFunction(() => window.kazumStats.ended, null, { timeout: 30000 });
    assert.match(await again.page.locator('#replay-status').textContent(), /replay has ended/);
    assert.deepEqual(again.errors, []);
  } finally {
    await again.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('"Open replay" plays a recording cut in the melt, as a killed run leaves it, to where it stops', { timeout: 120000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kazum-replay-'));
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    // escape.kzr cut in the middle of a line of the melt's readings.
    const lines = readFileSync(path.join(here, '..', 'replays', 'escape.kzr'), 'utf8').split('\n');
    const melt = lines.findIndex((l, i) => l.startsWith('t ') && lines[i + 100]?.startsWith('t '));
    assert.ok(melt > 0, 'escape.kzr has no melt');
    const cut = path.join(dir, 'cut.kzr');
    writeFileSync(cut, lines.slice(0, melt + 100).join('\n') + '\n' + lines[melt + 100].slice(0, 9));
    const seconds = Number(lines[melt + 99].split(' ')[1]) / 1e6;
    const started = Date.now();
    await openReplay(s, cut);
    const status = s.page.locator('#replay-status');
    await s.page.waitForFunction(() => /replay has ended|cannot be played|does not match/.test(
      document.getElementById('replay-status').textContent), null, { timeout: 30000 + seconds * 2000 });
    const took = (Date.now() - started) / 1000;
    assert.match(await status.textContent(), /^The replay has ended\.$/);
    assert.ok(took >= seconds - 1, `the replay ended after ${took} s of ${seconds} s recorded`);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('"Open replay" refuses a file that is no recording and the game goes on', { timeout: 60000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kazum-replay-'));
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    const bad = path.join(dir, 'picture.png');
    writeFileSync(bad, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]));
    await openReplay(s, bad);
    const status = s.page.locator('#replay-status');
    await status.waitFor({ state: 'visible' });
    assert.match(await status.textContent(), /picture\.png cannot be played: line 1: not a kazum recording/);
    // The run in progress goes on: a key leaves the title for the first picker.
    await s.key('Space');
    await s.waitFor((sc) => sc.text(3, 15, 11) === 'KAZUM!--2.0', { what: 'the first picker' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    rmSync(dir, { recursive: true, force: true });
  }
});


test('"Open replay" refuses an empty file and one over the reader\'s limit at once, by their sizes', { timeout: 60000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kazum-replay-'));
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.evaluate(() => {
      window.kazumLongTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.kazumLongTasks.push(e.duration);
      }).observe({ type: 'longtask' });
    });
    const heapAtRest = await s.page.evaluate(() => HEAPU8.length);
    const empty = path.join(dir, 'empty.kzr');
    writeFileSync(empty, '');
    const big = path.join(dir, 'big.kzr');
    writeFileSync(big, '');
    truncateSync(big, 60 << 20);  // sparse: no 60 MB written
    const status = s.page.locator('#replay-status');
    for (const [file, words] of [[empty, 'empty.kzr cannot be played: the file is empty.'],
      [big, 'big.kzr cannot be played: it is 60 MB, larger than the 16 MB a recording may be.']]) {
      const from = Date.now();
      await openReplay(s, file);
      await s.page.waitForFunction((w) => document.getElementById('replay-status').textContent === w && !document
        .getElementById('replay-status').hidden, words, { timeout: 5000 });
      assert.ok(Date.now() - from < 3000, `${path.basename(file)} took ${Date.now() - from} ms to refuse`);
      assert.equal(await status.textContent(), words);
    }
    await sleep(300);
    assert.deepEqual(await s.page.evaluate(() => window.kazumLongTasks.filter((d) => d > 100)), []);
    assert.equal(await s.page.evaluate(() => HEAPU8.length), heapAtRest, 'the game\'s memory grew');
    // The run in progress goes on.
    await s.key('Space');
    await s.waitFor((sc) => sc.text(3, 15, 11) === 'KAZUM!--2.0', { what: 'the first picker' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

// A recording of `lines` polls, 34 bytes a line (its digests match no screen), with `bad`
// (line number to text) in place of some.
function pollsFile(file, lines, bad = {}) {
  const parts = ['kazum-replay 1 kazum 2.0\n'];
  for (let n = 2; n <= lines; n++) parts.push(bad[n] ?? `k ${String(n * 10).padStart(10, '0')} p - 0123456789abcdef\n`);
  writeFileSync(file, parts.join(''));
}

test('"Open replay" reads a 16 MB recording in pieces, never holding the page up 100 ms, and names a bad line deep in one', { timeout: 240000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'kazum-replay-'));
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.evaluate(() => {
      window.kazumLongTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.kazumLongTasks.push(e.duration);
      }).observe({ type: 'longtask' });
    });
    const heapAtRest = await s.page.evaluate(() => HEAPU8.length);
    const LINES = Math.floor((16 << 20) / 34) - 1;  // just within the limit
    const files = [
      ['big.kzr', {}, /^This replay does not match this game: /],
      ['late.kzr', { 400000: 'k 0000000005 p - 0123456789abcdef\n' },
        /^late\.kzr cannot be played: line 400000: its time is earlier than the line before$/],
      ['over.kzr', { 450001: 'end 0004500010 0\n' }, /^over\.kzr cannot be played: line 450002: an event after the run's end$/],
    ];
    for (const [name, bad, words] of files) {
      const file = path.join(dir, name);
      pollsFile(file, LINES, bad);
      await s.page.evaluate(() => {
        window.statuses = [];
        const status = document.getElementById('replay-status');
        new MutationObserver(() => window.statuses.push(status.textContent)).observe(status, { childList: true });
      });
      await openReplay(s, file);
      await s.page.waitForFunction((w) => new RegExp(w).test(document.getElementById('replay-status').textContent),
        words.source, { timeout: 120000 });
      // The page went on meanwhile, saying how far it had read.
      const statuses = await s.page.evaluate(() => window.statuses);
      assert.ok(statuses.some((t) => new RegExp(`^Reading ${name}: \\d+%$`).test(t)), `${name}: ${statuses.slice(0, 5)}`);
      rmSync(file);
    }
    const long = await s.page.evaluate(() => window.kazumLongTasks.filter((d) => d > 100));
    assert.deepEqual(long, [], 'tasks of the page over 100 ms');
    // A browser never gives the game's memory back; what the recordings took is used again.
    const heap = await s.page.evaluate(() => HEAPU8.length);
    console.log(`# the game's memory: ${heapAtRest >> 20} MB at rest, ${heap >> 20} MB after three 16 MB recordings`);
    assert.ok(heap - heapAtRest < 128 << 20, `the game's memory grew by ${(heap - heapAtRest) >> 20} MB`);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
