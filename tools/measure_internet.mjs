// Measures online play between two pages in two homes of the simulated internet
// (tests/web/simulated_internet.mjs: network namespaces, routers with endpoint-independent
// mappings, coturn from scripts/relay.sh), directly and through the relay side by side in one run:
// rounds taking turns, each a new pair of pages joined either way (through the relay: the guest's
// page uses relay candidates alone, as behind a symmetric router). In each round the guest presses
// keys at its own picker, at random moments of the refresh, and the script times each from the
// key's time stamp on the guest's page to its message arriving on the host's page, to the host's
// frame after it, and to the guest's frame showing the host's answer (the pages' clocks brought to
// the script's own by the least-delayed of many readings). Prints median and 95th percentile of
// each, and the relay's cost beside the direct path.
//
//   scripts/web.sh test        (builds the page and installs playwright-core), then, as root:
//   node tools/measure_internet.mjs [BUILD_DIR] [--keys N] [--rounds N]   (default build-web, 40, 2)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { option, quantile, sleep, sorted, useWebBuild } from './measure_common.mjs';

const args = process.argv.slice(2);
const KEYS = option(args, '--keys', 40);
const ROUNDS = option(args, '--rounds', 2);
const build = useWebBuild(args[0]);
const net = await import('../tests/web/simulated_internet.mjs');

const ms = (x) => `${x.toFixed(2)} ms`;
const now = () => performance.timeOrigin + performance.now();

if (process.env.KAZUM_NETNS !== 'inside') {
  const why = net.skipWhy();
  if (why) {
    console.error(`tools/measure_internet.mjs: ${why}`);
    process.exit(2);
  }
  const code = await net.runInside(net.names(`${process.pid}m`), false, [fileURLToPath(import.meta.url), build,
    '--keys', String(KEYS), '--rounds', String(ROUNDS)], { KAZUM_NETNS: 'inside' }, 1800000);
  process.exit(code);
}

// ---------------------------------------------------------------- inside the internet

const { readSecret, serve } = await import('../tools/web_server.mjs');
const flow = await import('../tests/web/game_flow.mjs');
const TIMEOUT = 30000;

// Logs, on each page, the frames presented and the game channel's messages, in the page's clock.
function logPage() {
  window.kazumLog = { frames: [], messages: [], keys: [] };
  // The harness's figures (its instrument, run before this) note each frame's time.
  const v = window.kazumStats;
  let last = v.lastFrameAt;
  Object.defineProperty(v, 'lastFrameAt', { enumerable: true, get: () => last, set: (t) => {
    last = t;
    window.kazumLog.frames.push(performance.timeOrigin + t);
  } });
  const log = (ch) => {
    if (ch.label === 'kazum') {
      ch.addEventListener('message', (e) => window.kazumLog.messages.push([performance.timeOrigin + performance.now(),
        String(e.data).slice(0, 12)]));
    }
    return ch;
  };
  const create = RTCPeerConnection.prototype.createDataChannel;
  RTCPeerConnection.prototype.createDataChannel = function (...a) { return log(create.apply(this, a)); };
  document.addEventListener('keydown', (e) => window.kazumLog.keys.push(performance.timeOrigin + e.timeStamp), true);
  // The guest's channel comes in a datachannel event (online.js sets ondatachannel).
  const desc = Object.getOwnPropertyDescriptor(RTCPeerConnection.prototype, 'ondatachannel');
  Object.defineProperty(RTCPeerConnection.prototype, 'ondatachannel', { configurable: true, get() { return desc.get.call(this); },
    set(f) { desc.set.call(this, (e) => { log(e.channel); return f(e); }); } });
}

// The page's clock less the script's: of 40 readings, the one that took least.
async function offset(page) {
  let best = null;
  for (let i = 0; i < 40; i++) {
    const before = now();
    const t = await page.evaluate(() => performance.timeOrigin + performance.now());
    const after = now();
    if (!best || after - before < best.took) best = { took: after - before, offset: t - (before + after) / 2 };
  }
  return best.offset;
}

async function round(browsers, server, url, relayed) {
  const [host, guest] = await Promise.all([net.sessionIn(browsers[0], server, url),
    net.sessionIn(browsers[1], server, url, { relayOnly: relayed })]);
  try {
    for (const s of [host, guest]) await s.context.addInitScript(logPage);
    await net.invite(host, guest, url, TIMEOUT);
    for (const s of [host, guest]) {
      await s.page.waitForFunction(() => window.kazumStats.said.some((t) => t.startsWith('Connected. ')), null,
        { timeout: TIMEOUT });
    }
    // The pair settles (a better one may take over): the one the guest sees after 3 s.
    await sleep(3000);
    const pair = await net.selectedPair(guest.page);
    const isRelayed = pair && (pair.local === 'relay' || pair.remote === 'relay');
    if (isRelayed !== relayed) throw new Error(`the selected pair ${JSON.stringify(pair)} is not the one wanted`);
    await host.waitFor(flow.titleShown, { what: 'the title', timeout: TIMEOUT });
    await guest.key('Space');
    await host.waitFor((sc) => sc.reads(...flow.PICKER_HEADING) && !sc.reads(...flow.TITLE), { what: 'the first picker', timeout: TIMEOUT });
    await host.key('Enter');
    await guest.waitFor((sc) => sc.reads(...flow.P2_PICKER_LABEL), { what: 'the second picker', timeout: TIMEOUT });
    await sleep(500);
    const offsets = [await offset(host.page), await offset(guest.page)];
    const results = [];
    const refresh = 1000 / 60;
    for (let i = 0; i < KEYS; i++) {
      await sleep(100 + Math.random() * refresh);
      const [h0, g0] = await Promise.all([host, guest].map((s) => s.page.evaluate(() =>
        ({ frames: window.kazumLog.frames.length, messages: window.kazumLog.messages.length, keys: window.kazumLog.keys.length }))));
      await guest.page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
      // Until both have drawn the answer (or 2 s).
      let h;
      let g;
      for (const until = Date.now() + 2000; Date.now() < until;) {
        await sleep(30);
        [h, g] = await Promise.all([host, guest].map((s) => s.page.evaluate(() => window.kazumLog)));
        const hostMessage = h.messages.slice(h0.messages).find(([, text]) => text.startsWith('key '));
        const guestMessage = hostMessage && g.messages.slice(g0.messages).find(([t]) => t - offsets[1] > hostMessage[0] - offsets[0]);
        if (hostMessage && guestMessage && g.frames.slice(g0.frames).some((t) => t > guestMessage[0])
          && h.frames.slice(h0.frames).some((t) => t > hostMessage[0])) break;
      }
      const key = g.keys[g0.keys] - offsets[1];
      const hostMessage = h.messages.slice(h0.messages).find(([, text]) => text.startsWith('key '));
      if (!hostMessage) throw new Error(`key ${i}: nothing reached the host`);
      const atHost = hostMessage[0] - offsets[0];
      const hostFrame = h.frames.slice(h0.frames).map((t) => t - offsets[0]).find((t) => t > atHost);
      const guestMessage = g.messages.slice(g0.messages).map(([t]) => t - offsets[1]).find((t) => t > atHost);
      const guestFrame = g.frames.slice(g0.frames).map((t) => t - offsets[1]).find((t) => t > guestMessage);
      if (hostFrame === undefined || guestFrame === undefined) throw new Error(`key ${i}: a page did not draw it`);
      results.push({ toHost: atHost - key, toHostFrame: hostFrame - key, toGuestFrame: guestFrame - key });
    }
    // The round trip the guest's panel shows ("Connected directly, round trip 3 ms.").
    const rtt = await guest.page.evaluate(() => /round trip (\d+) ms/.exec(document.getElementById('online-path').textContent));
    return { results, pair, rtt: rtt && Number(rtt[1]) };
  } finally {
    await host.context.close();
    await guest.context.close();
  }
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-measure-internet-'));
const browsers = [];
let relay = null;
let server = null;
try {
  relay = await net.startRelay(dir);
  const config = path.join(dir, 'online.json');
  fs.writeFileSync(config, JSON.stringify({ stun: [`stun:${net.SERVER}:3478`],
    turn: [`turn:${net.SERVER}:3478?transport=udp`], credentials: 'turn-credentials' }));
  let url;
  ({ server, url } = await serve(process.env.KAZUM_WEB_DIR, 0, { '/online.json': config },
    { host: net.SERVER, turnSecret: readSecret(relay.secretFile) }));
  for (const home of process.env.KAZUM_HOMES.split(',')) browsers.push(await net.browserIn(home, dir));
  const all = { direct: [], relay: [] };
  for (let r = 0; r < ROUNDS; r++) {
    for (const relayed of [false, true]) {
      const { results, pair, rtt } = await round(browsers, server, url, relayed);
      all[relayed ? 'relay' : 'direct'].push(...results);
      console.log(`round ${r + 1}, ${relayed ? 'through the relay' : 'directly'}: pair ${JSON.stringify(pair)}, `
        + `round trip ${rtt} ms, ${results.length} keys`);
    }
  }
  const figure = (what, field) => {
    const line = (name) => {
      const values = all[name].map((x) => x[field]);
      return `${name} median ${ms(quantile(values, 0.5))} p95 ${ms(quantile(values, 0.95))}`;
    };
    const cost = quantile(all.relay.map((x) => x[field]), 0.5) - quantile(all.direct.map((x) => x[field]), 0.5);
    console.log(`${what}: ${line('direct')}; ${line('relay')}; the relay's cost (medians) ${ms(cost)}`);
  };
  console.log(`${all.direct.length + all.relay.length} keys of the guest, at its own picker:`);
  figure('key to its message on the host\'s page', 'toHost');
  figure('key to the host\'s frame', 'toHostFrame');
  figure('key to the guest\'s frame (the host\'s answer drawn)', 'toGuestFrame');
} finally {
  for (const b of browsers) await b.close().catch(() => {});
  if (server) await new Promise((resolve) => server.close(resolve));
  if (relay) await relay.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
