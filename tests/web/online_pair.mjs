// Two pages playing online in one Chromium, for the online tests and tools/measure_web_online.mjs:
// a network namespace of the caller's own to run in (WebRTC gathers no loopback candidates), the
// pair of pages, their connection by invitation link and answer code, and a wait for both
// screens to agree. A delay of the network, where wanted, is the pages' own data channels
// holding every message (delayedSend): this kernel has no netem.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../../tools/web_server.mjs';
import { Session, chromiumArgs, findChromium, instrument, webDir } from './harness.mjs';
import {
  P1_PICKER_NUMBER, P2_PICKER_LABEL, P2_PICKER_NUMBER, PICKER_HEADING, SELECT_ROW, TITLE, fighterAt, pickerShows,
  titleShown,
} from './game_flow.mjs';

export const INSIDE = process.env.KAZUM_NETNS === 'inside';
export const TIMEOUT = 30000;

// Outside the namespace: whether it can be made here (null), or why not. Inside it: null.
export function namespaceSkipWhy() {
  if (INSIDE) return null;
  const ip = spawnSync('ip', ['-V']);
  if (ip.error || (process.getuid && process.getuid() !== 0)) return 'making a network namespace needs root and ip (iproute2)';
  return null;
}

// Outside the namespace: one test, `title`, that runs the script `file` (a URL) again inside a
// namespace named `name` (skipped where one cannot be made) and passes when every test in there
// does.
export function testInNamespace(title, file, name, timeout = 600000) {
  test(title, { timeout }, (t) => {
    const why = namespaceSkipWhy();
    if (why) {
      t.skip(why);
      return;
    }
    const status = runInNamespace(name, file, ['--test-reporter=dot']);
    assert.equal(status, 0, 'the tests inside the namespace failed (see above)');
  });
}

// Runs the script `file` (a URL) again with node inside a network namespace named `name`, made
// here and deleted afterwards: loopback up, one veth pair with a private address and a default
// route on it, so that the pages connect by a host candidate and nothing leaves it. `args`: node's
// own before the script (a test reporter). Returns the child's exit status.
export function runInNamespace(name, file, args = [], timeout = 540000) {
  const run = (...a) => execFileSync('ip', a, { stdio: ['ignore', 'ignore', 'pipe'] });
  run('netns', 'add', name);
  try {
    const inNs = (...a) => run('netns', 'exec', name, 'ip', ...a);
    inNs('link', 'set', 'lo', 'up');
    inNs('link', 'add', 'kz0', 'type', 'veth', 'peer', 'name', 'kz1');
    inNs('addr', 'add', '10.77.0.1/24', 'dev', 'kz0');
    inNs('link', 'set', 'kz0', 'up');
    inNs('link', 'set', 'kz1', 'up');
    inNs('route', 'add', 'default', 'dev', 'kz0');
    const child = spawnSync('ip', ['netns', 'exec', name, process.execPath, ...args, fileURLToPath(file),
      ...process.argv.slice(2)], { stdio: 'inherit', env: { ...process.env, KAZUM_NETNS: 'inside' }, timeout });
    return child.status;
  } finally {
    run('netns', 'del', name);
  }
}

// Two pages of one page server, each in a browser context of its own (no shared storage). The
// one named by `killable` ('host' or 'guest') runs in a browser of its own, whose processes the
// test can kill as a crash would: `pair.kill()`.
const browserArgs = [...chromiumArgs, '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding'];
// `init`: a script ({ script, arg }) each page runs before its own, as the browser's context's
// init script.
export async function openPair({ killable = null, extra = {}, serverOptions = {}, init = null } = {}) {
  const { server, url: base } = await serve(webDir, 0, extra, serverOptions);
  // Host candidates as addresses: the namespace has no multicast DNS to resolve hidden ones.
  const browser = await chromium.launch({ executablePath: findChromium(), args: browserArgs });
  let own = null;  // the killable side's browser: its server (its processes) and the connection to it
  if (killable) {
    const launched = await chromium.launchServer({ executablePath: findChromium(), args: browserArgs });
    own = { launched, browser: await chromium.connect(launched.wsEndpoint()) };
  }
  const open = async (side) => {
    const s = new Session();
    const b = side === killable ? own.browser : browser;
    Object.assign(s, { server, base, browser: b, errors: [] });
    s.context = await b.newContext({ viewport: { width: 960, height: 720 } });
    await s.context.addInitScript(instrument);
    if (init) await s.context.addInitScript(init.script, init.arg);
    s.page = await s.context.newPage();
    s.page.on('pageerror', (e) => s.errors.push(e.message));
    return s;
  };
  const host = await open('host');
  const guest = await open('guest');
  await host.page.goto(base);
  return {
    base, host, guest,
    // Kills the killable side's browser, every process of it at once (the launcher makes it the
    // leader of a process group of its own): nothing of it says goodbye.
    kill() {
      const pid = own.launched.process().pid;
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        process.kill(pid, 'SIGKILL');
      }
    },
    async close() {
      await browser.close();
      if (own) {
        await own.browser.close().catch(() => {});
        await own.launched.close().catch(() => {});
      }
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The host makes an invitation, the guest opens its link and gets an answer code, the host
// pastes it and connects: both pages say so. `base`: the host's page address (its query too);
// `guestQuery`: a query the guest's page is opened with as well (?predict=0). Returns the
// invitation link.
export async function connect(pair, base = pair.base, { guestQuery = '' } = {}) {
  const { host, guest } = pair;
  await host.page.getByRole('button', { name: 'Play online' }).click();
  const invitation = host.page.getByRole('textbox', { name: 'Invitation' });
  await invitation.waitFor({ state: 'visible', timeout: TIMEOUT });
  const link = await invitation.inputValue();
  assert.ok(link.startsWith(`${base}#join=`), `the invitation is not a link to the page: ${link}`);
  assert.match(link.slice(base.length + 6), /^[A-Za-z0-9_-]+$/);

  await guest.page.goto(guestQuery ? link.replace('#', `${base.includes('?') ? '&' : '?'}${guestQuery}#`) : link);
  const answer = guest.page.getByRole('textbox', { name: 'Answer' });
  await answer.waitFor({ state: 'visible', timeout: TIMEOUT });
  assert.match(await said(guest), /Send this answer code back/);
  const code = await answer.inputValue();
  assert.match(code, /^[A-Za-z0-9_-]{40,}$/, `the answer code is not one word: ${code}`);
  assert.ok(await guest.page.getByRole('button', { name: 'Copy the answer' }).isVisible());

  await host.page.getByRole('textbox', { name: 'Answer' }).fill(code);
  await host.page.getByRole('button', { name: 'Connect' }).click();
  for (const s of [host, guest]) await opened(s);
  await host.page.waitForFunction(() => /Connected: you are player 1/.test(document.getElementById('online-say').textContent), null, { timeout: TIMEOUT });
  await guest.page.waitForFunction(() => /Connected: you are player 2/.test(document.getElementById('online-say').textContent), null, { timeout: TIMEOUT });
  return link;
}

// Waits until both pages show what `predicate` says, and the same cells.
export async function same(pair, predicate, what, mode = 13) {
  const end = Date.now() + TIMEOUT;
  for (;;) {
    const h = await pair.host.waitFor(predicate, { mode, what: `${what} on the host's page`, timeout: TIMEOUT });
    const g = await pair.guest.waitFor(predicate, { mode, what: `${what} on the guest's page`, timeout: TIMEOUT });
    if (h.dump() === g.dump()) return h;
    if (Date.now() > end) throw new Error(`the pages differ at ${what}:\nhost\n${h.dump()}\nguest\n${g.dump()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}


export const said = (s) => s.page.locator('#online-say').textContent();
// Every line the online panel told (the harness's instrument keeps them).
export const told = (s) => s.page.evaluate(() => window.kazumStats.said);
// Until the page says its channel opened.
export const opened = (s) => s.page.waitForFunction(() => window.kazumStats.said.some((t) => t.startsWith('Connected. ')),
  null, { timeout: TIMEOUT });

// The match the online tests play: the colours each side picks, where the fighters start.
export const P1_COLOR = 3;
export const P2_COLOR = 1;
export const P1_START = 2;
export const P2_START = 20;
export const FLOOR = '\u2500'.repeat(31);
export const fight = (sc, p1, p2) => sc.reads(15, 1, FLOOR, 115) && fighterAt(sc, p1, P1_COLOR) && fighterAt(sc, p2, P2_COLOR);

// From the title to the fight's first screen, each side picking its own colour, the guest the
// first arena.
export async function toFight(pair) {
  const { host, guest } = pair;
  await same(pair, titleShown, 'the title');
  await host.key('Space');
  await same(pair, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');
  for (let i = 0; i < P1_COLOR; i++) await host.key('ArrowRight');
  await same(pair, (sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), `player 1's colour ${P1_COLOR}`);
  await host.key('Enter');
  await same(pair, (sc) => sc.reads(...P2_PICKER_LABEL), 'the second picker');
  for (let i = 0; i < P2_COLOR; i++) await guest.key('ArrowRight');
  await same(pair, (sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), `player 2's colour ${P2_COLOR}`);
  await guest.key('Enter');
  await same(pair, (sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', 'the arena menu');
  await guest.type('1');
  await guest.key('Enter');
  return same(pair, (sc) => fight(sc, P1_START, P2_START), 'the fight');
}

// An init script for openPair: the network's delay, `ms` each way, as the pages' data channels
// holding every message they send that long (in order) before it leaves. What the game's channel
// sends ('kazum') is kept, in order, in window.kazumSent: the host's events, for a recording.
export function delayedSend(ms) {
  const send = RTCDataChannel.prototype.send;
  const sent = window.kazumSent = [];
  RTCDataChannel.prototype.send = function (data) {
    if (this.label === 'kazum') sent.push(typeof data === 'string' ? data : new TextDecoder().decode(data));
    setTimeout(() => {
      // A channel closed meanwhile drops what it held, as a network's connection would.
      if (this.readyState === 'open') send.call(this, data);
    }, ms);
  };
}

// What the host's page sent on the game's channel (delayedSend kept it) as a recording's text:
// the version from its hello, then its events.
export async function hostRecording(host) {
  const text = (await host.page.evaluate(() => window.kazumSent)).join('');
  const lines = text.split('\n');
  const hello = lines[0].split(' ');
  assert.ok(hello[0] === 'hello' && hello[1] === 'kazum-net' && hello[3] === 'kazum', `not a host's hello: ${lines[0]}`);
  const events = lines.slice(1).filter((l) => ['k', 't', 'end', 'quit'].includes(l.split(' ', 1)[0]));
  return [`kazum-replay 1 kazum ${hello[4]}`, ...events].map((l) => `${l}\n`).join('');
}
