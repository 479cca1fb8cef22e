// The page's controls beyond the keyboard, in a real Chromium: gamepads through a stand-in for
// navigator.getGamepads (plain objects with the standard mapping, which the test presses), the
// idle cost of polling them, and the "Keys" button's key-setup screen, kept across a reload.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { Session } from './harness.mjs';
import { P1_PICKER_NUMBER, P2_PICKER_NUMBER, PICKER_HEADING, SELECT_ROW, TITLE, fighterAt, p2HealthBlocks,
  pickColors, pickerShows, titleShown, typedLine } from './game_flow.mjs';

const P1_COLOR = 3;
const P2_COLOR = 5;
const sleep = (t) => new Promise((r) => setTimeout(r, t));

// Runs in the page before its scripts: `window.kazumPads` are the pads the browser shows. Their
// time stamps stay 0 (as if the browser kept none), or with ?stamps=1 move at every change of an
// input and only then, as browsers' do.
function standInGamepads() {
  const stamps = new URLSearchParams(location.search).get('stamps') === '1';
  const pad = (index) => ({
    index, id: `stand-in pad ${index}`, connected: true, mapping: 'standard', timestamp: stamps ? 1 : 0,
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    axes: [0, 0, 0, 0],
  });
  window.kazumPads = [];
  // Plugged in: the browser says so with gamepadconnected (at the page's load for those there
  // before). Unplugged: only the list shows it (the event is the test's own, below).
  const tell = (index) => {
    const e = new Event('gamepadconnected');
    Object.defineProperty(e, 'gamepad', { value: window.kazumPads[index] });
    window.dispatchEvent(e);
  };
  window.kazumPlug = (index) => {
    window.kazumPads[index] = pad(index);
    if (document.readyState === 'complete') tell(index);
  };
  window.kazumUnplug = (index) => { window.kazumPads[index] = null; };
  window.addEventListener('load', () => window.kazumPads.forEach((p, i) => { if (p) tell(i); }));
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true,
    value() { return window.kazumPads.map((p) => (p ? { ...p, buttons: p.buttons.map((b) => ({ ...b })) } : null)); },
  });
  const plug = new URLSearchParams(location.search).get('pads');
  for (let i = 0; i < Number(plug || 0); i++) window.kazumPlug(i);
}

// Standard mapping buttons.
const A = 0; const B = 1; const BACK = 8; const UP = 12; const LEFT = 14; const RIGHT = 15;

async function setButton(s, pad, button, pressed) {
  await s.page.evaluate(([p, b, down]) => {
    const x = window.kazumPads[p].buttons[b];
    x.pressed = down;
    x.value = down ? 1 : 0;
    if (window.kazumPads[p].timestamp) window.kazumPads[p].timestamp++;
  }, [pad, button, pressed]);
}

async function tap(s, pad, button, times = 1) {
  for (let i = 0; i < times; i++) {
    await setButton(s, pad, button, true);
    await sleep(80);  // a quick tap
    await setButton(s, pad, button, false);
    await sleep(60);
  }
}

const fighters = (sc) => [P1_COLOR, P2_COLOR].map((color) => {
  for (let c = 1; c < 39; c++) if (fighterAt(sc, c, color)) return c;
  return null;
});

// The CPU time (user + system, seconds) of this process's descendants: the browser's processes.
function treeCpuSeconds(pid) {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      times.set(Number(entry), (Number(f[11]) + Number(f[12])) / 100);
      if (!children.has(Number(f[1]))) children.set(Number(f[1]), []);
      children.get(Number(f[1])).push(Number(entry));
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

test('two pads and no keyboard play a whole match', { timeout: 180000 }, async () => {
  const s = await Session.open({ url: '?pads=2', init: standInGamepads });
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await tap(s, 0, A);  // pad 0 takes player 1
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
    await tap(s, 0, RIGHT, P1_COLOR);
    await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), { what: "player 1's colour" });
    await tap(s, 0, A);
    await s.waitFor((sc) => sc.reads(5, 18, 'Player 2 Color: ', 40), { what: 'the second picker' });
    await tap(s, 1, RIGHT, P2_COLOR);  // pad 1 takes player 2 at its first press
    await s.waitFor((sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), { what: "player 2's colour" });
    await tap(s, 1, A);
    await s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
    await tap(s, 0, UP);
    await s.waitFor((sc) => typedLine(sc, 2).replace(/[ \u2588]+$/, '') === '1', { what: '1 typed' });
    await tap(s, 0, UP);
    await s.waitFor((sc) => typedLine(sc, 2).replace(/[ \u2588]+$/, '') === '2', { what: '2 typed' });
    await tap(s, 0, A);
    await s.waitFor((sc) => fighters(sc).join() === '2,20' && sc.reads(5, 1, 'V'.repeat(30), 3), { what: 'arena 2' });

    await setButton(s, 0, RIGHT, true);
    await setButton(s, 1, LEFT, true);
    let both = false;
    let last = null;
    const end = Date.now() + 30000;
    while (Date.now() < end) {
      const [p1, p2] = fighters(await s.screen());
      if (p1 !== null && p2 !== null) {
        last = [p1, p2];
        both ||= p1 > 2 && p2 < 20 && p2 - p1 > 3;
        if (p2 - p1 === 3) break;
      }
    }
    await setButton(s, 0, RIGHT, false);
    await setButton(s, 1, LEFT, false);
    assert.ok(both, 'the two never walked at once');
    assert.equal(last[1] - last[0], 3, `the fighters never met: ${last}`);
    await tap(s, 0, A, 9);
    await s.waitFor((sc) => p2HealthBlocks(sc) === 1, { what: 'nine hits' });
    await tap(s, 0, A);
    await s.waitFor((sc) => sc.reads(8, 10, 'FINISH HIM/HER!', 40), { what: 'FINISH HIM/HER!' });
    await tap(s, 0, B);
    await s.waitFor((sc) => sc.reads(12, last[0], ':.:', 40), { what: 'the finishing effect' });
    await tap(s, 1, A);
    await s.waitFor((sc) => sc.reads(1, 1, 'Player 1 Wins!', 40), { what: 'the winner' });
    await tap(s, 1, BACK);
    await s.page.waitForFunction(() => window.kazumStats.ended, null, { timeout: 10000 });
    assert.deepEqual(s.errors, []);
    console.log(`pads: met at columns ${last[0]} and ${last[1]}, both walking at once; Back ended the game`);
  } finally {
    await s.close();
  }
});

// The browser's CPU over `seconds`, and the pads' reads a second meanwhile.
async function measure(s, seconds) {
  const polls0 = (await s.stats()).padPolls;
  const cpu0 = treeCpuSeconds(process.pid);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const wall = (Date.now() - t0) / 1000;
  return { cpu: (treeCpuSeconds(process.pid) - cpu0) / wall, reads: ((await s.stats()).padPolls - polls0) / wall };
}

// The pads' reads cost the page what a timer's wake-ups cost the browser, about a quarter of a
// millisecond each: 0.7% of a core at 25 a second on the development machine (below its noise
// only at 10 a second, which would miss a quick tap). Chromium's own gamepad polling thread
// (1.2%) runs with pads or none, so it is in both figures below. The bound catches a return to
// reading at every animation frame (10% of a core), not the 1% the desktop keeps.
test('the pads are read while one is plugged in, a refresh apart only while in use', { timeout: 120000 }, async () => {
  const s = await Session.open({ url: '?pads=2', init: standInGamepads });
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await sleep(3500);  // the start's activity over
    const idle = await measure(s, 10);
    // In use: a held button reads once a refresh.
    await setButton(s, 0, UP, true);
    const used = await measure(s, 2);
    await setButton(s, 0, UP, false);
    await s.page.evaluate(() => { window.kazumUnplug(0); window.kazumUnplug(1); });
    await sleep(500);
    const none = await measure(s, 10);
    console.log(`pads: the title with two pads, ${(100 * idle.cpu).toFixed(2)}% of a core (the browser's ` +
      `processes, 10 s), ${idle.reads.toFixed(1)} reads a second; with a button held ${used.reads.toFixed(1)} a second; ` +
      `none plugged in: ${(100 * none.cpu).toFixed(2)}%, ${none.reads.toFixed(1)} reads a second`);
    assert.ok(used.reads > 30, `${used.reads} reads a second with a button held`);
    // 25 a second at rest (every 40 ms); a loaded machine's late timers read fewer.
    assert.ok(idle.reads >= 16 && idle.reads <= 40, `${idle.reads} reads a second with pads idle`);
    assert.equal(none.reads, 0, 'the pads are read with none plugged in');
    // The machine's other load shows in both figures alike: the pads' own cost is the difference.
    assert.ok(idle.cpu - none.cpu < 0.03, `the pads cost ${(100 * (idle.cpu - none.cpu)).toFixed(2)}% of a core`);
    // Plugged in again: read from its gamepadconnected on, and it plays.
    await s.page.evaluate(() => window.kazumPlug(0));
    await sleep(200);
    await tap(s, 0, A);
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
  } finally {
    await s.close();
  }
});

// No pad is read before the browser tells of one (each read wakes the page; Chromium's own
// gamepad thread costs what it costs whatever the page does), nor while the page is hidden.
test('no pad is read before one connects, nor while the page is hidden', { timeout: 60000 }, async () => {
  const s = await Session.open({ init: standInGamepads });
  const polls = async () => (await s.stats()).padPolls;
  const hide = (hidden) => s.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await sleep(2500);
    assert.equal(await polls(), 0, 'the pads were read before any connected');
    await s.page.evaluate(() => window.kazumPlug(0));
    await sleep(500);
    assert.ok(await polls() > 5, 'a pad connected is not read');
    await hide(true);
    await sleep(200);
    const before = await polls();
    await sleep(2000);
    assert.equal(await polls() - before, 0, 'the pads were read while the page was hidden');
    await hide(false);
    await tap(s, 0, A);
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker, by the pad' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

// Pads whose time stamps move only when an input changes: an unchanged pad is not compared again,
// yet a button held through many reads keeps walking (the game's repeater, not the reads, repeats
// it), and the fight reads the pads every refresh however long they rest.
test('pads with moving time stamps play, and the fight reads them every refresh', { timeout: 120000 }, async () => {
  const s = await Session.open({ url: '?pads=2&stamps=1', init: standInGamepads });
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await tap(s, 0, A);
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
    await tap(s, 0, RIGHT, P1_COLOR);
    await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), { what: "player 1's colour" });
    await tap(s, 0, A);
    await s.waitFor((sc) => sc.reads(5, 18, 'Player 2 Color: ', 40), { what: 'the second picker' });
    await tap(s, 1, RIGHT, P2_COLOR);
    await s.waitFor((sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), { what: "player 2's colour" });
    await tap(s, 1, A);
    await s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
    await tap(s, 0, UP);
    await s.waitFor((sc) => typedLine(sc, 2).replace(/[ \u2588]+$/, '') === '1', { what: '1 typed' });
    await tap(s, 0, A);
    await s.waitFor((sc) => fighters(sc).join() === '2,20', { what: 'the fight' });
    await sleep(3500);  // resting longer than a pad counts as in use
    const resting = await measure(s, 2);
    assert.ok(resting.reads > 40, `${resting.reads} reads a second in the fight with the pads resting`);
    await setButton(s, 1, LEFT, true);  // one change, then the same time stamp read after read
    await s.waitFor((sc) => fighters(sc)[1] !== null && fighters(sc)[1] <= 14, { what: 'player 2 walking six columns' });
    await setButton(s, 1, LEFT, false);
    const stopped = fighters(await s.settled());
    await sleep(500);
    assert.deepEqual(fighters(await s.screen()), stopped, 'player 2 walked on after the release');
    assert.deepEqual(s.errors, []);
    console.log(`pads with time stamps: ${resting.reads.toFixed(1)} reads a second in the resting fight; ` +
      `a held D-pad walked player 2 to column ${stopped[1]}`);
  } finally {
    await s.close();
  }
});

test('"Keys" sets the fight keys, which fight, replace the old ones and stay across a reload', { timeout: 180000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.getByRole('button', { name: 'Keys' }).click();
    const asking = (action) => (sc) => sc.reads(17, 1, 'Press a key for', 40) && sc.reads(18, 1, action, 15);
    await s.waitFor(asking('Player 1 walk left'), { what: 'the key-setup screen' });
    const keys = ['KeyA', 'KeyD', 'KeyF', 'KeyG', 'KeyJ', 'KeyL', 'KeyK', 'KeyI'];
    const beepsBefore = (await s.stats()).beeps;
    await s.key('ArrowRight');  // player 2 still walks right with it: refused with the beep
    await s.waitFor((sc) => asking('Player 1 walk left')(sc) && sc.reads(20, 1, 'That key is taken: press another.', 40),
      { what: 'the Right arrow refused' });
    assert.equal((await s.stats()).beeps, beepsBefore + 1, 'no beep for the Right arrow');
    await s.key('KeyA');
    await s.waitFor(asking('Player 1 walk right'), { what: 'the second key asked' });
    const beeps = (await s.stats()).beeps;
    await s.key('KeyA');  // taken: refused with the beep
    await s.waitFor((sc) => asking('Player 1 walk right')(sc) && sc.reads(20, 1, 'That key is taken: press another.', 40),
      { what: 'the refusal' });
    assert.equal((await s.stats()).beeps, beeps + 1, 'no beep for the taken key');
    for (const k of keys.slice(1)) await s.key(k);
    await s.waitFor(titleShown, { what: 'the title after the setup' });
    const stored = await s.page.evaluate(() => localStorage.getItem('kazum.settings'));
    assert.match(stored, /player1_left = KeyA\n[^]*player2_kick = KeyI\n/);

    const fightWithNewKeys = async () => {
      await pickColors(s, P1_COLOR, P2_COLOR);
      await s.type('1');
      await s.key('Enter');
      await s.waitFor((sc) => fighters(sc).join() === '2,20', { what: 'the fight' });
      await s.key('KeyX', 'ArrowLeft');  // replaced: they no longer walk
      await sleep(500);
      assert.equal(fighters(await s.screen()).join(), '2,20', 'a replaced key still walks');
      await s.key('KeyD', 'KeyJ');
      await s.waitFor((sc) => fighters(sc).join() === '3,19', { what: 'the new keys walking' });
    };
    await fightWithNewKeys();
    await s.page.reload();
    await s.waitFor(titleShown, { what: 'the title after the reload' });
    await fightWithNewKeys();
    assert.deepEqual(s.errors, []);
    console.log('keys: eight keys set (one refused with the beep), the new keys fight, the old ones do not, kept across a reload');
  } finally {
    await s.close();
  }
});

// A pad unplugged while it holds a walk lets go of it at once and frees its player: the fighter
// stops short of the other (so a walk kept would show), and a pad plugged in after it takes that
// player at its first press while player 2 keeps its own. Browsers tell of an unplugged pad in
// their list of pads, by its flag, or by the event, whose news the list may show only later.
const unplugs = [
  ['gone from the list', () => window.kazumUnplug(0)],
  ['flagged as no longer connected', () => { window.kazumPads[0].connected = false; }],
  ['told by the event, the list not yet', () => {
    const e = new Event('gamepaddisconnected');
    Object.defineProperty(e, 'gamepad', { value: { ...window.kazumPads[0], connected: false } });
    window.dispatchEvent(e);
  }],
];
for (const [how, unplug] of unplugs) {
  test(`a pad unplugged mid-walk (${how}) stops its fighter and frees its player`, { timeout: 180000 }, async () => {
    const s = await Session.open({ url: '?pads=2', init: standInGamepads });
    try {
      await s.waitFor(titleShown, { what: 'the title' });
      await tap(s, 0, A);
      await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
      await tap(s, 0, RIGHT, P1_COLOR);
      await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), { what: "player 1's colour" });
      await tap(s, 0, A);
      await s.waitFor((sc) => sc.reads(5, 18, 'Player 2 Color: ', 40), { what: 'the second picker' });
      await tap(s, 1, RIGHT, P2_COLOR);
      await s.waitFor((sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), { what: "player 2's colour" });
      await tap(s, 1, A);
      await s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
      await tap(s, 0, UP);
      await s.waitFor((sc) => typedLine(sc, 2).replace(/[ \u2588]+$/, '') === '1', { what: '1 typed' });
      await tap(s, 0, A);
      await s.waitFor((sc) => fighters(sc).join() === '2,20', { what: 'the fight' });

      await setButton(s, 0, RIGHT, true);
      await s.waitFor((sc) => fighters(sc)[0] !== null && fighters(sc)[0] >= 5, { what: 'player 1 walking' });
      await s.page.evaluate(unplug);  // its button still down
      const stopped = fighters(await s.settled());
      await sleep(1000);
      const after = fighters(await s.settled());
      assert.deepEqual(after, stopped, 'player 1 walked on after its pad was unplugged');
      assert.ok(after[1] - after[0] > 3, `player 1 walked on into reach after its pad was unplugged: ${after}`);

      await s.page.evaluate(() => window.kazumPlug(2));
      await sleep(300);
      await tap(s, 2, RIGHT);
      await s.waitFor((sc) => fighters(sc)[0] === after[0] + 1, { what: 'player 1 walking with the new pad' });
      await tap(s, 1, LEFT);
      await s.waitFor((sc) => fighters(sc).join() === `${after[0] + 1},${after[1] - 1}`, { what: 'player 2 walking with its pad' });
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });
}
