// The page on phones and tablets in Chromium's mobile emulation (real touch events through CDP,
// as touch.test.mjs sends them): a held button let go however the screen turns or shrinks under
// the finger, and the page's own controls reachable by touch on every screen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Fingers } from './fingers.mjs';
import { Session } from './harness.mjs';
import { FIGHTER_ROW, FINISH, P2_PICKER_LABEL, PICKER_HEADING, SELECT_ROW, TITLE, fighterAt, p2HealthBlocks,
  titleShown } from './game_flow.mjs';

const PHONE_LANDSCAPE = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3 };
const PHONE_PORTRAIT = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 };
const TABLET = { viewport: { width: 1366, height: 1024 }, deviceScaleFactor: 2 };
const sleep = (t) => new Promise((r) => setTimeout(r, t));

function fighterColumn(sc, color) {
  for (let c = 1; c <= 38; c++) if (fighterAt(sc, c, color)) return c;
  return null;
}

// From the title to the fight in arena 1 by touch: player 1 in colour 1, player 2 in colour 2.
async function toFight(s, f) {
  await s.waitFor(titleShown, { what: 'the title' });
  for (const b of ['Continue', 'Right', 'Enter', 'Right', 'Right', 'Enter', '1', 'Enter']) {
    await f.tap(b);
    await sleep(200);
  }
  await s.waitFor((x) => fighterColumn(x, 1) === 2 && fighterColumn(x, 2) === 20, { what: 'the fight' });
}

// The viewport changes under a held walk button: the turned phone, or the height lost to the
// address bar.
const turned = ({ width, height }) => ({ width: height, height: width });
const shrunk = ({ width, height }) => ({ width, height: height - 120 });
for (const [name, device, change] of [
  ['a phone turned upright', PHONE_LANDSCAPE, turned],
  ['a phone turned sideways', PHONE_PORTRAIT, turned],
  ['a tablet turned', TABLET, turned],
  ['a sideways phone losing 120 px of height', PHONE_LANDSCAPE, shrunk],
  ['an upright phone losing 120 px of height', PHONE_PORTRAIT, shrunk],
]) {
  test(`a walk button held while ${name} lets go when the finger lifts`, { timeout: 120000 }, async () => {
    const s = await Session.open({ ...device, mobile: true });
    try {
      const f = await Fingers.on(s);
      await toFight(s, f);
      await f.down(1, 'Player 1 right');
      await s.waitFor((x) => fighterColumn(x, 1) >= 5, { what: 'player 1 walking', timeout: 5000 });
      await s.page.setViewportSize(change(device.viewport));
      await sleep(300);
      await f.up();
      const lifted = fighterColumn(await s.screen(), 1);
      const stopped = await s.settled({ quiet: 400, timeout: 5000 });
      const at = fighterColumn(stopped, 1);
      assert.ok(at !== null && at - lifted <= 1, `player 1 walked on from ${lifted} after the finger lifted:\n${stopped.dump()}`);
      await sleep(800);
      assert.equal(fighterColumn(await s.screen(), 1), at, 'player 1 still walks');
      assert.equal(await s.page.locator('#touch button.held').count(), 0, 'a button still shows held');
      // The other walk button works.
      await f.down(1, 'Player 1 left');
      await s.waitFor((x) => fighterColumn(x, 1) <= at - 2, { what: 'player 1 walking back', timeout: 5000 });
      await f.up();
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });
}

// Every control that shows (the page's own and the on-screen buttons): its name, its box, and
// what the element at its centre is, in CSS pixels.
function visibleControls(s) {
  return s.page.evaluate(() => [...document.querySelectorAll('button, select, input:not([type=file])')]
    .filter((b) => b.getClientRects().length > 0 && getComputedStyle(b).visibility !== 'hidden')
    .map((b) => {
      const r = b.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const at = document.elementFromPoint(x, y);
      const name = b.getAttribute('aria-label') || b.textContent.trim() || b.id;
      return { name, box: [r.left, r.top, r.width, r.height], hit: !!at && b.contains(at),
        at: at ? `${at.tagName.toLowerCase()}#${at.id}${at.className ? '.' + at.className : ''} "${(at.getAttribute('aria-label') || at.textContent || '').trim().slice(0, 20)}"` : 'nothing' };
    }));
}

// Each visible control on this screen takes a tap at its centre.
async function expectTappable(s, what, failures) {
  const controls = await visibleControls(s);
  assert.ok(controls.length > 0, `${what}: no control shows`);
  for (const c of controls) {
    if (!c.hit) failures.push(`${what}: "${c.name}" at [${c.box.map(Math.round)}] is under ${c.at}`);
  }
}

// The screens of a whole match by touch, `look(what)` called on each once it shows.
async function touchMatch(s, f, look) {
  await s.waitFor(titleShown, { what: 'the title' });
  await look('the title');
  await f.tap('Continue');
  await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
  await look('player 1\'s picker');
  await f.tap('Right');
  await f.tap('Enter');
  await s.waitFor((sc) => sc.reads(...P2_PICKER_LABEL), { what: 'the second picker' });
  await look('player 2\'s picker');
  await f.tap('Right');
  await f.tap('Right');
  await f.tap('Enter');
  await s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
  await look('the arena menu');
  await f.tap('1');
  await f.tap('Enter');
  await s.waitFor((x) => fighterColumn(x, 1) === 2 && fighterColumn(x, 2) === 20, { what: 'the fight' });
  await look('the fight');
  let p1 = 2;
  while (p1 < 17) {
    await f.tap('Player 1 right');
    p1++;
    await s.waitFor((x) => fighterColumn(x, 1) === p1, { what: `player 1 at ${p1}` });
  }
  for (let hit = 1; hit <= 10; hit++) {
    await f.tap('Player 1 punch');
    if (hit < 10) await s.waitFor((x) => p2HealthBlocks(x) === 10 - hit, { what: `hit ${hit}` });
  }
  await s.waitFor((x) => x.reads(...FINISH), { what: 'FINISH HIM/HER!' });
  await look('"FINISH HIM/HER!"');
  await f.tap('Continue');
  await s.waitFor((x) => x.reads(FIGHTER_ROW, p1, ':.:', 40), { what: 'the finishing effect', timeout: 30000 });
  await f.tap('Continue');
  await s.waitFor((x) => x.reads(1, 1, 'Player 1 Wins!', 40), { what: 'the winner screen' });
  await look('the winner screen');
  await f.tap('Continue');
  await s.waitFor((x) => x.reads(1, 1, 'Story:', 9), { mode: 12, what: 'the story' });
  await look('the story');
  await f.tap('Quit');
  await s.page.waitForFunction(() => window.kazumStats.ended);
  await look('the ended page');
}

for (const [name, device] of [
  ['a phone held sideways', PHONE_LANDSCAPE],
  ['a phone held upright', PHONE_PORTRAIT],
  ['a tablet held sideways', TABLET],
  ['a tablet held upright', { ...TABLET, viewport: turned(TABLET.viewport) }],
]) {
  test(`every control on ${name} takes a tap at its centre, on every screen`, { timeout: 240000 }, async () => {
    const s = await Session.open({ ...device, mobile: true });
    try {
      const f = await Fingers.on(s);
      const failures = [];
      await touchMatch(s, f, (what) => expectTappable(s, what, failures));
      assert.deepEqual(failures, []);
      await f.tap('Continue');
      await s.waitFor(titleShown, { what: 'the title of the next run' });
      await f.tap('Play online');
      await s.page.locator('#online').waitFor({ state: 'visible' });
      await expectTappable(s, 'the online panel', failures);
      assert.deepEqual(failures, []);
      assert.deepEqual(s.errors, []);
    } finally {
      await s.close();
    }
  });
}

// In the page: every visible text's contrast with what is behind it (the element's colour and
// the backgrounds of it and its ancestors, each faded by the opacities over it, on the page's
// black), and the boxes of the controls that show.
function looks() {
  const rgba = (s) => {
    const m = /rgba?\(([^)]+)\)/.exec(s);
    if (!m) return [0, 0, 0, 0];
    const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
  };
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const over = ([r, g, b, a], [br, bg, bb]) => [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a)];
  const luminance = (c) => {
    const [r, g, b] = c.map((v) => {
      const x = v / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || !el || el.closest('script, noscript, style')) continue;
    if (el.getClientRects().length === 0 || getComputedStyle(el).visibility === 'hidden') continue;
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    let back = [0, 0, 0];
    for (const e of chain) {
      const [r, g, b, a] = rgba(getComputedStyle(e).backgroundColor);
      back = over([r, g, b, a * opacity(e)], back);
    }
    const [r, g, b, a] = rgba(getComputedStyle(el).color);
    const fore = over([r, g, b, a * opacity(el)], back);
    const [l1, l2] = [luminance(fore), luminance(back)].sort((x, y) => y - x);
    texts.push({ text: n.textContent.trim().slice(0, 24), ratio: (l1 + 0.05) / (l2 + 0.05) });
  }
  const controls = [...document.querySelectorAll('button, select, input:not([type=file])')]
    .filter((b) => b.getClientRects().length > 0 && getComputedStyle(b).visibility !== 'hidden')
    .map((b) => {
      const r = b.getBoundingClientRect();
      return { name: b.getAttribute('aria-label') || b.textContent.trim() || b.id, width: r.width, height: r.height };
    });
  return { texts, controls };
}

async function expectLooks(s, what, touch, failures) {
  const { texts, controls } = await s.page.evaluate(looks);
  for (const t of texts) if (t.ratio < 4.5) failures.push(`${what}: "${t.text}" has contrast ${t.ratio.toFixed(2)}:1`);
  if (!touch) return;
  for (const c of controls) {
    if (c.width < 44 || c.height < 44) failures.push(`${what}: "${c.name}" is ${c.width}x${c.height} CSS px`);
  }
}

for (const [name, device, touch] of [
  ['a phone held sideways', PHONE_LANDSCAPE, true],
  ['a phone held upright', PHONE_PORTRAIT, true],
  ['a tablet', TABLET, true],
  ['a desktop', { viewport: { width: 1280, height: 960 } }, false],
]) {
  test(`the page's controls on ${name}: ${touch ? '44x44 CSS px targets and ' : ''}text contrast of 4.5:1`, { timeout: 120000 }, async () => {
    const s = await Session.open({ ...device, mobile: touch });
    try {
      const failures = [];
      await s.waitFor(titleShown, { what: 'the title' });
      await expectLooks(s, 'the title', touch, failures);
      await s.page.locator('#help').click();
      await s.page.locator('#keys').waitFor({ state: 'visible' });
      await expectLooks(s, 'the help', touch, failures);
      await s.page.locator('#help').click();
      await s.page.locator('#online-button').click();
      await s.page.locator('#online').waitFor({ state: 'visible' });
      await expectLooks(s, 'the online panel', touch, failures);
      assert.deepEqual(failures, []);
    } finally {
      await s.close();
    }
  });
}

const asking = (sc) => sc.reads(17, 1, 'Press a key for', 40);

test('"Keys" is not offered on a phone played by touch; where it is, "Cancel" leaves the key setup by mouse or finger', { timeout: 180000 }, async () => {
  for (const device of [PHONE_LANDSCAPE, PHONE_PORTRAIT]) {
    const s = await Session.open({ ...device, mobile: true });
    try {
      await s.waitFor(titleShown, { what: 'the title' });
      await sleep(300);
      assert.equal(await s.page.getByRole('button', { name: 'Keys', exact: true }).isVisible(), false,
        `"Keys" offered on a ${device.viewport.width}x${device.viewport.height} phone without a keyboard`);
    } finally {
      await s.close();
    }
  }
  // A desktop and its mouse.
  let s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    assert.equal(await s.page.getByRole('button', { name: 'Cancel' }).isVisible(), false, '"Cancel" shows at the title');
    await s.page.getByRole('button', { name: 'Keys', exact: true }).click();
    await s.waitFor(asking, { what: 'the key-setup screen' });
    await s.page.getByRole('button', { name: 'Cancel' }).click();
    await s.waitFor(titleShown, { what: 'the title after "Cancel"' });
    assert.equal(await s.page.getByRole('button', { name: 'Cancel' }).isVisible(), false, '"Cancel" stays after the setup');
    const kept = await s.page.evaluate(() => localStorage.getItem('kazum.settings'));
    assert.doesNotMatch(kept || '', /player\d_\w+ = (?!default)/, 'the setup kept keys');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
  // A tablet with a keyboard: "Keys" shows once a key is used, and a finger can leave the setup.
  s = await Session.open({ ...TABLET, mobile: true });
  try {
    const f = await Fingers.on(s);
    await s.waitFor(titleShown, { what: 'the title' });
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker' });
    await s.page.getByRole('button', { name: 'Keys', exact: true }).click();
    await f.tap('Leave');  // the match begun
    await s.waitFor(asking, { what: 'the key-setup screen' });
    const failures = [];
    await expectTappable(s, 'the key setup', failures);
    assert.deepEqual(failures, []);
    await f.tap('Cancel');
    await s.waitFor(titleShown, { what: 'the title after "Cancel"' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

// The element in focus: its id, and whether it shows a focus ring.
const focused = (s) => s.page.evaluate(() => {
  const el = document.activeElement;
  const st = getComputedStyle(el);
  return { id: el.id, ring: st.outlineStyle !== 'none' && parseFloat(st.outlineWidth) >= 1 };
});

test('Tab from the game reaches the page\'s controls in order with a focus ring; Escape or a click gives the keys back', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    assert.equal((await focused(s)).id, 'screen');
    assert.equal(await s.page.getByRole('button', { name: 'Help', exact: true }).getAttribute('title'), 'Help');
    const order = await s.page.evaluate(() => [...document.querySelectorAll('button, select')]
      .filter((b) => b.getClientRects().length > 0).map((b) => b.id));
    assert.deepEqual(order, ['help', 'save-replay', 'open-replay', 'setup-keys', 'computer-level',
      'against-computer', 'online-button', 'fullscreen']);
    const reached = [];
    for (let i = 0; i < order.length; i++) {
      await s.page.keyboard.press('Tab');
      const f = await focused(s);
      assert.ok(f.ring, `"${f.id}" in focus shows no ring`);
      reached.push(f.id);
    }
    assert.deepEqual(reached, order);
    await s.page.keyboard.press('Shift+Tab');
    assert.equal((await focused(s)).id, 'online-button');
    // Escape: the game has the keyboard again, and did not take that Escape (the title, which
    // goes on at any key, still shows).
    await s.page.keyboard.press('Escape');
    assert.equal((await focused(s)).id, 'screen');
    await sleep(500);
    assert.ok(titleShown(await s.screen()), 'the Escape reached the game');
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker from the game\'s keys' });
    // A click on the game gives it the keys as well.
    await s.page.keyboard.press('Tab');
    assert.equal((await focused(s)).id, 'help');
    const box = await s.page.locator('#screen').boundingBox();
    await s.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert.equal((await focused(s)).id, 'screen');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('Help shows the fight keys in force, and Escape closes it without reaching the game', { timeout: 120000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    const row = (id) => s.page.locator(`#${id}`).innerText();
    await s.page.locator('#help').click();
    assert.equal(await row('keys-p1'), 'Z X walk, C punch, Space kick');
    assert.equal(await row('keys-p2'), '\u2190 \u2192 walk, 0 punch, 1 kick');
    await s.page.locator('#help').click();
    await s.page.getByRole('button', { name: 'Keys', exact: true }).click();
    await s.waitFor(asking, { what: 'the key-setup screen' });
    for (const k of ['KeyA', 'KeyD', 'KeyF', 'KeyG', 'KeyJ', 'KeyL', 'KeyK', 'KeyI']) await s.key(k);
    await s.waitFor(titleShown, { what: 'the title after the setup' });
    await s.page.locator('#help').click();
    assert.equal(await row('keys-p1'), 'A D walk, F punch, G kick');
    assert.equal(await row('keys-p2'), 'J L walk, K punch, I kick');
    // At the title, where any key goes on: Escape closes Help, and the game does not see it.
    await s.key('Escape');
    assert.equal(await s.page.locator('#keys').isVisible(), false, 'Escape left Help open');
    await sleep(500);
    assert.ok(titleShown(await s.screen()), 'the Escape reached the game');
    assert.equal((await s.stats()).ended, false);
    // Opened and closed from its button by the keyboard alone.
    await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Enter');
    assert.equal(await s.page.locator('#keys').isVisible(), true, 'Enter on Help did not open it');
    await s.key('Escape');
    assert.equal(await s.page.locator('#keys').isVisible(), false, 'Escape left Help open');
    await sleep(500);
    assert.ok(titleShown(await s.screen()), 'the Escape reached the game');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('"Keys" and "Open replay" ask before leaving a match, and not at the title', { timeout: 120000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    const question = s.page.getByRole('alertdialog', { name: 'Leave this match?' });
    // At the title nothing is lost: "Keys" goes straight on, and "Cancel" comes back.
    await s.page.getByRole('button', { name: 'Keys', exact: true }).click();
    await s.waitFor(asking, { what: 'the key-setup screen from the title' });
    assert.equal(await question.isVisible(), false);
    await s.page.getByRole('button', { name: 'Cancel' }).click();
    await s.waitFor(titleShown, { what: 'the title again' });
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker' });
    for (const name of ['Open replay', 'Keys']) {
      let chooser = false;
      const onChooser = () => { chooser = true; };
      s.page.on('filechooser', onChooser);
      await s.page.getByRole('button', { name, exact: true }).click();
      await question.waitFor({ state: 'visible', timeout: 5000 });
      assert.ok(await question.getByRole('button', { name: 'Leave' }).isVisible());
      // "Stay" (and Escape) keep the match.
      await question.getByRole('button', { name: 'Stay' }).click();
      assert.equal(await question.isVisible(), false);
      await s.page.getByRole('button', { name, exact: true }).click();
      await question.waitFor({ state: 'visible', timeout: 5000 });
      await s.page.keyboard.press('Escape');
      assert.equal(await question.isVisible(), false, 'Escape left the question open');
      await sleep(300);
      assert.ok((await s.screen()).reads(...PICKER_HEADING), `the match went on "${name}" kept`);
      assert.equal(chooser, false, 'a file was asked for before "Leave"');
      // "Leave" goes on.
      await s.page.getByRole('button', { name, exact: true }).click();
      const chosen = name === 'Open replay' ? s.page.waitForEvent('filechooser', { timeout: 5000 }) : null;
      await question.getByRole('button', { name: 'Leave' }).click();
      if (chosen) await chosen;
      s.page.off('filechooser', onChooser);
    }
    await s.waitFor(asking, { what: 'the key-setup screen after "Leave"' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('at the arena prompt Alt+D, Alt+F and Ctrl+R, L, F, T, W, N reach the browser; the line keeps its own keys', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.key('Space', 'Enter');
    await s.waitFor((sc) => sc.reads(...P2_PICKER_LABEL), { what: 'the second picker' });
    await s.key('ArrowRight', 'Enter');
    await s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
    await s.settled();
    await s.page.evaluate(() => {
      window.kazumKeys = [];
      document.getElementById('screen').addEventListener('keydown', (e) => window.kazumKeys.push(e));
    });
    const readKeys = () => s.page.evaluate(() => window.kazumKeys.splice(0)
      .filter((e) => !['Control', 'Alt', 'Shift'].includes(e.key)).map((e) => [e.code, e.defaultPrevented]));
    const browserKeys = ['Alt+KeyD', 'Alt+KeyF', 'Control+KeyR', 'Control+KeyL', 'Control+KeyF', 'Control+KeyT',
      'Control+KeyW', 'Control+KeyN'];
    await s.key(...browserKeys);
    const seen = await readKeys();
    assert.deepEqual(seen.map(([, prevented]) => prevented), browserKeys.map(() => false), JSON.stringify(seen));
    // The line's own keys stay its own: typed digits, and Ctrl+B, the word before.
    await s.key('Digit2');
    await s.waitFor((sc) => sc.text(SELECT_ROW, 9, 1) === '2', { what: '2 typed' });
    await s.key('Control+KeyB');
    assert.deepEqual(await readKeys(), [['Digit2', true], ['KeyB', true]]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('a new build served while the page is open: "A new version is ready", and "Reload" shows it', { timeout: 120000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-web-phone-'));
  for (const name of fs.readdirSync(process.env.KAZUM_WEB_DIR)) fs.copyFileSync(path.join(process.env.KAZUM_WEB_DIR, name), path.join(dir, name));
  const s = await Session.open({ dir });
  try {
    await s.page.evaluate(() => navigator.serviceWorker.ready);
    await s.page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    await s.waitFor(titleShown, { what: 'the title' });
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker' });
    const notice = s.page.getByText('A new version is ready');
    assert.equal(await notice.isVisible(), false, 'announced before a new build');
    const [old] = await s.page.evaluate(() => caches.keys());
    const html = path.join(dir, 'index.html');
    fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<title>KAZUM 2.0!</title>', '<title>KAZUM 2.0! next</title>'));
    const worker = path.join(dir, 'sw.js');
    fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(old, 'kazum-0123456789abcdef'));
    // The player comes back to the page (another tab, the phone unlocked).
    await s.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await notice.waitFor({ state: 'visible', timeout: 30000 });
    // Nothing reloads by itself: the match goes on.
    await sleep(1000);
    assert.equal(await s.page.title(), 'KAZUM 2.0!');
    assert.ok((await s.screen()).reads(...PICKER_HEADING), 'the page reloaded by itself');
    await Promise.all([s.page.waitForEvent('load'), s.page.getByRole('button', { name: 'Reload' }).click()]);
    assert.equal(await s.page.title(), 'KAZUM 2.0! next');
    await s.waitFor(titleShown, { what: 'the title of the new build' });
    assert.equal(await notice.isVisible(), false);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the game\'s canvas describes itself and the way to Help', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    const cdp = await s.context.newCDPSession(s.page);
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const canvas = nodes.find((n) => n.name && n.name.value === 'KAZUM 2.0! game screen');
    assert.ok(canvas, 'no canvas by its name');
    const description = (canvas.description && canvas.description.value) || '';
    assert.match(description, /game's screen/);
    assert.match(description, /Tab reaches the page's buttons, Help first/);
  } finally {
    await s.close();
  }
});
