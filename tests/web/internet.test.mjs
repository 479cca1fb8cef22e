// Two pages in two homes of a simulated internet, made of network namespaces that the test makes
// and deletes: an "internet" (198.51.100.0/24, a bridge) with the page's server and the relay of
// scripts/relay.sh (coturn), and two homes (10.1.0.0/24, 10.2.0.0/24), each behind a router that
// masquerades with iptables. Behind two routers whose mapping does not depend on the destination
// the pages connect with STUN alone (no relay candidate in the selected pair), even with the
// answer pasted after the guest's checks have given up on the host; with one router symmetric
// (--random-fully: a new outside port for every destination) they connect only through the
// relay. Either way they play a whole match, both pages the same at every screen. With the
// symmetric router and the relay stopped (nothing at its address), both pages say within 10 s of
// the answer being pasted that no direct path exists and a relay is needed; with the relay
// refusing the pages' credentials, that it refused and why. Each home's Chromium runs inside it.
// Nothing outside the namespaces is contacted.
// It needs root, ip, iptables and coturn; elsewhere it is skipped, saying why.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { readSecret, serve } from '../../tools/web_server.mjs';
import { webDir } from './harness.mjs';
import {
  FIGHTER_ROW, P1_PICKER_NUMBER, P2_PICKER_LABEL, P2_PICKER_NUMBER, PICKER_HEADING, SELECT_ROW, TITLE,
  fighterAt, p2HealthBlocks, pickerShows, titleShown,
} from './game_flow.mjs';
import {
  SERVER, browserIn, invite, names, runInside, selectedPair, sessionIn, skipWhy, startRelay,
} from './simulated_internet.mjs';

const TIMEOUT = 30000;
const INSIDE = process.env.KAZUM_NETNS === 'inside';

// The cases: the second router symmetric or not, and the relay there or stopped (then refusing).
const cases = [
  { name: 'e', symmetric: false, what: 'connect, two routers with endpoint-independent mappings: with STUN alone' },
  { name: 's', symmetric: true, what: 'connect, one router symmetric: through the relay only' },
  { name: 'n', symmetric: true, stopped: true, what: 'say, one router symmetric and the relay stopped or refusing, that no path exists' },
];

if (!INSIDE) {
  for (const { name, symmetric, what } of cases) {
    test(`two pages in two homes ${what}`, { timeout: 600000 }, async (t) => {
      const why = skipWhy();
      if (why) {
        t.skip(why);
        return;
      }
      const code = await runInside(names(`${process.pid}${name}`), symmetric, ['--test-reporter=dot',
        fileURLToPath(import.meta.url)], { KAZUM_NETNS: 'inside', KAZUM_CASE: name }, 540000);
      assert.equal(code, 0, 'the test inside the simulated internet failed (see above)');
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
    await s.page.waitForFunction(() => !document.getElementById('ended').hidden, null, { timeout: TIMEOUT });
  }
}

function defineTest() {
  const { symmetric, stopped } = cases.find((c) => c.name === process.env.KAZUM_CASE);
  const [home1, home2] = process.env.KAZUM_HOMES.split(',');
  test(stopped ? 'no path' : symmetric ? 'through the relay' : 'with STUN alone', { timeout: 400000 }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-internet-'));
    const browsers = [];
    let relay = null;
    let server = null;
    try {
      relay = await startRelay(dir);
      const config = path.join(dir, 'online.json');
      // A stopped relay: its address, where nothing answers (the STUN server still does).
      const turn = `turn:${SERVER}:${stopped ? 3479 : 3478}?transport=udp`;
      fs.writeFileSync(config, JSON.stringify({ stun: [`stun:${SERVER}:3478`], turn: [turn],
        credentials: 'turn-credentials' }));
      let url;
      ({ server, url } = await serve(webDir, 0, { '/online.json': config },
        { host: SERVER, turnSecret: readSecret(relay.secretFile) }));
      const open = async (home) => {
        const b = await browserIn(home, dir);
        browsers.push(b);
        return sessionIn(b, server, url);
      };
      const host = await open(home1);
      const guest = await open(home2);
      if (stopped) {
        // Both say so within 10 s of the answer pasted, and the host may invite again. Then the
        // relay running but refusing the credentials that a server with another secret makes:
        // both say that it refused, and why.
        const refusingConfig = path.join(dir, 'refusing.json');
        fs.writeFileSync(refusingConfig, JSON.stringify({ stun: [`stun:${SERVER}:3478`],
          turn: [`turn:${SERVER}:3478?transport=udp`], credentials: 'turn-credentials' }));
        const refusing = await serve(webDir, 0, { '/online.json': refusingConfig },
          { host: SERVER, turnSecret: 'not the relay\'s secret' });
        try {
          for (const [pages, base, why] of [[[host, guest], url, `but the relay did not answer (${turn}).`],
            [null, refusing.url, 'but the relay refused: 401 Unauthorized.']]) {
            const [h, g] = pages || [await sessionIn(host.browser, refusing.server, base),
              await sessionIn(guest.browser, refusing.server, base)];
            const pasted = await invite(h, g, base, TIMEOUT);
            const words = `no direct path exists between the two networks and a relay is needed, ${why}`;
            for (const [s, said] of [[h, `The connection could not be made: ${words} Press "Play online" to try again.`],
              [g, `Nothing has come from the host's page yet: if they have connected with this answer, ${words}`]]) {
              await s.page.waitForFunction((w) => document.getElementById('online-say').textContent.endsWith(w), said,
                { timeout: Math.max(1, pasted + 10000 - Date.now()) }).catch(() => {});
              assert.ok((await s.page.locator('#online-say').textContent()).endsWith(said),
                `within 10 s of the answer: ${await s.page.locator('#online-say').textContent()}`);
              assert.equal(await selectedPair(s.page), null);
              assert.deepEqual(s.errors, []);
            }
            console.log(`no path, ${why} Both pages said so ${Date.now() - pasted} ms after the answer was pasted.`);
            assert.ok(await h.page.getByRole('button', { name: 'Play online' }).isEnabled());
            if (!pages) for (const s of [h, g]) await s.context.close();
          }
        } finally {
          await new Promise((resolve) => refusing.server.close(resolve));
        }
        return;
      }
      // Behind the two endpoint-independent routers, the host pastes the answer only once the
      // guest's checks have given up on it (as a player copying it through a chat may take that
      // long): the guest's page says nothing has come yet, does not give up, and connects.
      const late = async () => {
        await guest.page.waitForFunction(() => window.kazumConnections.some((c) => c.connectionState === 'failed'),
          null, { timeout: 60000 });
        await new Promise((r) => setTimeout(r, 500));
        const said = await guest.page.evaluate(() => window.kazumStats.said);
        assert.ok(said.at(-1).includes('Nothing has come from the host\'s page yet: if they have connected with this answer, '),
          said.at(-1));
        assert.ok(!said.some((t) => /could not be made/.test(t)), said.join(' | '));
        assert.ok(await guest.page.getByRole('textbox', { name: 'Answer' }).isVisible(), 'the answer code is gone');
      };
      await invite(host, guest, url, TIMEOUT, symmetric ? null : late);
      for (const s of [host, guest]) {
        await s.page.waitForFunction(() => window.kazumStats.said.some((t) => t.startsWith('Connected. ')), null,
          { timeout: TIMEOUT });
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
      if (relay) await relay.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
