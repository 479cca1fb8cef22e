// One person alone against the computer in a real Chromium: "Against the computer" starts a new
// run with the computer as player 2; the person's keys alone take it to the winner screen (the
// computer picks a colour, leaves the arena line to the person, walks up and hits); the level is
// kept across a reload; on a phone the fight shows player 1's buttons only.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Fingers } from './fingers.mjs';
import { Session } from './harness.mjs';
import { FIGHTER_ROW, HEALTH_COLOR, LANDMARKS, P1_PICKER_NUMBER, P2_PICKER_LABEL, P2_PICKER_NUMBER, PICKER_HEADING,
  SELECT_ROW, TITLE, pickerShows, titleShown, toPickers, typedLine } from './game_flow.mjs';

const P1_COLOR = 3;
const CROSS = 0xc5;  // ┼
const DASH = 0xc4;   // ─
const BLOCK = 0xdb;  // █
const sleep = (t) => new Promise((r) => setTimeout(r, t));

// The two fighters' [column, colour], read from their body row's ┼; null when not two.
function fighters(sc) {
  const found = [];
  for (let c = 2; c < 40; c++) {
    const [code, color] = sc.cell(FIGHTER_ROW + 1, c);
    if (code === CROSS) found.push([c - 1, color]);
  }
  return found.length === 2 ? found : null;
}

function bar(sc, [row, column, length]) {
  let n = 0;
  for (let c = column; c < column + length; c++) {
    const [code, color] = sc.cell(row, c);
    if (code === BLOCK && color === HEALTH_COLOR) n++;
  }
  return n;
}
const P1_BAR = LANDMARKS.p1_bar;
const P2_BAR = LANDMARKS.p2_bar;

// Player 1's hand: the keyboard, or a finger on the on-screen buttons.
const keyboard = (s) => ({
  start: () => toPickers(s),
  right: () => s.key('ArrowRight'),
  enter: () => s.key('Enter'),
  digit: (d) => s.type(d),
  punch: () => s.key('KeyC'),
  next: () => s.key('Space'),
  whenFighting: async () => {},
  onPicker2: async () => {},
});

// The on-screen buttons that show, by name, sorted.
const shownButtons = (s) => s.page.evaluate(() => [...document.querySelectorAll('#touch button')]
  .filter((b) => b.getClientRects().length > 0).map((b) => b.getAttribute('aria-label')).sort());
async function expectButtons(s, names, what) {
  await s.page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('#touch button')]
    .filter((b) => b.getClientRects().length > 0).map((b) => b.getAttribute('aria-label')).sort()) === want,
  JSON.stringify([...names].sort()), { timeout: 10000 }).catch(async () => {
    assert.fail(`${what}: the buttons are ${JSON.stringify(await shownButtons(s))}, not ${JSON.stringify(names)}`);
  });
}

const touch = (s, f) => ({
  start: async () => {
    await s.waitFor(titleShown, { what: 'the title' });
    await f.tap('Continue');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
  },
  right: () => f.tap('Right'),
  enter: () => f.tap('Enter'),
  digit: (d) => f.tap(d),
  punch: () => f.tap('Player 1 punch'),
  next: () => f.tap('Continue'),
  // Against the computer player 2's buttons do not show.
  whenFighting: () => expectButtons(s, ['Player 1 left', 'Player 1 right', 'Player 1 punch', 'Player 1 kick'], 'the fight'),
  onPicker2: () => expectButtons(s, [], "the computer's picker"),
});

async function playAlone(s, hand = keyboard(s)) {
  await hand.start();
  for (let i = 0; i < P1_COLOR; i++) await hand.right();
  await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), { what: 'player 1 colour' });
  await hand.enter();
  await s.waitFor((sc) => sc.reads(...P2_PICKER_LABEL), { what: 'player 2 picker' });
  await hand.onPicker2();
  // The computer steps its colour and takes it: seen on its picker until the arena line.
  let p2Color = null;
  const deadline = Date.now() + 30000;
  for (;;) {
    assert.ok(Date.now() < deadline, 'the computer did not take a colour');
    const sc = await s.screen();
    if (sc.text(SELECT_ROW, 1, 8) === 'Select: ') break;
    if (sc.reads(...P2_PICKER_LABEL)) p2Color = sc.cell(P2_PICKER_NUMBER[0], P2_PICKER_NUMBER[1] + 1)[1];
    await sleep(50);
  }
  assert.ok(p2Color > 0 && Math.abs(p2Color - P1_COLOR) > 5, `the computer took colour ${p2Color}`);
  await sleep(1500);
  assert.ok(!/[0-9A-Za-z]/.test(typedLine(await s.screen(), 3)), 'something was typed at the arena line');
  await hand.digit('1');
  await hand.enter();
  let sc = await s.waitFor((x) => fighters(x) !== null, { what: 'the fight' });
  await hand.whenFighting();
  assert.deepEqual(fighters(sc), [[2, P1_COLOR], [20, p2Color]]);
  await s.waitFor((x) => fighters(x) !== null && fighters(x)[1][0] < 20, { what: 'the computer walking' });
  await s.waitFor((x) => fighters(x) !== null && bar(x, P1_BAR) < 10, { what: 'the computer hitting' });
  const end = Date.now() + 120000;
  for (;;) {
    assert.ok(Date.now() < end, 'the fight did not end');
    sc = await s.screen();
    if (sc.reads(...LANDMARKS.finish)) break;
    assert.ok(sc.reads(4, 1, '  Player 1', 10), `neither the fight nor its end:\n${sc.dump()}`);
    // Near the end no key of player 1's may be on its way when the last blow lands.
    if (bar(sc, P1_BAR) <= 3) { await sleep(100); continue; }
    await hand.punch();
    if (bar(sc, P2_BAR) <= 3) await sleep(600);  // the canvas may show a frame one key old
  }
  const p1Col = fighters(sc)[0][0];
  const winner = sc.cell(FIGHTER_ROW + 1, p1Col + 2)[0] === DASH || sc.cell(FIGHTER_ROW + 2, p1Col + 2)[0] === DASH ? 1 : 2;
  if (winner === 1) await hand.next();
  await s.waitFor((x) => x.reads(FIGHTER_ROW, p1Col, ':.:', 40), { what: 'the effect', timeout: 30000 });
  await hand.next();
  await s.waitFor((x) => x.reads(1, 1, `Player ${winner} Wins!`, 40), { what: 'the winner screen' });
  return { p2Color, winner };
}

test('"Against the computer": one person alone reaches the winner screen; the level stays across a reload', { timeout: 240000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.getByRole('combobox', { name: 'Computer level' }).selectOption('1');
    await s.page.getByRole('button', { name: 'Against the computer' }).click();
    // A new run: its title is revealed afresh.
    await s.waitFor((sc) => !titleShown(sc), { what: 'the new run' });
    const { p2Color, winner } = await playAlone(s);
    const stored = await s.page.evaluate(() => localStorage.getItem('kazum.settings'));
    assert.match(stored, /\[game\]\ncpu = 1\n/);
    await s.key('Escape');
    await s.page.reload();
    await s.waitFor(titleShown, { what: 'the title after the reload' });
    assert.equal(await s.page.getByRole('combobox', { name: 'Computer level' }).inputValue(), '1');
    assert.deepEqual(s.errors, []);
    console.log(`computer: took colour ${p2Color}, player ${winner} won; level 1 kept across a reload`);
  } finally {
    await s.close();
  }
});

test('"Against the computer" on a phone: a whole match by touch, player 2\'s buttons hidden', { timeout: 240000 }, async () => {
  const s = await Session.open({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, mobile: true });
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.getByRole('combobox', { name: 'Computer level' }).selectOption('1');
    await s.page.getByRole('button', { name: 'Against the computer' }).tap();
    await s.waitFor((sc) => !titleShown(sc), { what: 'the new run' });
    const f = await Fingers.on(s);
    const { p2Color, winner } = await playAlone(s, touch(s, f));
    assert.deepEqual(s.errors, []);
    console.log(`computer by touch: took colour ${p2Color}, player ${winner} won`);
  } finally {
    await s.close();
  }
});
