// Touch play on phones and tablets in Chromium's mobile emulation: real touch events (CDP
// Input.dispatchTouchEvent, several fingers at once) on the page's on-screen buttons. A whole
// match by touch alone on a phone held sideways and upright and on a tablet; a finger sliding off
// a walk button; a double tap that neither zooms nor scrolls; no buttons on a desktop without
// touch; and the installed app playing offline after one visit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Fingers } from './fingers.mjs';
import { Session } from './harness.mjs';
import { FINISH, FIGHTER_ROW, P1_PICKER_NUMBER, P2_PICKER_LABEL, P2_PICKER_NUMBER, PICKER_HEADING, SELECT_ROW,
  fighterAt, p2HealthBlocks, pickerShows, titleShown, typedLine } from './game_flow.mjs';

const PHONE_LANDSCAPE = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3 };
const PHONE_PORTRAIT = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 };
const TABLET = { viewport: { width: 1024, height: 768 }, deviceScaleFactor: 2 };
const P1_COLOR = 3;
const P2_COLOR = 1;
// KAZUM_TOUCH_SHOTS=1 writes the screenshots of each device that docs/browser.md shows into docs/ anew.
const docs = process.env.KAZUM_TOUCH_SHOTS === '1' ? new URL('../../docs/', import.meta.url) : null;

const FIGHT = ['Player 1 left', 'Player 1 right', 'Player 1 punch', 'Player 1 kick',
  'Player 2 left', 'Player 2 right', 'Player 2 punch', 'Player 2 kick'];
const DIGITS = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'Backspace', 'Enter'];

// The buttons that show: their names, and for each its box in CSS pixels.
function shownButtons(s) {
  return s.page.evaluate(() => [...document.querySelectorAll('#touch button')]
    .filter((b) => b.getClientRects().length > 0)
    .map((b) => {
      const r = b.getBoundingClientRect();
      return { name: b.getAttribute('aria-label'), box: [r.left, r.top, r.right, r.bottom] };
    }));
}

// Exactly `names` show, each at least 48 CSS px both ways and none over the game's screen.
async function expectButtons(s, names, what) {
  await s.page.waitForFunction((want) => {
    const shown = [...document.querySelectorAll('#touch button')].filter((b) => b.getClientRects().length > 0)
      .map((b) => b.getAttribute('aria-label')).sort();
    return JSON.stringify(shown) === JSON.stringify(want);
  }, [...names].sort(), { timeout: 10000 }).catch(async () => {
    assert.fail(`${what}: the buttons are ${JSON.stringify((await shownButtons(s)).map((b) => b.name))}, not ${JSON.stringify(names)}`);
  });
  const screen = await s.page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  });
  for (const { name, box: [l, t, r, b] } of await shownButtons(s)) {
    assert.ok(r - l >= 48 && b - t >= 48, `${what}: "${name}" is ${r - l}x${b - t} CSS px`);
    const overlaps = l < screen[2] && r > screen[0] && t < screen[3] && b > screen[1];
    assert.ok(!overlaps, `${what}: "${name}" [${l}, ${t}, ${r}, ${b}] stands over the screen [${screen}]`);
    const [vw, vh] = await s.page.evaluate(() => [visualViewport.width, visualViewport.height]);
    assert.ok(l >= 0 && t >= 0 && r <= vw && b <= vh, `${what}: "${name}" leaves the viewport`);
  }
}

// The column of the fighter of `color` in the neutral pose, or null.
function fighterColumn(sc, color) {
  for (let c = 1; c <= 38; c++) if (fighterAt(sc, c, color)) return c;
  return null;
}

async function touchMatch(s, shot) {
  const f = await Fingers.on(s);
  await s.waitFor(titleShown, { what: 'the title' });
  await expectButtons(s, ['Continue'], 'the title');
  assert.equal((await s.stats()).audio, 'none');
  await f.tap('Continue');
  await s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE_ROW), { what: 'the first picker' });
  // The first touch started the sound, as the first key does.
  assert.notEqual((await s.stats()).audio, 'none');
  await expectButtons(s, ['Left', 'Right', 'Enter'], 'player 1\'s picker');
  for (let i = 0; i < P1_COLOR; i++) await f.tap('Right');
  await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, P1_COLOR), { what: `player 1's colour ${P1_COLOR}` });
  await f.tap('Enter');
  await s.waitFor((sc) => sc.reads(...P2_PICKER_LABEL), { what: 'the second picker' });
  await expectButtons(s, ['Left', 'Right', 'Enter'], 'player 2\'s picker');
  for (let i = 0; i < P2_COLOR; i++) await f.tap('Right');
  await s.waitFor((sc) => pickerShows(sc, P2_PICKER_NUMBER, P2_COLOR), { what: `player 2's colour ${P2_COLOR}` });
  await f.tap('Enter');
  await s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
  await expectButtons(s, DIGITS, 'the arena menu');
  await f.tap('5');
  await s.waitFor((sc) => typedLine(sc, 1) === '5', { what: '5 typed' });
  await f.tap('Backspace');
  await f.tap('3');
  await s.waitFor((sc) => typedLine(sc, 1) === '3', { what: '3 in place of 5' });
  await f.tap('Enter');

  let sc = await s.waitFor((x) => fighterColumn(x, P1_COLOR) === 2 && fighterColumn(x, P2_COLOR) === 20,
    { what: 'the fight in arena 3' });
  await expectButtons(s, FIGHT, 'the fight');
  assert.equal(p2HealthBlocks(sc), 10);

  // Both players hold a walk button at once, two fingers: both walk on, by the repeats.
  await f.down(1, 'Player 1 right');
  await f.down(2, 'Player 2 left');
  const held = Date.now();
  sc = await s.waitFor((x) => fighterColumn(x, P1_COLOR) >= 4 && fighterColumn(x, P2_COLOR) <= 18,
    { what: 'both fighters walking at once', timeout: 4000 });
  await f.up();
  assert.ok(Date.now() - held > 400, 'the fighters walked before a held button repeats');
  if (shot && docs) await s.page.screenshot({ path: new URL(shot, docs).pathname });
  sc = await s.settled();
  let p1 = fighterColumn(sc, P1_COLOR);
  const p2 = fighterColumn(sc, P2_COLOR);
  assert.ok(p1 !== null && p2 !== null && p1 < p2 - 3, `the fighters stopped in the wrong places:\n${sc.dump()}`);
  while (p1 < p2 - 3) {
    await f.tap('Player 1 right');
    p1++;
    await s.waitFor((x) => fighterColumn(x, P1_COLOR) === p1, { what: `player 1 at ${p1}` });
  }
  for (let hit = 1; hit <= 9; hit++) {
    await f.tap('Player 1 punch');
    await s.waitFor((x) => p2HealthBlocks(x) === 10 - hit && fighterColumn(x, P1_COLOR) === p1, { what: `hit ${hit}` });
  }
  await f.tap('Player 1 punch');
  await s.waitFor((x) => x.reads(...FINISH), { what: 'FINISH HIM/HER!' });
  await expectButtons(s, ['Continue'], '"FINISH HIM/HER!"');
  await f.tap('Continue');
  // Both effects end with ":.:" over player 1's head, waiting for a key.
  await s.waitFor((x) => x.reads(FIGHTER_ROW, p1, ':.:', 40), { what: 'the finishing effect', timeout: 30000 });
  await expectButtons(s, ['Continue'], 'the finishing effect');
  await f.tap('Continue');
  await s.waitFor((x) => x.reads(1, 1, 'Player 1 Wins!', 40), { what: 'the winner screen' });
  await expectButtons(s, ['Continue', 'Quit'], 'the winner screen');
  await f.tap('Continue');
  await s.waitFor((x) => x.reads(1, 1, 'Story:', 9) && x.reads(7, 1, 'Press escape to end.', 2), { mode: 12, what: 'the story' });
  await expectButtons(s, ['Continue', 'Quit'], 'the story');
  await f.tap('Quit');
  await s.page.waitForFunction(() => window.kazumStats.ended);
  await expectButtons(s, ['Continue'], 'the ended page');
  await f.tap('Continue');
  await s.waitFor(titleShown, { what: 'the title of the new run' });
  assert.deepEqual(s.errors, []);
}
const TITLE_ROW = [10, 15, 'KAZUM 2.0!', 10];

for (const [name, device, shot] of [
  ['a phone held sideways', PHONE_LANDSCAPE, 'touch-phone-landscape.png'],
  ['a phone held upright', PHONE_PORTRAIT, 'touch-phone-portrait.png'],
  ['a tablet', TABLET, 'touch-tablet.png'],
]) {
  test(`a whole match by touch alone on ${name}`, { timeout: 180000 }, async () => {
    const s = await Session.open({ ...device, mobile: true });
    try {
      await touchMatch(s, shot);
      if (device === PHONE_PORTRAIT) {
        assert.ok(await s.page.getByText('Turn the phone sideways').isVisible(), 'no hint to turn the phone');
      } else {
        assert.equal(await s.page.getByText('Turn the phone sideways').isVisible(), false);
      }
    } finally {
      await s.close();
    }
  });
}

test('a finger sliding off a walk button stops the walk; a double tap neither zooms nor scrolls', { timeout: 120000 }, async () => {
  const s = await Session.open({ ...PHONE_LANDSCAPE, mobile: true });
  try {
    const f = await Fingers.on(s);
    await s.waitFor(titleShown, { what: 'the title' });
    // Player 1 in colour 1, player 2 in colour 2, arena 1.
    for (const b of ['Continue', 'Right', 'Enter', 'Right', 'Right', 'Enter', '1', 'Enter']) {
      await f.tap(b);
      await new Promise((r) => setTimeout(r, 200));
    }
    await s.waitFor((x) => fighterColumn(x, 1) === 2 && fighterColumn(x, 2) === 20, { what: 'the fight' });
    await expectButtons(s, FIGHT, 'the fight');
    await f.down(1, 'Player 1 right');
    await new Promise((r) => setTimeout(r, 600));
    const from = await f.centre('Player 1 right');
    await f.move(1, { x: from.x, y: from.y - 200 });  // up, off the button, the finger still down
    const stopped = await s.settled({ quiet: 400, timeout: 5000 });
    const column = fighterColumn(stopped, 1);
    assert.ok(column > 3 && column < 17, `player 1 did not walk while held:\n${stopped.dump()}`);
    await new Promise((r) => setTimeout(r, 1000));
    const later = await s.screen();
    assert.equal(later.dump(), stopped.dump(), 'the walk went on after the finger slid off');
    assert.ok(later.pixels.every((v, i) => v === stopped.pixels[i]), 'the screen still changes');
    await f.up();

    // Both players hold a walk button; player 2's finger lifts and player 1 walks on alone.
    await f.down(1, 'Player 1 right');
    await f.down(2, 'Player 2 right');
    await s.waitFor((x) => fighterColumn(x, 1) > column && fighterColumn(x, 2) > 20, { what: 'both walking' });
    await f.lift(2);
    await new Promise((r) => setTimeout(r, 150));  // a repeat queued before the lift has drawn
    const lifted = await s.screen();
    const p2Stays = fighterColumn(lifted, 2);
    const p1From = fighterColumn(lifted, 1);
    await s.waitFor((x) => fighterColumn(x, 1) >= p1From + 3, { what: 'player 1 walking on alone' });
    assert.equal(fighterColumn(await s.screen(), 2), p2Stays, 'player 2 walked on after the finger lifted');
    // Both walk again; a cancelled touch lets both go.
    await f.down(2, 'Player 2 right');
    await s.waitFor((x) => fighterColumn(x, 2) >= p2Stays + 2, { what: 'player 2 walking again' });
    await f.cancel();
    const cancelled = await s.settled({ quiet: 400, timeout: 5000 });
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal((await s.screen()).dump(), cancelled.dump(), 'the walks went on after the touches were cancelled');
    // And the page hidden (another tab, the phone locked) lets a held button go.
    await f.down(1, 'Player 1 left');
    await s.waitFor((x) => fighterColumn(x, 1) < fighterColumn(cancelled, 1) - 1, { what: 'player 1 walking back' });
    const hiddenFrom = fighterColumn(await s.screen(), 1);
    await s.page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const hidden = await s.settled({ quiet: 400, timeout: 5000 });
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal((await s.screen()).dump(), hidden.dump(), 'the walk went on after the page was hidden');
    // A walk kept would stop only at the wall, and so settle too: the column tells (a repeat or
    // two already on their way may still draw).
    const hiddenAt = fighterColumn(hidden, 1);
    assert.ok(hiddenFrom > 4, `player 1 walked back to the wall before the page was hidden: column ${hiddenFrom}`);
    assert.ok(hiddenAt >= hiddenFrom - 2, `player 1 walked from column ${hiddenFrom} to ${hiddenAt} after the page was hidden`);
    await s.page.evaluate(() => { delete document.hidden; });
    await f.up();

    // Two quick taps on the game's screen.
    const box = await s.page.locator('#screen').boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    for (let i = 0; i < 2; i++) {
      await f.down(1, at);
      await f.up();
      await new Promise((r) => setTimeout(r, 80));
    }
    await new Promise((r) => setTimeout(r, 600));
    const view = await s.page.evaluate(() => ({ scale: visualViewport.scale, x: scrollX, y: scrollY,
      top: visualViewport.offsetTop, left: visualViewport.offsetLeft }));
    assert.deepEqual(view, { scale: 1, x: 0, y: 0, top: 0, left: 0 });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('on a desktop without touch no control shows', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker' });
    await s.page.mouse.click(640, 480);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await shownButtons(s), []);
    assert.equal(await s.page.evaluate(() => document.getElementById('touch').hidden), true);
  } finally {
    await s.close();
  }
});

test('a physical key hides the buttons and the next touch brings them back', { timeout: 60000 }, async () => {
  const s = await Session.open({ ...TABLET, mobile: true });
  try {
    const f = await Fingers.on(s);
    await s.waitFor(titleShown, { what: 'the title' });
    await expectButtons(s, ['Continue'], 'the title');
    await s.key('Space');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker' });
    await expectButtons(s, [], 'after a key');
    const box = await s.page.locator('#screen').boundingBox();
    await f.down(1, { x: box.x + 10, y: box.y + 10 });
    await f.up();
    await expectButtons(s, ['Left', 'Right', 'Enter'], 'after a touch');
  } finally {
    await s.close();
  }
});

test('the installed web app: manifest, icons, and a reload without the network plays', { timeout: 120000 }, async () => {
  const s = await Session.open({ ...PHONE_LANDSCAPE, mobile: true });
  try {
    const manifest = await s.page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      const m = await (await fetch(link.href)).json();
      const icons = [];
      for (const icon of m.icons.filter((i) => i.type === 'image/png')) {
        const img = new Image();
        img.src = new URL(icon.src, link.href).href;
        await img.decode();
        icons.push([icon.sizes, img.naturalWidth, img.naturalHeight]);
      }
      return { ...m, icons };
    });
    assert.equal(manifest.name, 'KAZUM 2.0!');
    assert.ok(manifest.short_name);
    assert.ok(['standalone', 'fullscreen'].includes(manifest.display));
    assert.equal(manifest.orientation, 'landscape');
    assert.equal(manifest.background_color, '#000000');
    assert.equal(manifest.theme_color, '#000000');
    assert.deepEqual(manifest.icons, [['192x192', 192, 192], ['512x512', 512, 512]]);

    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.evaluate(() => navigator.serviceWorker.ready);
    await s.page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    // The network cut: the server gone and the browser offline.
    s.server.closeAllConnections();
    await new Promise((resolve) => s.server.close(resolve));
    await s.context.setOffline(true);
    await s.page.reload();
    const f = await Fingers.on(s);
    await s.waitFor(titleShown, { what: 'the title offline' });
    await f.tap('Continue');
    await s.waitFor((sc) => sc.reads(...PICKER_HEADING), { what: 'the first picker offline' });
    await f.tap('Right');
    await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, 1), { what: 'colour 1 offline' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.context.setOffline(false).catch(() => {});
    await s.browser?.close();
  }
});

test('a new build served replaces the cached one, and its old cache goes', { timeout: 120000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-web-'));
  for (const name of fs.readdirSync(process.env.KAZUM_WEB_DIR)) fs.copyFileSync(path.join(process.env.KAZUM_WEB_DIR, name), path.join(dir, name));
  const s = await Session.open({ ...PHONE_LANDSCAPE, mobile: true, dir });
  try {
    await s.page.evaluate(() => navigator.serviceWorker.ready);
    await s.page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
    const [old] = await s.page.evaluate(() => caches.keys());
    assert.match(old, /^kazum-[0-9a-f]{16}$/);
    // The next build: another page and a worker with another cache.
    const html = path.join(dir, 'index.html');
    fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<title>KAZUM 2.0!</title>', '<title>KAZUM 2.0! next</title>'));
    const worker = path.join(dir, 'sw.js');
    fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(old, 'kazum-0123456789abcdef'));
    await s.page.reload();
    for (const end = Date.now() + 20000; ;) {
      const keys = await s.page.evaluate(() => caches.keys());
      if (JSON.stringify(keys) === '["kazum-0123456789abcdef"]') break;
      assert.ok(Date.now() < end, `the caches are ${JSON.stringify(keys)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    await s.page.reload();
    assert.equal(await s.page.title(), 'KAZUM 2.0! next');
    await s.waitFor(titleShown, { what: 'the title of the new build' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the page\'s whole download stays under 160 KB gzipped', async () => {
  const { gzipSync } = await import('node:zlib');
  const dir = process.env.KAZUM_WEB_DIR;
  let total = 0;
  for (const name of fs.readdirSync(dir)) total += gzipSync(fs.readFileSync(`${dir}/${name}`), { level: 9 }).length;
  assert.ok(total < 160 * 1024, `${total} bytes gzipped`);
});
