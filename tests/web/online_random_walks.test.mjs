// Online play between two pages with 50 ms of delay each way (each page's data channels hold
// every message that long: this kernel has no netem), the guest's page predicting its own keys.
// Both sides walk at random in the fight for 60 s, often at once, so that the guest's predictions
// are corrected again and again; once the keys stop, both screens are the same, neither page
// says the game went out of step, and what the host's page sent on its channel (its events, in
// the form of a recording's lines; the page keeps no recording of an online run) checks with the
// desktop's --replay FILE --check.
//
// It runs inside a network namespace of its own (online_pair.mjs), as root; elsewhere it is
// skipped, saying why.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import {
  FLOOR, INSIDE, connect, delayedSend, hostRecording, openPair, same, testInNamespace,
  toFight, told,
} from './online_pair.mjs';

const DELAY_MS = 50;
const PLAY_MS = 60000;
const here = path.dirname(new URL(import.meta.url).pathname);
// The desktop program, for --check: the native build the test command makes first.
const desktop = process.env.KAZUM_DESKTOP_GAME || path.join(here, '..', '..', 'build', 'kazum');

// A generator of the test's own, seeded and printed, so that a failing run can be told again.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Before the guest's page runs: its game traces each correction of its prediction on the console.
function traceGuest() {
  window.Module = window.Module || {};
  (window.Module.preRun ||= []).push(() => { ENV.KAZUM_TRACE_PRESENT = '1'; });
}

if (!INSIDE) {
  testInNamespace('two pages walking at random for 60 s at 50 ms each way stay in step, in a network namespace of their own',
    import.meta.url, `kazum-walks-${process.pid}`);
} else {
  test('both sides walk at random for 60 s, the guest predicting: the same screens, no divergence, a recording that checks',
    { timeout: 400000 }, async () => {
      const seed = Number(process.env.KAZUM_SEED || Date.now() % 1000000);
      console.log(`seed ${seed} (KAZUM_SEED=${seed} plays the same keys)`);
      const rng = random(seed);
      const pair = await openPair({ init: { script: delayedSend, arg: DELAY_MS } });
      const { host, guest } = pair;
      const logged = { host: [], guest: [] };
      for (const side of ['host', 'guest']) pair[side].page.on('console', (m) => logged[side].push(m.text()));
      await guest.context.addInitScript(traceGuest);
      const dir = mkdtempSync(path.join(os.tmpdir(), 'kazum-walks-'));
      try {
        await connect(pair);
        await toFight(pair);
        // Each side walks its own player with the arrows, both ways about as often, so that each
        // stays within the arena's walls.
        const ends = Date.now() + PLAY_MS;
        let presses = 0;
        while (Date.now() < ends) {
          const side = rng() < 0.5 ? host : guest;
          const key = rng() < 0.5 ? 'ArrowLeft' : 'ArrowRight';
          const hold = [20, 40, 80][Math.floor(rng() * 3)];
          // Not awaited: the other side may press while this key is held.
          side.page.keyboard.press(key, { delay: hold }).catch(() => {});
          presses++;
          await new Promise((r) => setTimeout(r, hold + rng() * 120));
        }
        await new Promise((r) => setTimeout(r, 200));
        const screen = await same(pair, (sc) => sc.reads(15, 1, FLOOR, 115), 'the fight once the keys stopped');
        // Read once more a second later: neither screen moved on, and still the same.
        await new Promise((r) => setTimeout(r, 1000));
        const again = await same(pair, (sc) => sc.reads(15, 1, FLOOR, 115), 'the fight a second later');
        assert.equal(again.dump(), screen.dump(), 'a screen moved on after the keys had stopped');
        console.log(`${presses} presses in ${PLAY_MS / 1000} s; the screens agree`);
        for (const [side, s] of [['host', host], ['guest', guest]]) {
          const history = await told(s);
          assert.ok(!history.some((x) => /out of step|internal error|lost|left|over|ended/.test(x)),
            `the ${side}'s page said: ${history.join(' | ')}`);
          assert.ok(!logged[side].some((x) => /out of step|internal error/.test(x)),
            `the ${side}'s page logged: ${logged[side].filter((x) => /out of step|internal error/.test(x)).join(' | ')}`);
          assert.deepEqual(s.errors, []);
        }
        const corrected = logged.guest.filter((x) => x.startsWith('kazum-trace net-rollback ')).length;
        console.log(`the guest's page corrected its prediction ${corrected} times`);
        assert.ok(corrected > 0, 'no key of the host\'s ever came before a predicted one');

        // The host's events so far, its last ones on their way too: a recording cut short, every
        // read of which --check replays.
        const file = path.join(dir, 'online.kzr');
        await new Promise((r) => setTimeout(r, 2 * DELAY_MS + 200));
        writeFileSync(file, await hostRecording(host));
        if (existsSync(desktop)) {
          const r = spawnSync(desktop, ['--replay', file, '--check'], {
            encoding: 'utf8', env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' }, timeout: 120000,
          });
          assert.equal(r.status, 0, `the desktop's --check: ${r.stdout}${r.stderr}`);
          assert.match(r.stdout, /all as recorded/);
          console.log(r.stdout.trim());
        } else {
          console.log(`# no desktop build at ${desktop}: --check not run`);
        }
      } finally {
        await pair.close();
        rmSync(dir, { recursive: true, force: true });
      }
    });
}
