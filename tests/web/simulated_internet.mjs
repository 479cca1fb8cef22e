// A simulated internet of network namespaces, for the tests and tools/measure_internet.mjs: an
// "internet" (198.51.100.0/24, a bridge) for the page's server and the relay of scripts/relay.sh
// (coturn), and two homes (10.1.0.0/24, 10.2.0.0/24), each behind a router that masquerades with
// iptables; a browser in a home runs inside its namespace. The caller makes the namespaces and
// deletes them on every way out; nothing outside them is contacted.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { Session, chromiumArgs, findChromium, instrument } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVER = '198.51.100.2';

// The namespaces' names: the branch's prefix and `id` (the process id and a case's letter).
export const names = (id) => ({ net: `internet-${id}-net`, r1: `internet-${id}-r1`, r2: `internet-${id}-r2`,
  h1: `internet-${id}-h1`, h2: `internet-${id}-h2` });

// The namespaces, the links between them and the routers' masquerading (`symmetric`: the second
// router picks a random outside port for every destination).
export function build(ns, symmetric) {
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

export function remove(ns) {
  for (const n of Object.values(ns)) spawnSync('ip', ['netns', 'del', n]);
}

// Makes the namespaces `ns` (`symmetric` as for build), runs `args` with node inside the
// internet's namespace (`env` added to this process's, and KAZUM_HOMES naming the two homes),
// and deletes the namespaces on every way out: its end, a failure, a timeout after `timeoutMs`,
// or this process told to stop (SIGINT, SIGTERM, SIGHUP). Resolves to its exit code.
export async function runInside(ns, symmetric, args, env, timeoutMs) {
  let child = null;
  const stop = (signal) => {
    if (child) child.kill('SIGTERM');
    remove(ns);
    process.exit(signal === 'SIGINT' ? 130 : 143);
  };
  const signals = ['SIGINT', 'SIGTERM', 'SIGHUP'];
  for (const signal of signals) process.on(signal, stop);
  try {
    build(ns, symmetric);
    child = spawn('ip', ['netns', 'exec', ns.net, process.execPath, ...args], { stdio: 'inherit',
      env: { ...process.env, ...env, KAZUM_HOMES: `${ns.h1},${ns.h2}` } });
    const timer = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    const code = await new Promise((resolve) => child.on('exit', (c) => resolve(c ?? 1)));
    clearTimeout(timer);
    return code;
  } finally {
    for (const signal of signals) process.off(signal, stop);
    remove(ns);
  }
}

// Why the simulated internet cannot be made here, or null.
export function skipWhy() {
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

// scripts/relay.sh on the internet's address, its secret in `dir`, once it listens: { stop() }.
export async function startRelay(dir) {
  const secretFile = path.join(dir, 'secret');
  const relay = spawn('bash', [path.join(here, '..', '..', 'scripts', 'relay.sh'), '--listen', SERVER,
    '--allow-peers', '198.51.100.0/24', '--secret', secretFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => relay.on('exit', resolve));
  let out = '';
  relay.stdout.on('data', (d) => { out += d; });
  const stop = async () => {
    relay.kill('SIGTERM');
    await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
  };
  for (let i = 0; i < 200 && !/^--/m.test(out); i++) await new Promise((r) => setTimeout(r, 50));
  if (!/^--stun /m.test(out)) {
    await stop();
    throw new Error('the relay printed no options');
  }
  await new Promise((r) => setTimeout(r, 1000));  // listening
  return { secretFile, stop };
}

// A browser whose processes run inside the namespace `home`.
export async function browserIn(home, dir) {
  const wrapper = path.join(dir, `chromium-${home}`);
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${home} ${findChromium()} "$@"\n`, { mode: 0o755 });
  return chromium.launch({ executablePath: wrapper, args: [...chromiumArgs,
    '--disable-features=WebRtcHideLocalIpsWithMdns', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding'] });
}

// A session of the harness on a page of `browser` (not yet opened, its figures kept as the
// harness's own sessions keep them), whose peer connections are
// kept in window.kazumConnections; `relayOnly`: they use relay candidates alone (as if no direct
// path existed), which the measurements compare with the direct path in the same network.
export async function sessionIn(browser, server, url, { relayOnly = false } = {}) {
  const s = new Session();
  Object.assign(s, { server, base: url, browser, errors: [] });
  s.context = await browser.newContext({ viewport: { width: 960, height: 720 } });
  await s.context.addInitScript(instrument);
  await s.context.addInitScript((onlyRelay) => {
    const Real = window.RTCPeerConnection;
    const made = [];
    window.kazumConnections = made;
    window.RTCPeerConnection = function RTCPeerConnection(c) {
      const pc = new Real(onlyRelay ? { ...c, iceTransportPolicy: 'relay' } : c);
      made.push(pc);
      return pc;
    };
    window.RTCPeerConnection.prototype = Real.prototype;
  }, relayOnly);
  s.page = await s.context.newPage();
  s.page.on('pageerror', (e) => s.errors.push(e.message));
  return s;
}

// The host's invitation opened by the guest, its answer pasted back (once `beforePaste` has
// resolved, when given): the time of the paste.
export async function invite(host, guest, url, timeout, beforePaste = null) {
  await host.page.goto(url);
  await host.page.getByRole('button', { name: 'Play online' }).click();
  const invitation = host.page.getByRole('textbox', { name: 'Invitation' });
  await invitation.waitFor({ state: 'visible', timeout });
  await guest.page.goto(await invitation.inputValue());
  const answer = guest.page.getByRole('textbox', { name: 'Answer' });
  await answer.waitFor({ state: 'visible', timeout });
  if (beforePaste) await beforePaste();
  await host.page.getByRole('textbox', { name: 'Answer' }).fill(await answer.inputValue());
  await host.page.getByRole('button', { name: 'Connect' }).click();
  return Date.now();
}

// The candidate types of the live connection's selected pair: { local, remote }.
export function selectedPair(page) {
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
