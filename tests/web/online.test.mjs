// Online play between two pages in a real Chromium: the host's invitation link and the guest's
// answer code connect them over a WebRTC data channel, and they play one match, each page's keys
// moving its own player; a guest's bursts of keys through its channel act on the screen that
// reads them only; each page says when the other closes its page, and within 2 s when the
// other's browser is killed (a connection lost, in other words).
//
// WebRTC gathers no loopback candidates, so the test runs inside a network namespace it makes
// (loopback up, one veth pair with a private address and a default route on it) and deletes
// afterwards: the page server and the browser run in it, and nothing leaves it. It needs root
// and `ip`; elsewhere it is skipped, saying why.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import crypto from 'node:crypto';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Session } from './harness.mjs';
import {
  FIGHTER_ROW, P1_PICKER_NUMBER, P2_PICKER_LABEL, P2_PICKER_NUMBER, PICKER_HEADING, SELECT_ROW, TITLE,
  p2HealthBlocks, pickerShows, titleShown,
} from './game_flow.mjs';
import {
  INSIDE, P1_COLOR, P1_START, P2_COLOR, P2_START, TIMEOUT, connect, fight, openPair,
  opened, said, same, testInNamespace, told,
} from './online_pair.mjs';

if (!INSIDE) {
  testInNamespace('online play between two pages, inside a network namespace of its own', import.meta.url,
    `kazum-web-${process.pid}`);
} else {
  defineTests();
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A host page of the test's own, which speaks the protocol by hand: its invitation link in the
// game's form, then, once the guest's answer code is given to it, a data channel on which it
// answers the guest's hello with the same words. `window.hostile` is its side in the page.
async function openHostile(pair) {
  const s = new Session();
  s.context = await pair.host.page.context().browser().newContext();
  s.page = await s.context.newPage();
  await s.page.goto('about:blank');
  const code = await s.page.evaluate(async () => {
    const pc = new RTCPeerConnection({ iceServers: [] });
    const ch = pc.createDataChannel('kazum', { ordered: true });
    const h = { pc, ch, heard: '' };
    window.hostile = h;
    ch.onmessage = (e) => {
      h.heard += typeof e.data === 'string' ? e.data : new TextDecoder().decode(e.data);
      const hello = h.heard.match(/^hello [^\n]*\n/);
      if (hello && !h.answered) { h.answered = true; ch.send(hello[0]); }
    };
    ch.onclose = () => { h.closed = true; };
    await pc.setLocalDescription(await pc.createOffer());
    await new Promise((r) => {
      if (pc.iceGatheringState === 'complete') r();
      pc.addEventListener('icegatheringstatechange', () => { if (pc.iceGatheringState === 'complete') r(); });
    });
    const text = JSON.stringify({ kazum: 1, type: 'offer', sdp: pc.localDescription.sdp });
    const deflated = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const bytes = new Uint8Array(await new Response(deflated).arrayBuffer());
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  });
  s.link = `${pair.base}#join=${code}`;
  s.answer = (answer) => s.page.evaluate(async (word) => {
    const binary = atob(word.replace(/-/g, '+').replace(/_/g, '/'));
    const inflated = new Blob([Uint8Array.from(binary, (c) => c.charCodeAt(0))]).stream()
      .pipeThrough(new DecompressionStream('deflate-raw'));
    const d = JSON.parse(await new Response(inflated).text());
    await window.hostile.pc.setRemoteDescription({ type: d.type, sdp: d.sdp });
  }, answer);
  return s;
}

// What the page's game holds (its WebAssembly memory, which never shrinks) and its scripts'
// heap, in bytes.
async function pageMemory(s, cdp) {
  const wasm = await s.page.evaluate(() => wasmMemory.buffer.byteLength);
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return { wasm, js: usedSize };
}

function defineTests() {
  test('an invitation link and an answer code connect two pages, which play one match', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const { host, guest } = pair;
    try {
      // A code that is no answer is refused plainly, and the invitation still stands.
      await host.page.getByRole('button', { name: 'Play online' }).click();
      const invitation = host.page.getByRole('textbox', { name: 'Invitation' });
      await invitation.waitFor({ state: 'visible', timeout: TIMEOUT });
      assert.match(await said(host), /Send this invitation link.*paste it into "Answer".*"Connect"/);
      // No online.json beside the page, no ?stun=: no server, and the page says what that means;
      // served from 127.0.0.1, it warns that the link opens on this machine only.
      assert.match(await said(host), /No STUN server or relay is set up for this page, so only a player on this same network can connect/);
      assert.match(await said(host), /Warning: the other player cannot open this link, which names 127\.0\.0\.1:[0-9]+/);
      const link = await invitation.inputValue();
      // Each refusal is waited for by its own words: the one before still stands meanwhile.
      const refusals = [
        ['not an answer', 'This answer code cannot be used: it is cut short or altered'],
        [link.slice(link.indexOf('#join=') + 6), 'an invitation, not an answer code'],
      ];
      for (const [bad, words] of refusals) {
        await host.page.getByRole('textbox', { name: 'Answer' }).fill(bad);
        await host.page.getByRole('button', { name: 'Connect' }).click();
        await host.page.waitForFunction((w) => {
          const text = document.getElementById('online-say').textContent;
          return text.includes('This answer code cannot be used') && text.includes(w);
        }, words, { timeout: TIMEOUT });
        assert.equal(await invitation.inputValue(), link, 'the invitation changed');
      }
      // A link whose invitation was cut short is refused plainly on the guest's page.
      await guest.page.goto(link.slice(0, link.length - 40));
      await guest.page.waitForFunction(() => /Joining failed: the link's invitation cannot be used/.test(document.getElementById('online-say').textContent), null, { timeout: TIMEOUT });
      assert.ok(await guest.page.getByRole('button', { name: 'Play online' }).isEnabled(), 'the guest cannot try again');

      // The host still invites with the same link ("Play online" makes a new one only when none stands).
      assert.equal(await connect(pair), link, 'the refusals did not leave the invitation standing');
      // Both pages start a new run from the title.
      await same(pair, titleShown, 'the title');
      await guest.key('Space');  // any key, from either side
      await same(pair, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');

      // Player 1's picker takes the host's keys only, player 2's the guest's only.
      await guest.key('ArrowRight', 'ArrowRight');
      await pause(500);
      for (let i = 0; i < P1_COLOR; i++) await host.key('ArrowRight');
      await same(pair, (sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), `player 1's colour ${P1_COLOR}`);
      await pause(500);
      await same(pair, (sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), `player 1's colour still ${P1_COLOR}`);
      await host.key('Enter');
      await same(pair, (sc) => sc.reads(...P2_PICKER_LABEL), 'the second picker');
      await host.key('ArrowRight', 'ArrowRight');
      await pause(500);
      for (let i = 0; i < P2_COLOR; i++) await guest.key('ArrowRight');
      await same(pair, (sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), `player 2's colour ${P2_COLOR}`);
      await pause(500);
      await same(pair, (sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), `player 2's colour still ${P2_COLOR}`);
      await guest.key('Enter');
      await same(pair, (sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', 'the arena menu');
      await guest.type('1');
      await guest.key('Enter');
      await same(pair, (sc) => fight(sc, P1_START, P2_START), 'the fight');

      // Each side's fight keys move its own player only, whichever set it uses: the host walks
      // with player 2's Right arrow, the guest with player 1's Z.
      for (let i = 0; i < 3; i++) await host.key('ArrowRight');
      for (let i = 0; i < 2; i++) await guest.key('z');
      await same(pair, (sc) => fight(sc, P1_START + 3, P2_START - 2), 'each player walked by its own side');
      // Both pages draw the online game as they draw one at home, sharply fitted at every
      // refresh: waiting on the channel is not the melt's pacing (which draws 15 frames a second
      // on a canvas of the screen's own size).
      for (const s of [host, guest]) {
        const widths = await s.page.evaluate(async () => {
          const seen = [];
          for (let i = 0; i < 10; i++) {
            seen.push(document.getElementById('screen').width);
            await new Promise((r) => setTimeout(r, 100));
          }
          return seen;
        });
        assert.ok(widths.every((w) => w > 320), `a page fell back to the melt's pacing: canvas widths ${widths}`);
      }
      const inReach = P2_START - 2 - 3;
      for (let i = P1_START + 3; i < inReach; i++) await host.key('x');
      await same(pair, (sc) => fight(sc, inReach, P2_START - 2), 'player 1 in reach');
      let sc;
      for (let hit = 1; hit <= 9; hit++) {
        await host.key('c');
        sc = await same(pair, (x) => fight(x, inReach, P2_START - 2) && p2HealthBlocks(x) === 10 - hit, `hit ${hit}`);
      }
      await host.key('c');
      await same(pair, (x) => x.reads(8, 10, 'FINISH HIM/HER!', 40), 'FINISH HIM/HER!');
      await guest.key('a');
      await same(pair, (x) => x.reads(FIGHTER_ROW, inReach, ':.:', 40), 'the finishing effect');
      await host.key('Space');
      await same(pair, (x) => x.reads(1, 1, 'Player 1 Wins!', 40) && x.reads(2, 1, 'Press escape to end and', 40),
        'the winner screen');

      // Escape on the winner screen, from the guest, ends the game on both pages.
      await guest.key('Escape');
      for (const s of [host, guest]) {
        await s.page.waitForFunction(() => !document.getElementById('ended').hidden, null, { timeout: TIMEOUT });
        assert.match(await s.page.locator('#ended').textContent(), /ended/i);
      }
      await host.page.waitForFunction(() => /online game has ended/.test(document.getElementById('online-say').textContent), null, { timeout: TIMEOUT });
      await guest.page.waitForFunction(() => /online game has ended/.test(document.getElementById('online-say').textContent), null, { timeout: TIMEOUT });
      // The pages' pings end with the game: neither page hears silence afterwards.
      await pause(2500);
      for (const s of [host, guest]) assert.match(await said(s), /online game has ended/);
      assert.deepEqual(host.errors, []);
      assert.deepEqual(guest.errors, []);
    } finally {
      await pair.close();
    }
  });

  // Connected, the panel folds to one line: in the right margin where there is room, else over
  // the screen's top right corner, clear of both health boxes and player 1's "--" (rows 1 to 4,
  // columns 1 to 29 of 40); a tap opens it again, × closes it.
  test('connected, the online panel folds to one line at the edge, off the health boxes, and a tap opens it', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const boxes = (s) => s.page.evaluate(() => {
      const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, height: r.height }; };
      return { panel: box(document.getElementById('online')), screen: box(document.getElementById('screen')),
        line: parseFloat(getComputedStyle(document.getElementById('online-say')).lineHeight) };
    });
    const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    try {
      await connect(pair);
      await same(pair, titleShown, 'the title');
      await pair.guest.page.setViewportSize({ width: 1280, height: 720 });
      await pause(300);
      for (const [side, s] of [['host', pair.host], ['guest', pair.guest]]) {
        const { panel, screen, line } = await boxes(s);
        assert.ok(await s.page.locator('#online').isVisible(), `the ${side}'s panel is not shown`);
        assert.ok(panel.height < 2 * line + 12, `the ${side}'s folded panel is ${panel.height} px tall, more than a line`);
        const hud = { left: screen.left, top: screen.top, right: screen.left + (29 / 40) * (screen.right - screen.left),
          bottom: screen.top + (4 / 25) * screen.height };
        assert.ok(apart(panel, hud), `the ${side}'s folded panel covers the health boxes: ${JSON.stringify({ panel, hud })}`);
        assert.ok(panel.left >= screen.left && panel.right <= (side === 'guest' ? Infinity : screen.right) + 1 && panel.top >= 0,
          `the ${side}'s folded panel is off the edge: ${JSON.stringify({ panel, screen })}`);
      }
      // The guest's wider window has room beside the screen: the line stands outside it.
      const wide = await boxes(pair.guest);
      assert.ok(wide.panel.left >= wide.screen.right, `the folded panel is not beside the screen: ${JSON.stringify(wide)}`);

      await pair.host.page.locator('#online').click();
      await pair.host.page.locator('#online-path').waitFor({ state: 'visible', timeout: TIMEOUT });
      assert.equal(await pair.host.page.evaluate(() => document.activeElement.id), 'screen', 'the tap took the keys from the game');
      assert.ok(await pair.host.page.getByRole('button', { name: 'Close online play' }).isVisible());
      assert.ok((await boxes(pair.host)).panel.height > 2 * wide.line, 'a tap does not open the folded panel');
      await pair.host.page.getByRole('button', { name: 'Close online play' }).click();
      assert.equal(await pair.host.page.locator('#online').isVisible(), false);
      assert.deepEqual([...pair.host.errors, ...pair.guest.errors], []);
    } finally {
      await pair.close();
    }
  });

  test('a host page that floods the guest\'s page leaves it within 64 MB of its resting size', { timeout: 300000 }, async () => {
    // The host sends a whole recorded match and then time readings as fast as the data channel
    // takes them, for 12 s. A data channel cannot hold its sender back as TCP does: the guest's
    // game reads no further than it plays, and its page drops the host, with a bye, once it has
    // sent 8 MB more than was read.
    const pair = await openPair();
    const { guest } = pair;
    try {
      const hostile = await openHostile(pair);
      await guest.page.goto(hostile.link);
      const answer = guest.page.getByRole('textbox', { name: 'Answer' });
      await answer.waitFor({ state: 'visible', timeout: TIMEOUT });
      await hostile.answer(await answer.inputValue());
      await opened(guest);
      await hostile.page.waitForFunction(() => window.hostile.answered, null, { timeout: TIMEOUT });
      await guest.waitFor(titleShown, { what: 'the title', timeout: TIMEOUT });
      await pause(1000);  // the title's last pause: the game then waits for the host's first event
      const cdp = await guest.page.context().newCDPSession(guest.page);
      await cdp.send('HeapProfiler.collectGarbage');
      const resting = await pageMemory(guest, cdp);

      const corpus = readFileSync(fileURLToPath(new URL('../replays/matches.kzr', import.meta.url)), 'latin1');
      // Up to the story's last poll (its Escape and the end left out).
      const match = corpus.split('\n').filter((l) => l).slice(1, -3);
      assert.match(match[match.length - 1], /^t /);
      const lastMicros = match[match.length - 1].split(' ')[1];
      const floodFor = 12000;
      const flooding = hostile.page.evaluate(async ({ lines, micros, ms }) => {
        const { ch } = window.hostile;
        let text = lines.join('\n') + '\n';
        for (let i = 0; i < text.length; i += 16384) ch.send(text.slice(i, i + 16384));
        text = `t ${micros} 00:00:00.00 1\n`.repeat(600);
        let sent = 0;
        const end = Date.now() + ms;
        while (Date.now() < end && ch.readyState === 'open') {
          while (ch.bufferedAmount < 1 << 20 && ch.readyState === 'open') {
            ch.send(text);
            sent += text.length;
          }
          await new Promise((r) => setTimeout(r, 1));
        }
        return sent;
      }, { lines: match, micros: lastMicros, ms: floodFor });
      let peak = { ...resting };
      let done = false;
      flooding.finally(() => { done = true; });
      while (!done) {
        const m = await pageMemory(guest, cdp);
        peak = { wasm: Math.max(peak.wasm, m.wasm), js: Math.max(peak.js, m.js) };
        await pause(100);
      }
      const sent = await flooding;
      const mb = (n) => (n / 2 ** 20).toFixed(1);
      console.log(`the guest page at rest: ${mb(resting.wasm)} MB of WebAssembly memory, ${mb(resting.js)} MB of ` +
        `script heap; at most ${mb(peak.wasm)} and ${mb(peak.js)} MB while the host sent ${mb(sent)} MB of flood`);
      const grown = peak.wasm - resting.wasm + peak.js - resting.js;
      assert.ok(grown < 64 * 2 ** 20, `the guest page grew by ${mb(grown)} MB`);
      // The host was dropped with a bye once it had sent 8 MB more than was read (a slow flood
      // may not get so far in 12 s); the guest's page then plays what it holds, meets the
      // flood's readings or the connection's end, and says that the online game is over.
      const heard = await hostile.page.evaluate(() => window.hostile.heard);
      const bye = heard.match(/\nbye ([^\n]*)\n/);
      console.log(bye ? `the guest's page sent the host a bye: ${bye[1]}` : 'the guest\'s page did not drop the host');
      if (bye) assert.equal(bye[1], 'more than 8 MB sent ahead of what was read');
      await guest.page.waitForFunction(() => /online game (is over|ends)/.test(document.getElementById('online-say').textContent),
        null, { timeout: TIMEOUT }).catch(async (e) => {
        throw new Error(`${e.message}; the guest's page says: ${await said(guest)}`);
      });
      console.log(`the guest's page says: ${await said(guest)}`);
      assert.deepEqual(guest.errors, []);
    } finally {
      await pair.close();
    }
  });

  test('a guest page\'s bursts of keys through its data channel leave player 1 the host\'s', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const { host, guest } = pair;
    // The guest's channel, as the page's script sends on it, for keys sent in one message each.
    await guest.context.addInitScript(() => {
      const send = RTCDataChannel.prototype.send;
      RTCDataChannel.prototype.send = function (...args) {
        if (this.label === 'kazum') window.kazumTestChannel = this;  // the game's, not the pages' own
        return send.apply(this, args);
      };
    });
    const burst = (...keys) => guest.page.evaluate((text) => window.kazumTestChannel.send(text),
      keys.map((k) => `key ${k}\n`).join(''));
    try {
      await connect(pair);
      await same(pair, titleShown, 'the title');
      await pause(1500);  // the title's last pause, then its key wait
      // A space (the title's key), then Right x7 and Enter: player 1's to press in its picker.
      await burst('c32', ...Array(7).fill('x77'), 'c13');
      await same(pair, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');
      await pause(500);
      let sc = await host.waitFor((x) => x.reads(...PICKER_HEADING), { what: 'the first picker' });
      assert.ok(!sc.reads(...P2_PICKER_LABEL), `player 1's colour was confirmed:\n${sc.dump()}`);
      assert.equal(sc.text(...P1_PICKER_NUMBER, 3), '   ', `player 1's colour moved:\n${sc.dump()}`);
      for (let i = 0; i < P1_COLOR; i++) await host.key('ArrowRight');
      await same(pair, (x) => pickerShows(x, P1_PICKER_NUMBER, P1_COLOR), `player 1's colour ${P1_COLOR}`);
      await host.key('Enter');
      await same(pair, (x) => x.reads(...P2_PICKER_LABEL), 'the second picker');
      for (let i = 0; i < P2_COLOR; i++) await guest.key('ArrowRight');
      await guest.key('Enter');
      await same(pair, (x) => x.text(SELECT_ROW, 1, 8) === 'Select: ', 'the arena menu');
      // The break key ("*Break*" would end the host's run at its next key), then the arena, Enter
      // and x x x: in the fight the guest's own walk right, not player 1's.
      await burst('b');
      await pause(500);
      sc = await host.waitFor((x) => x.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
      assert.ok(!sc.text(SELECT_ROW, 1, 40).includes('Break') && sc.text(SELECT_ROW + 1, 1, 40).trim() === '',
        `the guest's break key acted:\n${sc.dump()}`);
      await burst('c49', 'c13', 'c120', 'c120', 'c120');
      await same(pair, (x) => fight(x, P1_START, P2_START + 3), 'player 2 walked right, player 1 where it began');
      await pause(500);
      await same(pair, (x) => fight(x, P1_START, P2_START + 3), 'player 1 still where it began');
      assert.deepEqual(host.errors, []);
      assert.deepEqual(guest.errors, []);
    } finally {
      await pair.close();
    }
  });

  test('the host\'s page says when the guest closes its page, and its keys play both players', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const { host, guest } = pair;
    try {
      await connect(pair);
      await same(pair, titleShown, 'the title');
      await host.key('Space');
      await same(pair, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');
      const closedAt = Date.now();
      await guest.page.close();
      await host.page.waitForFunction(() => /The guest closed its page/.test(document.getElementById('online-say').textContent),
        null, { timeout: 10000 });
      const took = Date.now() - closedAt;
      console.log(`the host's page said the guest had gone ${took} ms after the guest's page closed`);
      assert.ok(took <= 2000, `the host's page took ${took} ms to say the guest had gone`);
      assert.match(await said(host), /keyboard plays both players/);
      const history = await told(host);
      assert.ok(!history.some((t) => /fail|lost/.test(t)), `a closed page told as a failure: ${history.join(' | ')}`);
      // The host's keyboard now picks player 2's colour too.
      await host.key('Enter');
      await host.waitFor((x) => x.reads(...P2_PICKER_LABEL), { what: 'the second picker' });
      await host.key('ArrowRight', 'ArrowRight');
      await host.waitFor((x) => pickerShows(x, P2_PICKER_NUMBER, 2), { what: 'player 2\'s colour 2 from the host' });
      assert.deepEqual(host.errors, []);
    } finally {
      await pair.close();
    }
  });

  test('the guest\'s page says when the host closes its page, and shows its ended state', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const { host, guest } = pair;
    try {
      await connect(pair);
      await same(pair, titleShown, 'the title');
      await host.page.close();
      await guest.page.waitForFunction(() => !document.getElementById('ended').hidden, null, { timeout: 10000 });
      await guest.page.waitForFunction(() => /The host closed its page/.test(document.getElementById('online-say').textContent),
        null, { timeout: 10000 });
      assert.match(await said(guest), /online game is over/);
      const history = await told(guest);
      assert.ok(!history.some((t) => /fail|lost/.test(t)), `a closed page told as a failure: ${history.join(' | ')}`);
      assert.ok(await guest.page.locator('#ended').isVisible());
      // Its next key plays a game of its own from the title.
      await guest.key('Space');
      await guest.waitFor(titleShown, { what: 'the title of a run of its own' });
      assert.deepEqual(guest.errors, []);
    } finally {
      await pair.close();
    }
  });

  test('a page whose other side goes quiet for 5 s says it waits for it, until it is heard again', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const { host, guest } = pair;
    try {
      // The guest's page can be made to send nothing (whole messages are dropped, so what it
      // sends after is still the protocol).
      await guest.context.addInitScript(() => {
        const send = RTCDataChannel.prototype.send;
        RTCDataChannel.prototype.send = function (data) {
          if (!window.kazumMuted) send.call(this, data);
        };
      });
      await connect(pair);
      await same(pair, titleShown, 'the title');
      const mutedAt = Date.now();
      await guest.page.evaluate(() => { window.kazumMuted = true; });
      await host.page.waitForFunction(() => document.getElementById('online-say').textContent === 'Waiting for the other side.',
        null, { timeout: 15000 });
      const took = Date.now() - mutedAt;
      console.log(`the host's page said it waits for the other side ${took} ms after the guest's page went quiet`);
      assert.ok(took >= 3000, `said after ${took} ms, before the link was quiet for long`);
      await guest.page.evaluate(() => { window.kazumMuted = false; });
      await host.page.waitForFunction(() => document.getElementById('online-say').textContent === 'The other side is heard again.',
        null, { timeout: 10000 });
      // The run goes on over the same link.
      await guest.key('Space');
      await same(pair, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');
      assert.deepEqual(host.errors, []);
      assert.deepEqual(guest.errors, []);
    } finally {
      await pair.close();
    }
  });

  // A browser killed says nothing: the other page notices the silence on the data channel, within
  // 2 s, and says the connection is lost (not that a page was closed); a page only held up, its
  // browser alive, is not taken for gone.
  const killed = [
    { dies: 'guest', lives: 'host', words: /The connection with the guest is lost \(.*\)\. Your keyboard plays both players now\./ },
    { dies: 'host', lives: 'guest', words: /The connection with the host is lost \(.*\): the online game is over\./ },
  ];
  for (const { dies, lives, words } of killed) {
    test(`the ${lives}'s page says within 2 s that the ${dies}'s browser has gone when it is killed`, { timeout: 300000 }, async () => {
      const pair = await openPair({ killable: dies });
      const alive = pair[lives];
      try {
        await connect(pair);
        await same(pair, titleShown, 'the title');
        await alive.key('Space');
        await same(pair, (sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), 'the first picker');
        // A page whose script is held up for 3 s (its browser alive) is not taken for gone.
        await pair[dies].page.evaluate(() => { const end = Date.now() + 3000; while (Date.now() < end); });
        await pause(1000);
        const history = await told(alive);
        assert.ok(!history.some((t) => words.test(t) || /could not|closed its page/.test(t)),
          `the ${lives}'s page took the ${dies}'s held-up page for gone: ${history.join(' | ')}`);
        const killedAt = Date.now();
        pair.kill();
        await alive.page.waitForFunction((w) => new RegExp(w).test(document.getElementById('online-say').textContent),
          words.source, { timeout: 30000 });
        const took = Date.now() - killedAt;
        console.log(`the ${lives}'s page said the connection was lost ${took} ms after the ${dies}'s browser was killed`);
        assert.ok(took <= 2000, `the ${lives}'s page took ${took} ms to say the ${dies} had gone`);
        assert.doesNotMatch(await said(alive), /closed its page/);
        assert.deepEqual(alive.errors, []);
      } finally {
        await pair.close();
      }
    });
  }

  // ?stun= with several servers: each is an ICE server of its own, and one this browser refuses is
  // left out, saying so, while the others serve (a refused one used to spoil the whole list).
  test('?stun= names several servers, each its own, and one bad one spoils none', { timeout: 300000 }, async () => {
    const pair = await openPair();
    const { host, guest } = pair;
    try {
      const good = ['stun:10.77.0.1:3478', 'stun:10.77.0.1:3479'];
      for (const s of [host, guest]) {
        await s.context.addInitScript(() => {
          const Real = window.RTCPeerConnection;
          const made = [];
          window.kazumConnections = made;
          window.RTCPeerConnection = function RTCPeerConnection(config) {
            const pc = new Real(config);
            made.push(pc);
            return pc;
          };
          window.RTCPeerConnection.prototype = Real.prototype;
        });
      }
      await host.page.goto(`${pair.base}?stun=${encodeURIComponent(`${good[0]}, stun:no such host,${good[1]}`)}`);
      await connect(pair, host.page.url());
      await same(pair, titleShown, 'the title');
      for (const s of [host, guest]) {
        const servers = await s.page.evaluate(() => window.kazumConnections
          .filter((pc) => pc.connectionState !== 'closed').map((pc) => pc.getConfiguration().iceServers.map((x) => x.urls)));
        assert.deepEqual(servers, [good.map((u) => [u])], 'the ICE servers are not one for each good address');
        const history = await told(s);
        assert.ok(history.some((t) => /Left out of \?stun=.*"stun:no such host"/.test(t)),
          `the bad address was not told: ${history.join(' | ')}`);
      }
    } finally {
      await pair.close();
    }
  });

  // The servers the page's host chose, in online.json beside the page; a relay's credentials from
  // the page's server (made with the relay's secret, which stays there); ?stun= and ?turn=
  // overriding the file. Each server here is a UDP port that never answers: the invitation and the
  // answer are ready within 3 s all the same. Served at the namespace's address, no warning.
  test('online.json names the servers, ?stun= and ?turn= override it, and a server that never answers holds nothing up', { timeout: 300000 }, async () => {
    const silent = await Promise.all([0, 1, 2, 3].map(() => new Promise((resolve) => {
      const socket = dgram.createSocket('udp4');
      socket.bind(0, '10.77.0.1', () => resolve(socket));
    })));
    const at = (i) => `10.77.0.1:${silent[i].address().port}`;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-online-json-'));
    const secret = 'the-relay-secret-never-sent-5e1d';
    const file = path.join(dir, 'online.json');
    fs.writeFileSync(file, JSON.stringify({ stun: [`stun:${at(0)}`], turn: [`turn:${at(1)}?transport=udp`],
      credentials: 'turn-credentials' }));
    const pair = await openPair({ extra: { '/online.json': file },
      serverOptions: { host: '10.77.0.1', turnSecret: secret, turnLifetime: 3600 } });
    const { host, guest } = pair;
    const bodies = [];
    try {
      for (const s of [host, guest]) {
        s.page.on('response', async (r) => { bodies.push(await r.text().catch(() => '')); });
        await s.context.addInitScript(() => {
          const Real = window.RTCPeerConnection;
          const made = [];
          window.kazumConnections = made;
          window.RTCPeerConnection = function RTCPeerConnection(config) {
            const pc = new Real(config);
            made.push(pc);
            return pc;
          };
          window.RTCPeerConnection.prototype = Real.prototype;
        });
      }
      // The servers of the live connection, each with its user name and password.
      const servers = (s) => s.page.evaluate(() => window.kazumConnections
        .filter((pc) => pc.connectionState !== 'closed')
        .map((pc) => pc.getConfiguration().iceServers.map((x) => ({ urls: x.urls, username: x.username, credential: x.credential }))));
      const checkServers = async (s, stun, turn) => {
        const [list] = await servers(s);
        assert.deepEqual(list.map((x) => x.urls), [[stun], [turn]]);
        assert.equal(list[0].username || '', '');
        const { username, credential } = list[1];
        const expiry = Number(username.split(':')[0]);
        const now = Date.now() / 1000;
        assert.ok(expiry > now + 3500 && expiry < now + 3700, `the relay's user name ${username}`);
        assert.equal(credential, crypto.createHmac('sha1', secret).update(username).digest('base64'));
      };
      // The invitation, asked for and ready, in how many milliseconds.
      const invite = async (page) => {
        await host.page.goto(page);
        await host.page.waitForFunction(() => typeof Module !== 'undefined' && Module.calledRun, null, { timeout: TIMEOUT });
        const started = Date.now();
        await host.page.getByRole('button', { name: 'Play online' }).click();
        await host.page.getByRole('textbox', { name: 'Invitation' }).waitFor({ state: 'visible', timeout: TIMEOUT });
        return Date.now() - started;
      };
      const took = await invite(pair.base);
      console.log(`the invitation was ready ${took} ms after it was asked for, its servers silent`);
      assert.ok(took < 4000, `the invitation took ${took} ms`);
      await checkServers(host, `stun:${at(0)}`, `turn:${at(1)}?transport=udp`);
      assert.doesNotMatch(await said(host), /Warning|only a player on this same network/);

      const query = `?stun=${encodeURIComponent(`stun:${at(2)}`)}&turn=${encodeURIComponent(`turn:${at(3)}`)}`;
      const tookQuery = await invite(`${pair.base}${query}`);
      assert.ok(tookQuery < 4000, `the invitation took ${tookQuery} ms`);
      await checkServers(host, `stun:${at(2)}`, `turn:${at(3)}`);

      // The guest's answer, in as little time; then the two pages connect on their network.
      const link = await host.page.getByRole('textbox', { name: 'Invitation' }).inputValue();
      const started = Date.now();
      await guest.page.goto(link);
      await guest.page.getByRole('textbox', { name: 'Answer' }).waitFor({ state: 'visible', timeout: TIMEOUT });
      const tookAnswer = Date.now() - started;
      console.log(`the guest's answer was ready ${tookAnswer} ms after its page was opened`);
      assert.ok(tookAnswer < 4000 + 5000, `the answer took ${tookAnswer} ms`);  // the page's load too
      await checkServers(guest, `stun:${at(2)}`, `turn:${at(3)}`);  // the link keeps the query
      await host.page.getByRole('textbox', { name: 'Answer' }).fill(await guest.page.getByRole('textbox', { name: 'Answer' }).inputValue());
      await host.page.getByRole('button', { name: 'Connect' }).click();
      for (const s of [host, guest]) await opened(s);
      await same(pair, titleShown, 'the title');
      for (const b of bodies) assert.ok(!b.includes(secret), 'the page was sent the secret');
      assert.ok(bodies.some((b) => b.includes('"credential"')), 'the page asked for no credentials');
      for (const s of [host, guest]) assert.deepEqual(s.errors, []);
    } finally {
      await pair.close();
      for (const socket of silent) socket.close();
      fs.rmSync(dir, { recursive: true });
    }
  });
}
