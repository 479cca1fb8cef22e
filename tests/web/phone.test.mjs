// The page on phones and tablets in Chromium's mobile emulation (real touch events through CDP,
// as touch.test.mjs sends them): a held button let go however the screen turns or shrinks under
// the finger, and the page's own controls reachable by touch on every screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Fingers } from './fingers.mjs';
import { Session } from './harness.mjs';
import { fighterAt, titleShown } from './game_flow.mjs';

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
