// Measures the page's online guest with the network's delay (not a test: it reports, it does not
// judge). Two pages in one headless Chromium, in a network namespace of the script's own
// (tests/web/online_pair.mjs), each page's data channels holding every message D ms before it
// leaves (this kernel has no netem). In the fight the guest's page walks its own player, Left and
// Right by turns a quarter of a second apart, each key at a random moment of the display's
// refresh, and the script times each from the keydown's time stamp to the next frame the guest's
// page presents (the one its key changed: nothing else moves meanwhile). Twice over: the guest
// predicting its keys, as it plays, and as a plain replica (?predict=0), which shows a key only
// once the host's events bring it back. Target for the predicting guest: within one refresh
// (median; p95 within two). Also the browser's CPU (both pages and all the browser's processes)
// while both wait in the fight, and at the second picker, over 5 s each.
//
//   scripts/web.sh test        (builds the page and installs playwright-core), then, as root:
//   node tools/measure_web_online.mjs [BUILD_DIR] [--delay MS] [--keys N]   (build-web, 50, 40)
import fs from 'node:fs';
import { option, quantile, refreshMs, sleep, sorted, useWebBuild } from './measure_common.mjs';

const args = process.argv.slice(2);
const DELAY_MS = option(args, '--delay', 50, { orZero: true });
const KEYS = option(args, '--keys', 40, { orZero: true });
useWebBuild(args[0]);
const pair = await import('../tests/web/online_pair.mjs');

if (!pair.INSIDE) {
  const why = pair.namespaceSkipWhy();
  if (why) {
    console.error(`tools/measure_web_online.mjs: ${why}`);
    process.exit(2);
  }
  process.exit(pair.runInNamespace(`kazum-measure-${process.pid}`, import.meta.url, [], 1800000) ?? 1);
}

// ---------------------------------------------------------------- inside the namespace

const flow = await import('../tests/web/game_flow.mjs');
const ms = (x) => `${x.toFixed(2)} ms`;

// The CPU time (user + system, seconds) of the descendants of this process (the browser's
// processes), from /proc: all of them, and each renderer (a page) apart.
function browserCpuSeconds() {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);  // USER_HZ
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const renderers = new Map();
  const stack = [...(children.get(process.pid) || [])];
  while (stack.length) {
    const p = stack.pop();
    total += times.get(p) || 0;
    try {
      if (fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('--type=renderer')) renderers.set(p, times.get(p) || 0);
    } catch {
      // gone meanwhile
    }
    stack.push(...(children.get(p) || []));
  }
  return { total, renderers };
}

// Shares of a core over `seconds`: the browser's, and its pages' (the busiest first).
async function idleCpu(seconds) {
  const c0 = browserCpuSeconds();
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const c1 = browserCpuSeconds();
  const pct = (x) => (100 * x) / (Number(process.hrtime.bigint() - t0) / 1e9);
  const pages = [...c1.renderers].map(([p, t]) => pct(t - (c0.renderers.get(p) || 0))).filter((x) => x > 0)
    .sort((x, y) => y - x);
  return `${pct(c1.total - c0.total).toFixed(2)}% (its pages ${pages.map((x) => `${x.toFixed(2)}%`).join(', ')})`;
}

// Each page: the network's delay (openPair's pages keep the tests' figures, window.kazumStats:
// its key-to-frame latencies among them).
function init({ delay }) {
  const send = RTCDataChannel.prototype.send;
  RTCDataChannel.prototype.send = function (data) {
    setTimeout(() => { if (this.readyState === 'open') send.call(this, data); }, delay);
  };
}

async function measure(predicting) {
  const p = await pair.openPair({ init: { script: init, arg: { delay: DELAY_MS } } });
  try {
    await pair.connect(p, p.base, { guestQuery: predicting ? '' : 'predict=0' });
    const { host, guest } = p;
    const refresh = await refreshMs(guest.page);
    // The second picker, the guest's, waiting for its key.
    await pair.same(p, flow.titleShown, 'the title');
    await host.key('Space');
    await pair.same(p, (sc) => sc.reads(...flow.PICKER_HEADING) && !sc.reads(...flow.TITLE), 'the first picker');
    await host.key('Enter');
    await pair.same(p, (sc) => sc.reads(...flow.P2_PICKER_LABEL), 'the second picker');
    await sleep(1000);
    const pickerCpu = await idleCpu(5);
    await guest.key('Enter');
    await pair.same(p, (sc) => sc.text(flow.SELECT_ROW, 1, 8) === 'Select: ', 'the arena menu');
    await guest.type('1');
    await guest.key('Enter');
    await pair.same(p, (sc) => sc.reads(15, 1, pair.FLOOR, 115), 'the fight');
    await sleep(1000);
    const fightCpu = await idleCpu(5);
    await guest.page.evaluate(() => { window.kazumStats.latencies.length = 0; });
    for (let i = 0; i < KEYS; i++) {
      await sleep(Math.random() * refresh);
      await guest.key(i % 2 === 0 ? 'ArrowLeft' : 'ArrowRight');
      await guest.page.waitForFunction((n) => window.kazumStats.latencies.length > n, i, { timeout: 10000 });
      await sleep(250);
    }
    const lat = (await guest.stats()).latencies.slice(0, KEYS);
    const errors = [...host.errors, ...guest.errors];
    if (errors.length) console.log(`page errors: ${errors.join(' | ')}`);
    return { lat, refresh, pickerCpu, fightCpu };
  } finally {
    await p.close();
  }
}

console.log(`the guest's own walk key in the fight (${KEYS} presses of Left and Right by turns, 250 ms apart), ` +
  `from its keydown to the guest's next frame, each page's channels holding every message ${DELAY_MS} ms:`);
for (const predicting of [true, false]) {
  const r = await measure(predicting);
  const name = predicting ? 'predicting (as the page plays)' : 'plain replica (?predict=0)';
  console.log(`  ${name}: median ${ms(quantile(r.lat, 0.5))}, p95 ${ms(quantile(r.lat, 0.95))}, ` +
    `max ${ms(Math.max(...r.lat))} (${(quantile(r.lat, 0.5) / r.refresh).toFixed(2)} and ` +
    `${(quantile(r.lat, 0.95) / r.refresh).toFixed(2)} refreshes of ${ms(r.refresh)}); the browser's CPU, both pages ` +
    `waiting: at the guest's picker ${r.pickerCpu}, in the fight ${r.fightCpu} of a core`);
}
console.log('target for the predicting guest: within one refresh (median; p95 within two)');
