// Measures how long the page's longest task is while "Open replay" opens a recording of the
// largest size the page takes (16 MB) in its viewer, in headless Chromium: the page's tasks are
// seen with a PerformanceObserver of long tasks (those over 50 ms; none seen: 0) and, for the
// figure below 50 ms, by a timer that runs every 5 ms and notes the longest gap between two of its
// runs. Two files: 470 000 polls whose screens match no game (opened, then refused at the first
// read, as web_replay's test does), and some three hours of play (player 1 walking back and forth
// in the first fight of tests/replays/matches.kzr, a key every 47 ms; its screens written by the
// native kazum_rerecord), opened from its start and then sought to its end with End (the first
// visit there: the viewer runs the whole recording, taking its keyframes on the way).
//
//   scripts/web.sh test   (or the page's build by hand), the native build in build/, then
//   node tools/measure_replay_open.mjs [BUILD_DIR] [NATIVE_BUILD_DIR]   (default build-web, build)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build-web'));
const native = path.resolve(process.argv[3] || path.join(root, 'build'));
process.env.KAZUM_WEB_DIR ??= path.join(build, 'web');
process.env.KAZUM_WEB_TABLES ??= path.join(build, 'tests', 'web_dump_tables.js');
const { Session } = await import('../tests/web/harness.mjs');
const { titleShown } = await import('../tests/web/game_flow.mjs');

const kMaxBytes = 16 << 20;
const sleep = (t) => new Promise((r) => setTimeout(r, t));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-measure-'));

function pollsFile(file) {
  const lines = Math.floor(kMaxBytes / 34) - 1;
  const parts = ['kazum-replay 1 kazum 2.0\n'];
  for (let n = 2; n <= lines; n++) parts.push(`k ${String(n * 10).padStart(10, '0')} p - 0123456789abcdef\n`);
  fs.writeFileSync(file, parts.join(''));
}

// matches.kzr up to its first arena chosen, then the walk, just within the page's limit.
function walkFile(file) {
  const lines = fs.readFileSync(path.join(root, 'tests', 'replays', 'matches.kzr'), 'utf8').split('\n');
  const arena = lines.findIndex((l) => / e c13 /.test(l));
  const parts = lines.slice(0, arena + 1).map((l) => l + '\n');
  let size = parts.reduce((n, l) => n + l.length, 0);
  const fight = Number(lines[arena].split(' ')[1]) + 100000;
  const line = (t, key) => `k ${t} p ${key} 0000000000000000\n`;
  parts.push(line(fight - 50, '-'));
  for (let i = 0; ; i++) {
    const at = fight + i * 47000;
    const two = line(at, i % 2 === 0 ? 'c120' : 'c122') + line(at + 60, '-');
    // The screens' digests are written as 16 digits, so the size stays as counted.
    if (size + two.length > kMaxBytes - 64) break;
    parts.push(two);
    size += two.length;
  }
  fs.writeFileSync(file, parts.join(''));
  const rerecord = spawnSync(path.join(native, 'tools', 'kazum_rerecord'), [file], { encoding: 'utf8' });
  if (rerecord.status !== 0) throw new Error(`kazum_rerecord: ${rerecord.stderr}`);
}

// Starts noting the page's long tasks and the longest gap of a 5 ms timer; returns the stopper.
async function watchTasks(s) {
  await s.page.evaluate(() => {
    window.kazumWatch = { long: [], gap: 0, last: performance.now() };
    window.kazumWatch.observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.kazumWatch.long.push(e.duration);
    });
    window.kazumWatch.observer.observe({ type: 'longtask' });
    window.kazumWatch.timer = setInterval(() => {
      const now = performance.now();
      window.kazumWatch.gap = Math.max(window.kazumWatch.gap, now - window.kazumWatch.last);
      window.kazumWatch.last = now;
    }, 5);
  });
  return async () => s.page.evaluate(() => {
    clearInterval(window.kazumWatch.timer);
    window.kazumWatch.observer.disconnect();
    return { longest: Math.max(0, ...window.kazumWatch.long), gap: window.kazumWatch.gap };
  });
}

async function openReplay(s, file) {
  const chooser = s.page.waitForEvent('filechooser');
  await s.page.getByRole('button', { name: 'Open replay' }).click();
  await (await chooser).setFiles(file);
}

const viewerAt = (s) => s.page.evaluate(() => Module._kazum_viewer_at());
const fmt = ({ longest, gap }) => `longest task ${longest ? `${longest.toFixed(0)} ms` : 'under 50 ms'}, longest gap of a 5 ms timer ${gap.toFixed(0)} ms`;

try {
  const polls = path.join(dir, 'polls.kzr');
  const walk = path.join(dir, 'walk.kzr');
  pollsFile(polls);
  walkFile(walk);
  const mb = (f) => `${(fs.statSync(f).size / (1 << 20)).toFixed(1)} MB`;

  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    let stop = await watchTasks(s);
    await openReplay(s, polls);
    await s.page.waitForFunction(() => /does not match/.test(document.getElementById('replay-status').textContent),
      null, { timeout: 120000 });
    await sleep(500);
    console.log(`polls.kzr (${mb(polls)}, refused at its first read): ${fmt(await stop())}`);

    stop = await watchTasks(s);
    const started = Date.now();
    await openReplay(s, walk);
    await s.page.getByRole('button', { name: 'Leave the replay' }).waitFor({ timeout: 120000 });
    await s.page.waitForFunction(() => Module._kazum_viewer_at() > 0, null, { timeout: 120000 });
    const opened = (Date.now() - started) / 1000;
    await sleep(1000);
    console.log(`walk.kzr (${mb(walk)}), read and opened in ${opened.toFixed(1)} s: ${fmt(await stop())}`);

    await s.key('Space');  // paused (the keys go to the viewer; a button clicked would keep them)
    stop = await watchTasks(s);
    // The last read's time (a seek lands on it, its clock within a millisecond before).
    const last = Number(fs.readFileSync(walk, 'utf8').trimEnd().split('\n').at(-1).split(' ')[1]);
    const asked = Date.now();
    await s.key('End');
    while ((await viewerAt(s)) < last - 1000) {
      if (Date.now() - asked > 300000) throw new Error('the seek to the end never landed');
      await sleep(20);
    }
    const took = (Date.now() - asked) / 1000;
    await sleep(500);
    console.log(`walk.kzr, End (the first visit to its end, ${(last / 3.6e9).toFixed(1)} h in): landed in ${took.toFixed(1)} s; ${fmt(await stop())}`);
    console.log(`the game's memory: ${(await s.page.evaluate(() => HEAPU8.length)) >> 20} MB`);
  } finally {
    await s.close();
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
