// Measures the web build in headless Chromium and prints its figures: the download's size, the
// first frame of the title after loading from 127.0.0.1, key-to-frame and touch-to-frame latency
// in the page (touches on a phone's on-screen buttons), the CPU of the browser while the game
// waits for a key (before any key, at the title with two gamepads plugged in, and in the fight
// after keys and a beep; at the title and in the fight beside a blank page that listens for
// pads), and the length of the
// melt with the browser's CPU during it, at 1280x960, 3840x2160 and 2560x1440 with a device pixel
// ratio of 2.
// Touches both by the browser's own emulated finger and by the tests' real touch events, with a
// blank page's figures beside them for the latter (see the touch section below).
//
//   scripts/web.sh test        (builds the page and installs playwright-core), then
//   node tools/measure_web.mjs [BUILD_DIR]     (default build-web)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { median, quantile, refreshMs, sleep, sorted, useWebBuild } from './measure_common.mjs';

useWebBuild(process.argv[2]);
const { Session } = await import('../tests/web/harness.mjs');
const flow = await import('../tests/web/game_flow.mjs');

const gz = (file) => zlib.gzipSync(fs.readFileSync(path.join(process.env.KAZUM_WEB_DIR, file)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const ms = (x) => `${x.toFixed(1)} ms`;

// The CPU time (user + system, seconds) of all the descendants of a process, from /proc.
function treeCpuSeconds(pid) {
  const tick = 100;  // USER_HZ on Linux
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / tick);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let total = -(times.get(pid) || 0);
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    total += times.get(p) || 0;
    stack.push(...(children.get(p) || []));
  }
  return total;
}

// The process ids of all the descendants of a process, from /proc.
function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const stack = [...(children.get(pid) || [])];
  while (stack.length) {
    const p = stack.pop();
    out.push(p);
    stack.push(...(children.get(p) || []));
  }
  return out;
}

// User + system seconds of a /proc stat file's process or thread.
function statCpuSeconds(file) {
  const stat = fs.readFileSync(file, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // USER_HZ on Linux
}

// The CPU time (user + system, seconds) of the renderer processes (the pages) among the
// descendants of a process.
function rendererCpuSeconds(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      if (fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('--type=renderer')) {
        total += statCpuSeconds(`/proc/${p}/stat`);
      }
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// The CPU time (seconds) of the threads named `name` among the descendants of a process.
function threadCpuSeconds(pid, name) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      for (const task of fs.readdirSync(`/proc/${p}/task`)) {
        if (fs.readFileSync(`/proc/${p}/task/${task}/comm`, 'utf8').trim() !== name) continue;
        total += statCpuSeconds(`/proc/${p}/task/${task}/stat`);
      }
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Runs in the page before its scripts: two pads the page reads through navigator.getGamepads, as
// Chromium keeps them (the same objects from read to read, a time stamp that moves only when an
// input changes), untouched, and told of by gamepadconnected at the page's load.
function twoStandInPads() {
  const pad = (index) => ({
    index, id: `stand-in pad ${index}`, connected: true, mapping: 'standard', timestamp: 1000 + index,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0],
  });
  const pads = [pad(0), pad(1), null, null];
  Object.defineProperty(Navigator.prototype, 'getGamepads', { configurable: true, value: () => pads.slice() });
  // The browser tells of each (the page reads none before).
  addEventListener('load', () => pads.forEach((p) => {
    if (!p) return;
    const e = new Event('gamepadconnected');
    Object.defineProperty(e, 'gamepad', { value: p });
    dispatchEvent(e);
  }));
}

const sizes = { wasm: gz('kazum.wasm'), js: gz('kazum.js'), html: gz('index.html') };
const everything = fs.readdirSync(process.env.KAZUM_WEB_DIR).reduce((sum, f) => sum + gz(f), 0);
console.log(`download, gzip -9: kazum.wasm ${kb(sizes.wasm)} + kazum.js ${kb(sizes.js)} = ${kb(sizes.wasm + sizes.js)}` +
  ` (index.html ${kb(sizes.html)}); the whole web app with its manifest, icons and worker ${kb(everything)};` +
  ' target below 150 KB');

// First frame: five fresh loads, from the navigation's start to the title's first frame drawn.
const firsts = [];
for (let i = 0; i < 5; i++) {
  const s = await Session.open();
  try {
    await s.page.waitForFunction(() => window.kazumStats.firstFrameAt !== null);
    firsts.push((await s.stats()).firstFrameAt);
  } finally {
    await s.close();
  }
}
console.log(`first frame of the title after loading: median ${ms(median(firsts))}, max ${ms(Math.max(...firsts))}` +
  ` over ${firsts.length} loads; target within 1000 ms`);

const s = await Session.open();
try {
  // The display refresh, from requestAnimationFrame.
  const refresh = await refreshMs(s.page);

  // Idle: the title's last screen waits for a key; the browser's processes over 5 s.
  await s.waitFor(flow.titleShown, { what: 'the title' });
  await sleep(1000);
  const pid = process.pid;  // the browser's processes are this one's descendants
  const cpu0 = treeCpuSeconds(pid);
  const t0 = process.hrtime.bigint();
  await sleep(5000);
  const cpu1 = treeCpuSeconds(pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  console.log(`CPU of the browser (all its processes) while the game waits for a key, over ${wall.toFixed(1)} s: ` +
    `${(100 * (cpu1 - cpu0) / wall).toFixed(2)}% of a core; target below 1%`);

  // Latency: 30 Right arrows at the first picker, each waited for; in the page, from the
  // keydown's time stamp to the frame that shows its redraw.
  await s.key('Space');
  await s.waitFor((sc) => sc.reads(...flow.PICKER_HEADING), { what: 'the first picker' });
  await s.page.evaluate(() => { window.kazumStats.latencies.length = 0; });
  // Each key at a random moment of the display's refresh, as a player's would come.
  for (let i = 1; i <= 30; i++) {
    await sleep(Math.random() * refresh);
    await s.key('ArrowRight');
    await s.page.waitForFunction((n) => window.kazumStats.latencies.length >= n, i);
    await sleep(30);
  }
  const lat = (await s.stats()).latencies.slice(0, 30);
  console.log(`key to the frame showing it (in the page, ${lat.length} keys): median ${ms(median(lat))}, ` +
    `p95 ${ms(quantile(lat, 0.95))}, max ${ms(Math.max(...lat))}; display refresh ${ms(refresh)}`);
} finally {
  await s.close();
}

// Idle at the title with two pads plugged in (stand-ins: no pad reaches this machine), over 10 s.
// Chromium's own "Gamepad polling" thread, in the browser's process, reads the devices whenever a
// page uses the Gamepad API, pads or none: its share is printed apart.
{
  const g = await Session.open({ init: twoStandInPads });
  try {
    await g.waitFor(flow.titleShown, { what: 'the title' });
    await sleep(4000);  // the start's reads a refresh apart are over
    const reads0 = (await g.stats()).padPolls;
    const cpu0 = treeCpuSeconds(process.pid);
    const polling0 = threadCpuSeconds(process.pid, 'Gamepad polling');
    const page0 = rendererCpuSeconds(process.pid);
    const t0 = process.hrtime.bigint();
    await sleep(10000);
    const cpu1 = treeCpuSeconds(process.pid);
    const polling1 = threadCpuSeconds(process.pid, 'Gamepad polling');
    const page1 = rendererCpuSeconds(process.pid);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    const st = await g.stats();
    const pct = (x) => `${((100 * x) / wall).toFixed(2)}%`;
    console.log(`CPU of the browser (all its processes) at the title with two pads plugged in, over ${wall.toFixed(1)} s: ` +
      `${pct(cpu1 - cpu0)} of a core, of which Chromium's own gamepad polling thread ${pct(polling1 - polling0)} and the ` +
      `rest ${pct(cpu1 - cpu0 - (polling1 - polling0))}; the page's own process ${pct(page1 - page0)} (it read the ${st.pads} pads ` +
      `${((st.padPolls - reads0) / wall).toFixed(1)} times a second); target below 1%`);
  } finally {
    await g.close();
  }
}

// The same by touch on a phone held sideways (844x390, pixel ratio 3): 30 taps of the picker's
// "Right" button, each at a random moment of the refresh as above, from the pointerdown's time
// stamp to the frame presented after it; of it, the time stamp to the page's handler is the
// browser's delivery. The touches come two ways. The browser's own touch input (its emulation
// of a finger, Emulation.setEmitTouchEventsForMouse: the touch and pointer events of one finger)
// reaches the page as it comes, as a key does. The tests' real touch events
// (Input.dispatchTouchEvent, several fingers at once) Chromium dispatches on a tick of its frame
// clock, which they start themselves: the frame the page asks for in its handler is the clock's
// next tick, up to a refresh later, whatever the page does. The same touches on a blank page (a
// button whose pointerdown asks for a frame and draws in it, its touches making no gesture, so
// that nothing else is drawn) show that part for what it is: Chromium's.
const BLANK = `<!doctype html><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html, body { margin: 0; height: 100%; background: #000; touch-action: none; }
button { position: fixed; left: 20px; top: 100px; width: 80px; height: 80px; }</style>
<canvas id="c" width="320" height="200" style="position: fixed; left: 200px; top: 0"></canvas>
<button type="button" aria-label="Right">Right</button>
<script>
  const stats = window.kazumStats = { touchLatencies: [], touchDelivery: [] };
  const ctx = document.getElementById('c').getContext('2d', { alpha: false });
  let n = 0;
  const b = document.querySelector('button');
  b.addEventListener('touchstart', (e) => e.preventDefault(), { passive: false });
  b.addEventListener('pointerdown', (e) => {
    const t = e.timeStamp;
    stats.touchDelivery.push(performance.now() - t);
    requestAnimationFrame(() => {
      ctx.fillStyle = ++n % 2 ? '#f00' : '#0f0';
      ctx.fillRect(0, 0, 320, 200);
      stats.touchLatencies.push(performance.now() - t);
    });
  });
</script>`;

async function measureTouches({ emulated, blank = false, rest }) {
  const { Fingers } = await import('../tests/web/fingers.mjs');
  const route = blank ? (page) => page.route('**/blank.html', (r) => r.fulfill({ contentType: 'text/html', body: BLANK })) : null;
  const t = await Session.open({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, mobile: true,
    url: blank ? 'blank.html' : '', route });
  try {
    const fingers = await Fingers.on(t);
    const refresh = await t.page.evaluate(() => new Promise((resolve) => {
      const times = [];
      const step = (now) => {
        times.push(now);
        if (times.length < 61) requestAnimationFrame(step);
        else resolve((times[60] - times[0]) / 60);
      };
      requestAnimationFrame(step);
    }));
    if (!blank) {
      await t.waitFor(flow.titleShown, { what: 'the title' });
      await fingers.tap('Continue');
      await t.waitFor((sc) => sc.reads(...flow.PICKER_HEADING), { what: 'the first picker' });
    }
    // The emulated finger is the mouse's input made touches (the mouse's own events then do not
    // come; the command is not answered while the emulated touch lasts, so it is not awaited).
    const mouse = (type, at) => fingers.cdp.send('Input.dispatchMouseEvent',
      { type, x: at.x, y: at.y, button: 'left', clickCount: 1 }).catch(() => {});
    if (emulated) await fingers.cdp.send('Emulation.setEmitTouchEventsForMouse', { enabled: true, configuration: 'mobile' });
    const at = await fingers.centre('Right');
    await t.page.evaluate(() => {
      window.kazumStats.touchLatencies.length = 0;
      window.kazumStats.touchDelivery.length = 0;
      window.kazumPointerTypes = [];  // each press must be a touch's, not a mouse's
      document.addEventListener('pointerdown', (e) => window.kazumPointerTypes.push(e.pointerType), true);
    });
    for (let i = 1; i <= 30; i++) {
      await sleep(Math.random() * refresh);
      if (emulated) {
        mouse('mousePressed', at);
        await sleep(40);
        mouse('mouseReleased', at);
      } else {
        await fingers.tap('Right');
      }
      await t.page.waitForFunction((n) => window.kazumStats.touchLatencies.length >= n, i);
      await sleep(rest);
    }
    const types = await t.page.evaluate(() => window.kazumPointerTypes);
    if (types.length !== 30 || types.some((x) => x !== 'touch')) throw new Error(`presses not all a touch's: ${types}`);
    const st = await t.stats();
    const lat = st.touchLatencies.slice(0, 30);
    const delivery = st.touchDelivery.slice(0, 30);
    const pagePart = lat.map((x, i) => x - delivery[i]);
    const how = emulated ? "the browser's own touch input (an emulated finger)" : 'real touch events (Input.dispatchTouchEvent)';
    console.log(`touch to the frame showing it, ${blank ? 'on a blank page (a button asking for a frame)' : 'the game on a phone 844x390'}, ` +
      `${how}, ${lat.length} taps ${rest} ms after each release: median ${ms(median(lat))}, p95 ${ms(quantile(lat, 0.95))}, max ${ms(Math.max(...lat))}; ` +
      `of it the browser's delivery of the touch to the page median ${ms(median(delivery))}, p95 ${ms(quantile(delivery, 0.95))}, ` +
      `and the page's handler to the frame median ${ms(median(pagePart))}, p95 ${ms(quantile(pagePart, 0.95))}; ` +
      `display refresh ${ms(refresh)}; target p95 within one refresh`);
  } finally {
    await t.close();
  }
}
// Each way twice: the next tap 30 ms after a release, as the keys above come, and 100 ms after
// it, a quick player's pace (some six taps a second). A button's release draws a frame (it
// stops looking held), and for some 50 ms after a frame Chromium's frame clock goes on ticking:
// a frame asked for meanwhile waits for its next tick, where one asked for at rest is drawn
// at once.
for (const rest of [30, 100]) {
  await measureTouches({ emulated: true, rest });
  await measureTouches({ emulated: false, rest });
  await measureTouches({ emulated: false, blank: true, rest });
}

// Idle after play has begun: keys at the pickers, a beep at the arena menu (the line editor
// refuses Up), a few steps in the fight, then the browser's processes over 10 s of waiting.
{
  const f = await Session.open();
  try {
    await flow.pickColors(f, 3, 1);
    await f.key('ArrowUp');
    await f.page.waitForFunction(() => window.kazumStats.tones === 1);
    await f.type('1');
    await f.key('Enter');
    await f.waitFor((sc) => flow.fighterAt(sc, 2, 3) && flow.fighterAt(sc, 20, 1), { what: 'the fight' });
    await f.type('xxzz');
    await f.waitFor((sc) => flow.fighterAt(sc, 2, 3), { what: 'player 1 back' });
    await sleep(1500);
    const audio = (await f.stats()).audio;
    const cpu0 = treeCpuSeconds(process.pid);
    const t0 = process.hrtime.bigint();
    await sleep(10000);
    const cpu1 = treeCpuSeconds(process.pid);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    console.log(`CPU of the browser waiting in the fight after keys and a beep, over ${wall.toFixed(1)} s: ` +
      `${(100 * (cpu1 - cpu0) / wall).toFixed(2)}% of a core (audio ${audio}); target below 1%`);
  } finally {
    await f.close();
  }
}

// Idle beside a blank page that listens for pads, in the same run, 10 s each, all the browser's
// processes: listening alone starts Chromium's own gamepad polling thread, whatever the page
// does. The game's page (no pad plugged in: it reads none) at the title and in the fight.
{
  const LISTENER = '<!doctype html><script>addEventListener("gamepadconnected", () => {});</script>';
  const idle = async (s) => {
    const cpu0 = treeCpuSeconds(process.pid);
    const t0 = process.hrtime.bigint();
    await sleep(10000);
    return (100 * (treeCpuSeconds(process.pid) - cpu0)) / (Number(process.hrtime.bigint() - t0) / 1e9);
  };
  const b = await Session.open({ url: 'listener.html',
    route: (page) => page.route('**/listener.html', (r) => r.fulfill({ contentType: 'text/html', body: LISTENER })) });
  let blank;
  try {
    await sleep(2000);
    blank = await idle(b);
  } finally {
    await b.close();
  }
  const g = await Session.open();
  try {
    await g.waitFor(flow.titleShown, { what: 'the title' });
    await sleep(2000);
    const title = await idle(g);
    await flow.pickColors(g, 3, 1);
    await g.type('1');
    await g.key('Enter');
    await g.waitFor((sc) => flow.fighterAt(sc, 2, 3) && flow.fighterAt(sc, 20, 1), { what: 'the fight' });
    await sleep(2000);
    const fight = await idle(g);
    const reads = (await g.stats()).padPolls;
    const beside = (x) => `${x.toFixed(2)}% (${x >= blank ? '+' : ''}${(x - blank).toFixed(2)} points)`;
    console.log(`idle, the browser's processes over 10 s: a blank page listening for pads ${blank.toFixed(2)}% of a ` +
      `core; the game at the title ${beside(title)}, in the fight ${beside(fight)}, the pads read ${reads} times; ` +
      'target within 0.3 points');
  } finally {
    await g.close();
  }
}

// The melt: matches until the finish chosen is the melt (two chances in three), timed from the
// key that starts it to the last frame before the game waits again, with the browser's CPU over
// that time (sampled from /proc every 50 ms; the page is not touched while the melt runs).
async function measureMelt({ viewport, deviceScaleFactor = 1 }) {
  const where = `${viewport.width}x${viewport.height}${deviceScaleFactor !== 1 ? ` dpr ${deviceScaleFactor}` : ''}`;
  for (let attempt = 1; attempt <= 6; attempt++) {
    const m = await Session.open({ viewport, deviceScaleFactor });
    try {
      await flow.pickColors(m, 3, 1);
      await m.type('1');
      await m.key('Enter');
      await m.waitFor((sc) => flow.fighterAt(sc, 2, 3) && flow.fighterAt(sc, 20, 1), { what: 'the fight' });
      await m.type('x'.repeat(15));
      await m.waitFor((sc) => flow.fighterAt(sc, 17, 3), { what: 'player 1 in reach' });
      for (let hit = 1; hit <= 10; hit++) {
        await m.key('c');
        if (hit < 10) await m.waitFor((sc) => flow.p2HealthBlocks(sc) === 10 - hit, { what: `hit ${hit}` });
      }
      await m.waitFor((sc) => sc.reads(8, 10, 'FINISH HIM/HER!', 40), { what: 'FINISH HIM/HER!' });
      await sleep(500);
      const before = await m.stats();
      await m.page.evaluate(() => {
        window.kazumMeltKey = null;
        document.getElementById('screen').addEventListener('keydown',
          (e) => { window.kazumMeltKey = performance.timeOrigin + e.timeStamp; }, { once: true });
      });
      const samples = [];
      const sampler = setInterval(() => samples.push([Date.now(), treeCpuSeconds(process.pid)]), 50);
      samples.push([Date.now(), treeCpuSeconds(process.pid)]);
      await m.key('a');
      await sleep(4500);
      clearInterval(sampler);
      const sc = await m.waitFor((x) => x.reads(flow.FIGHTER_ROW, 17, ':.:', 40), { what: 'the end of the effect', timeout: 30000 });
      if (sc.reads(flow.FIGHTER_ROW + 1, 17, '.:.', 40)) {
        console.log(`(${where}, attempt ${attempt}: the dots, not the melt)`);
        continue;
      }
      const after = await m.stats();
      const key = await m.page.evaluate(() => window.kazumMeltKey);
      const last = (await m.page.evaluate(() => performance.timeOrigin)) + after.lastFrameAt;
      const at = (t) => samples.reduce((best, x) => (Math.abs(x[0] - t) < Math.abs(best[0] - t) ? x : best));
      const [ta, ca] = at(key);
      const [tb, cb] = at(last);
      const size = await m.page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
      return { where, seconds: (last - key) / 1000, frames: after.frames - before.frames, cpu: (100 * (cb - ca) * 1000) / (tb - ta), size };
    } finally {
      await m.close();
    }
  }
  return null;
}

for (const size of [{ viewport: { width: 1280, height: 960 } }, { viewport: { width: 3840, height: 2160 } },
  { viewport: { width: 2560, height: 1440 }, deviceScaleFactor: 2 }]) {
  const r = await measureMelt(size);
  if (!r) {
    console.log('the melt: not chosen in 6 matches');
    continue;
  }
  console.log(`the melt at ${r.where} (canvas ${r.size[0]}x${r.size[1]}): ${r.seconds.toFixed(2)} s from its key to its last ` +
    `frame, ${r.frames} frames shown, the browser's CPU ${r.cpu.toFixed(1)}% of a core meanwhile; targets 2-3 s, below 25%`);
}
