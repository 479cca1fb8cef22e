// Two pages in two homes of a simulated internet, made of network namespaces that the test makes
// and deletes: an "internet" (198.51.100.0/24, a bridge) with the page's server and the relay of
// scripts/relay.sh (coturn), and two homes (10.1.0.0/24, 10.2.0.0/24), each behind a router that
// masquerades with iptables. Behind two routers whose mapping does not depend on the destination
// the pages connect with STUN alone (no relay candidate in the selected pair); with one router
// symmetric (--random-fully: a new outside port for every destination) they connect only through
// the relay. Either way they play a whole match, both pages the same at every screen. Each home's
// Chromium runs inside it. Nothing outside the namespaces is contacted.
// It needs root, ip, iptables and coturn; elsewhere it is skipped, saying why.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { readSecret, serve } from '../../tools/web_server.mjs';
import { Session, chromiumArgs, findChromium, webDir } from './harness.mjs';
import {
  FIGHTER_ROW, P1_PICKER_NUMBER, P2_PICKER_LABEL, P2_PICKER_NUMBER, PICKER_HEADING, SELECT_ROW, TITLE,
  fighterAt, p2HealthBlocks, pickerShows, titleShown,
} from './game_flow.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SERVER = '198.51.100.2';
const TIMEOUT = 30000;
const INSIDE = process.env.KAZUM_NETNS === 'inside';
const names = (pid) => ({ net: `internet-${pid}-net`, r1: `internet-${pid}-r1`, r2: `internet-${pid}-r2`,
  h1: `internet-${pid}-h1`, h2: `internet-${pid}-h2` });

// The namespaces, the links between them and the routers' masquerading (`symmetric`: the second
// router picks a random outside port for every destination).
function build(ns, symmetric) {
  const run = (...args) => execFileSync(args[0], args.slice(1), { stdio: ['ignore', 'ignore', 'pipe'] });
  const inNs = (n, ...args) => run('ip', 'netns', 'exec', n, ...args);
  for (const n of Object.values(ns)) {
    run('ip', 'netns', 'add', n);
    inNs(n, 'ip', 'link', 'set', 'lo', 'up');
  }
  inNs(ns.net, 'ip', 'link', 'add', 'br0', 'type', 'bridge');
  inNs(ns.net, 'ip', 'addr', 'add', `${SERVER}/24`, 'dev', 'br0');
  inNs(ns.net, 'ip', 'link', 'set', 'br0', 'up');
  for (const [i, router, home] of [[1, ns.r1, ns.h1], [2, ns.r2, ns.h2]]) {
    // The router's outside, on the internet's bridge.
    inNs(ns.net, 'ip', 'link', 'add', `up${i}`, 'type', 'veth', 'peer', 'name', 'out');
    inNs(ns.net, 'ip', 'link', 'set', 'out', 'netns', router);
    inNs(ns.net, 'ip', 'link', 'set', `up${i}`, 'master', 'br0');
    inNs(ns.net, 'ip', 'link', 'set', `up${i}`, 'up');
    inNs(router, 'ip', 'addr', 'add', `198.51.100.${10 + i}/24`, 'dev', 'out');
    inNs(router, 'ip', 'link', 'set', 'out', 'up');
    // The home behind it.
    inNs(router, 'ip', 'link', 'add', 'in', 'type', 'veth', 'peer', 'name', 'eth0');
    inNs(router, 'ip', 'link', 'set', 'eth0', 'netns', home);
    inNs(router, 'ip', 'addr', 'add', `10.${i}.0.1/24`, 'dev', 'in');
    inNs(router, 'ip', 'link', 'set', 'in', 'up');
    inNs(home, 'ip', 'addr', 'add', `10.${i}.0.2/24`, 'dev', 'eth0');
    inNs(home, 'ip', 'link', 'set', 'eth0', 'up');
    inNs(home, 'ip', 'route', 'add', 'default', 'via', `10.${i}.0.1`);
    inNs(router, 'sysctl', '-qw', 'net.ipv4.ip_forward=1');
    inNs(router, 'iptables', '-t', 'nat', '-A', 'POSTROUTING', '-o', 'out', '-j', 'MASQUERADE',
      ...(symmetric && i === 2 ? ['--random-fully'] : []));
    // What comes in unasked is dropped before the system keeps track of it, as a home router's
    // firewall does: kept, it would hold the outside port that the home's own packets to the same
    // sender are about to be mapped to, and they would go out from another.
    inNs(router, 'iptables', '-A', 'INPUT', '-i', 'out', '-m', 'conntrack', '--ctstate', 'NEW', '-j', 'DROP');
  }
}

function remove(ns) {
  for (const n of Object.values(ns)) spawnSync('ip', ['netns', 'del', n]);
}

function skipWhy() {
  if (spawnSync('ip', ['-V']).error || (process.getuid && process.getuid() !== 0)) {
    return 'making network namespaces needs root and ip (iproute2)';
  }
  for (const tool of ['iptables', 'turnserver']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
      return `${tool} is not installed (scripts/deps.sh test installs it)`;
    }
  }
  return null;
}

if (!INSIDE) {
  for (const symmetric of [false, true]) {
    const what = symmetric ? 'one router symmetric: through the relay only'
      : 'two routers with endpoint-independent mappings: with STUN alone';
    test(`two pages in two homes connect, ${what}`, { timeout: 600000 }, (t) => {
      const why = skipWhy();
      if (why) {
        t.skip(why);
        return;
      }
      const ns = names(`${process.pid}${symmetric ? 's' : 'e'}`);
      try {
        build(ns, symmetric);
        const child = spawnSync('ip', ['netns', 'exec', ns.net, process.execPath, '--test-reporter=dot',
          fileURLToPath(import.meta.url)], { stdio: 'inherit', timeout: 540000,
          env: { ...process.env, KAZUM_NETNS: 'inside', KAZUM_HOMES: `${ns.h1},${ns.h2}`,
            KAZUM_SYMMETRIC: symmetric ? '1' : '' } });
        assert.equal(child.status, 0, 'the test inside the simulated internet failed (see above)');
      } finally {
        remove(ns);
      }
    });
  }
} else {
  defineTest();
}

// Waits until both pages show what `predicate` says, and the same cells.
async function same(host, guest, predicate, what) {
  const end = Date.now() + TIMEOUT;
  for (;;) {
    const h = await host.waitFor(predicate, { what: `${what} on the host's page`, timeout: TIMEOUT });
    const g = await guest.waitFor(predicate, { what: `${what} on the guest's page`, timeout: TIMEOUT });
    if (h.dump() === g.dump()) return h;
    if (Date.now() > end) throw new Error(`the pages differ at ${what}:\nhost\n${h.dump()}\nguest\n${g.dump()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// One whole match over the connection, each side's keys moving its own player, both pages the
// same at every screen; Escape on the winner screen ends the game on both.
async function playMatch(host, guest) {
  const [p1, p2, start1, start2] = [3, 1, 2, 20];
  const fight = (sc, a, b) => sc.reads(15, 1, '\u2500'.repeat(31), 115) && fighterAt(sc, a, p1) && fighterAt(sc, b, p2);
  await same(host, guest, titleShown, 'the title');
  await guest.key('Space');
  await same(host, guest, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');
  for (let i = 0; i < p1; i++) await host.key('ArrowRight');
  await same(host, guest, (sc) => pickerShows(sc, P1_PICKER_NUMBER, p1), "player 1's colour");
  await host.key('Enter');
  await same(host, guest, (sc) => sc.reads(...P2_PICKER_LABEL), 'the second picker');
  for (let i = 0; i < p2; i++) await guest.key('ArrowRight');
  await same(host, guest, (sc) => pickerShows(sc, P2_PICKER_NUMBER, p2), "player 2's colour");
  await guest.key('Enter');
  await same(host, guest, (sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', 'the arena menu');
  await guest.type('1');
  await guest.key('Enter');
  await same(host, guest, (sc) => fight(sc, start1, start2), 'the fight');
  for (let i = 0; i < 2; i++) await guest.key('ArrowLeft');
  const reach = start2 - 2 - 3;  // touching
  for (let i = start1; i < reach; i++) await host.key('x');
  await same(host, guest, (sc) => fight(sc, reach, start2 - 2), 'player 1 in reach');
  for (let hit = 1; hit <= 9; hit++) {
    await host.key('c');
    await same(host, guest, (x) => fight(x, reach, start2 - 2) && p2HealthBlocks(x) === 10 - hit, `hit ${hit}`);
  }
  await host.key('c');
  await same(host, guest, (x) => x.reads(8, 10, 'FINISH HIM/HER!', 40), 'FINISH HIM/HER!');
  await guest.key('a');
  await same(host, guest, (x) => x.reads(FIGHTER_ROW, reach, ':.:', 40), 'the finishing effect');
  await host.key('Space');
  await same(host, guest, (x) => x.reads(1, 1, 'Player 1 Wins!', 40), 'the winner screen');
  await guest.key('Escape');
  for (const s of [host, guest]) {
    await s.page.waitForFunction(() => window.kazumStats.ended, null, { timeout: TIMEOUT });
  }
}

// A browser whose processes run inside the namespace `home`.
async function browserIn(home, dir) {
  const wrapper = path.join(dir, `chromium-${home}`);
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${home} ${findChromium()} "$@"\n`, { mode: 0o755 });
  return chromium.launch({ executablePath: wrapper, args: [...chromiumArgs,
    '--disable-features=WebRtcHideLocalIpsWithMdns', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding'] });
}

// The candidate types of the live connection's selected pair: { local, remote }.
function selectedPair(page) {
  return page.evaluate(async () => {
    const pc = window.kazumConnections.find((c) => c.connectionState === 'connected');
    if (!pc) return null;
    const stats = new Map();
    (await pc.getStats()).forEach((r) => stats.set(r.id, r));
    const transport = [...stats.values()].find((r) => r.type === 'transport' && r.selectedCandidatePairId);
    if (!transport) return null;
    const pair = stats.get(transport.selectedCandidatePairId);
    return { local: stats.get(pair.localCandidateId).candidateType, remote: stats.get(pair.remoteCandidateId).candidateType };
  });
}

function defineTest() {
  const symmetric = process.env.KAZUM_SYMMETRIC === '1';
  const [home1, home2] = process.env.KAZUM_HOMES.split(',');
  test(symmetric ? 'through the relay' : 'with STUN alone', { timeout: 400000 }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-internet-'));
    const secretFile = path.join(dir, 'secret');
    const relay = spawn('bash', [path.join(here, '..', '..', 'scripts', 'relay.sh'), '--listen', SERVER,
      '--allow-peers', '198.51.100.0/24', '--secret', secretFile], { stdio: ['ignore', 'pipe', 'inherit'] });
    const ended = new Promise((resolve) => relay.on('exit', resolve));
    let out = '';
    relay.stdout.on('data', (d) => { out += d; });
    const browsers = [];
    let server = null;
    try {
      for (let i = 0; i < 200 && !/^--/m.test(out); i++) await new Promise((r) => setTimeout(r, 50));
      assert.match(out, /^--stun /m, 'the relay printed no options');
      await new Promise((r) => setTimeout(r, 1000));  // listening
      const config = path.join(dir, 'online.json');
      fs.writeFileSync(config, JSON.stringify({ stun: [`stun:${SERVER}:3478`],
        turn: [`turn:${SERVER}:3478?transport=udp`], credentials: 'turn-credentials' }));
      let url;
      ({ server, url } = await serve(webDir, 0, { '/online.json': config },
        { host: SERVER, turnSecret: readSecret(secretFile) }));
      const open = async (home) => {
        const b = await browserIn(home, dir);
        browsers.push(b);
        const s = new Session();
        Object.assign(s, { server, base: url, browser: b, errors: [] });
        s.context = await b.newContext({ viewport: { width: 960, height: 720 } });
        await s.context.addInitScript(() => {
          const Real = window.RTCPeerConnection;
          const made = [];
          window.kazumConnections = made;
          window.RTCPeerConnection = function RTCPeerConnection(c) {
            const pc = new Real(c);
            made.push(pc);
            return pc;
          };
          window.RTCPeerConnection.prototype = Real.prototype;
        });
        s.page = await s.context.newPage();
        s.page.on('pageerror', (e) => s.errors.push(e.message));
        return s;
      };
      const host = await open(home1);
      const guest = await open(home2);
      await host.page.goto(url);
      await host.page.getByRole('button', { name: 'Play online' }).click();
      const invitation = host.page.getByRole('textbox', { name: 'Invitation' });
      await invitation.waitFor({ state: 'visible', timeout: TIMEOUT });
      await guest.page.goto(await invitation.inputValue());
      const answer = guest.page.getByRole('textbox', { name: 'Answer' });
      await answer.waitFor({ state: 'visible', timeout: TIMEOUT });
      await host.page.getByRole('textbox', { name: 'Answer' }).fill(await answer.inputValue());
      await host.page.getByRole('button', { name: 'Connect' }).click();
      for (const s of [host, guest]) {
        await s.page.waitForFunction(() => window.kazumOnline.state === 'open', null, { timeout: TIMEOUT });
      }
      // The pages may open on the first pair that works and move to a better one as its checks
      // succeed: the pair they settle on within 10 s, then seen again 2 s later.
      for (const s of [host, guest]) {
        const relayed = (pair) => pair.local === 'relay' || pair.remote === 'relay';
        let pair = null;
        for (const until = Date.now() + 10000; Date.now() < until;) {
          pair = await selectedPair(s.page);
          if (pair && relayed(pair) === symmetric) break;
          await new Promise((r) => setTimeout(r, 200));
        }
        await new Promise((r) => setTimeout(r, 2000));
        pair = await selectedPair(s.page);
        console.log(`selected pair (${symmetric ? 'one symmetric router' : 'two endpoint-independent routers'}): ${JSON.stringify(pair)}`);
        assert.ok(pair, 'no selected candidate pair');
        assert.equal(relayed(pair), symmetric, `the selected pair ${JSON.stringify(pair)}`);
        // The panel says how the two are connected, and the round trip (opened by a tap: connected,
        // it folds to a line).
        if (await s.page.locator('#online.folded').count()) await s.page.locator('#online').click();
        const path = symmetric ? /^Connected through the relay, round trip [0-9]+ ms\.$/ : /^Connected directly, round trip [0-9]+ ms\.$/;
        await s.page.waitForFunction((source) => new RegExp(source).test(document.getElementById('online-path').textContent),
          path.source, { timeout: TIMEOUT }).catch(() => {});
        assert.match(await s.page.locator('#online-path').textContent(), path);
        assert.ok(await s.page.locator('#online-path').isVisible(), 'the connection\'s path is not shown');
      }
      await playMatch(host, guest);
      for (const s of [host, guest]) assert.deepEqual(s.errors, []);
    } finally {
      for (const b of browsers) await b.close().catch(() => {});
      if (server) await new Promise((resolve) => server.close(resolve));
      relay.kill('SIGTERM');
      await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
