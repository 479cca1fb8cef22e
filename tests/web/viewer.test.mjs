// The page's replay viewer: a match of the corpus opened with "Open replay" on a phone, moved in
// with its on-screen controls tapped (and, on a desktop's page, with the keys). Where a seek lands
// is checked as the desktop's viewer tests check it: the digest of the screen the page shows
// there against the one the recording holds at the key read a straight replay would be at.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Session } from './harness.mjs';
import { titleShown } from './game_flow.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const MATCH = path.join(here, '..', 'replays', 'matches.kzr');
const PHONE_PORTRAIT = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 };
const PHONE_LANDSCAPE = { viewport: { width: 844, height: 390 }, deviceScaleFactor: 3 };
const NAMES = ['Pause', 'Back 5 seconds', 'Forward 5 seconds', 'Slower', 'Faster', 'Leave the replay'];

const sleep = (t) => new Promise((r) => setTimeout(r, t));

// The recording's key reads, as { micros, digest } (the digest as 16 hex digits).
function keyReads(file) {
  return readFileSync(file, 'utf8').split('\n').map((l) => l.split(' '))
    .filter((w) => w.length === 5 && w[0] === 'k')
    .map((w) => ({ micros: Number(w[1]), digest: w[4].padStart(16, '0') }));
}

// The key read a seek to `micros` lands on: the last at or before it, or the first.
function readAt(reads, micros) {
  let at = 0;
  reads.forEach((r, i) => { if (r.micros <= micros) at = i; });
  return at;
}

const viewerAt = (s) => s.page.evaluate(() => Module._kazum_viewer_at());
const shownDigest = (s) => s.page.evaluate(() => Module.UTF8ToString(Module._kazum_shown_digest()));

async function openReplay(s, file) {
  const chooser = s.page.waitForEvent('filechooser');
  await s.page.getByRole('button', { name: 'Open replay' }).click();
  await (await chooser).setFiles(file);
  await s.page.getByRole('button', { name: 'Leave the replay' }).waitFor({ timeout: 20000 });
}

// `act` makes a seek from where the paused viewer stands (its position in micros) to `to(at)`:
// the page then shows the screen the recording holds at the key read a replay is at there.
async function land(s, reads, act, to, what) {
  const at = await viewerAt(s);
  const expected = readAt(reads, Math.min(Math.max(to(at), 0), reads.at(-1).micros));
  await act();
  const end = Date.now() + 10000;
  let shown;
  for (;;) {
    shown = await shownDigest(s);
    if (shown === reads[expected].digest) break;
    assert.ok(Date.now() < end, `${what}: the page shows ${shown}, the recording holds ${reads[expected].digest} ` +
      `at key read ${expected} (${reads[expected].micros / 1e6} s)`);
    await sleep(50);
  }
  // Paused where it landed: the screen stays.
  await sleep(300);
  assert.equal(await shownDigest(s), reads[expected].digest, `${what}: the screen moved after landing`);
  console.log(`# ${what}: from ${(at / 1e6).toFixed(2)} s to key read ${expected} at ${reads[expected].micros / 1e6} s`);
  return expected;
}

// Every control by its accessible name, a finger's size, within the window and off the picture.
async function fingerSized(s, { width, height }) {
  const picture = await s.page.locator('#screen').boundingBox();
  for (const name of NAMES) {
    const box = await s.page.getByRole('button', { name, exact: true }).boundingBox();
    assert.ok(box, `no "${name}" button shown`);
    assert.ok(box.width >= 44 && box.height >= 44, `"${name}" is ${box.width}x${box.height} CSS px`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height,
      `"${name}" is outside the window`);
    const over = box.x < picture.x + picture.width && picture.x < box.x + box.width &&
      box.y < picture.y + picture.height && picture.y < box.y + box.height;
    assert.ok(!over, `"${name}" ${JSON.stringify(box)} covers the picture ${JSON.stringify(picture)}`);
  }
}

// The recording's seconds that pass in `ms` of the page's time.
async function pace(s, ms) {
  const a = await viewerAt(s);
  const t0 = Date.now();
  await sleep(ms);
  const b = await viewerAt(s);
  return (b - a) / 1000 / (Date.now() - t0);
}

test('the viewer on a phone: its controls tapped pause, seek, change the pace and leave', { timeout: 180000 }, async () => {
  const reads = keyReads(MATCH);
  assert.ok(reads.length > 10 && reads.at(-1).micros > 30e6, 'matches.kzr is no long match');
  const s = await Session.open({ ...PHONE_PORTRAIT, mobile: true });
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await openReplay(s, MATCH);
    const button = (name) => s.page.getByRole('button', { name, exact: true });
    await fingerSized(s, PHONE_PORTRAIT.viewport);
    // The game's own touch buttons give way while the viewer shows.
    assert.equal(await s.page.locator('#touch button').first().isVisible(), false);
    await sleep(1500);
    assert.ok(await viewerAt(s) > 0, 'the replay does not play');

    // Pause holds the screen: the canvas unchanged for 3 s, the recording's time standing.
    await button('Pause').tap();
    await button('Play').waitFor({ timeout: 5000 });
    assert.equal(await button('Pause').count(), 0);
    await sleep(500);
    const held = await s.screen();
    const heldAt = await viewerAt(s);
    await sleep(3000);
    const after = await s.screen();
    assert.ok(after.pixels.every((v, i) => v === held.pixels[i]), `the paused screen changed:\n${after.dump()}`);
    assert.equal(await viewerAt(s), heldAt, 'the paused viewer\'s time moved');
    // The bar, drawn by the page over the picture's lowest rows (the canvas above is the game's).
    const bar = s.page.locator('#viewer-bar');
    await s.page.getByRole('button', { name: 'Faster' }).tap();
    await s.page.getByRole('button', { name: 'Slower' }).tap();
    assert.match(await bar.textContent(), /^\[[#-]{24}\] 0:\d\d \/ 0:\d\d +paused$/);
    const barBox = await bar.boundingBox();
    const canvasBox = await s.page.locator('#screen').boundingBox();
    assert.ok(Math.abs(barBox.y + barBox.height - (canvasBox.y + canvasBox.height)) <= 1 &&
      barBox.height < canvasBox.height / 8, `the bar ${JSON.stringify(barBox)} is not over the picture's foot ${JSON.stringify(canvasBox)}`);

    // Forward and back 5 seconds land on the recording's screens there, twice ahead, once back.
    await land(s, reads, () => button('Forward 5 seconds').tap(), (at) => at + 5e6, 'Forward 5 seconds');
    await land(s, reads, () => button('Forward 5 seconds').tap(), (at) => at + 5e6, 'Forward 5 seconds again');
    await land(s, reads, () => button('Back 5 seconds').tap(), (at) => at - 5e6, 'Back 5 seconds');

    // Played again: x1, then Faster twice (x4), then Slower three times (x1/2).
    await button('Play').tap();
    await button('Pause').waitFor({ timeout: 5000 });
    const normal = await pace(s, 1500);
    await button('Faster').tap();
    await button('Faster').tap();
    const fast = await pace(s, 1500);
    for (let i = 0; i < 3; i++) await button('Slower').tap();
    assert.match(await bar.textContent(), /x1\/2$/);
    const slow = await pace(s, 2000);
    console.log(`# pace: x1 ${normal.toFixed(2)}, x4 ${fast.toFixed(2)}, x1/2 ${slow.toFixed(2)}`);
    assert.ok(normal > 0.7 && normal < 1.3, `x1 runs at ${normal}`);
    assert.ok(fast > 3 && fast < 5, `x4 runs at ${fast}`);
    assert.ok(slow > 0.3 && slow < 0.7, `x1/2 runs at ${slow}`);

    // Leave: the viewer goes, and the page is itself again, a fresh run on its title.
    await button('Leave the replay').tap();
    await s.page.locator('#viewer').waitFor({ state: 'hidden', timeout: 10000 });
    await s.waitFor(titleShown, { what: 'the title after leaving the replay' });
    assert.equal(await viewerAt(s), -1);
    assert.equal(await s.page.locator('#viewer-bar').isVisible(), false);
    await s.page.locator('#touch button').first().waitFor({ timeout: 5000 });
    assert.equal(await s.page.evaluate(() => document.body.classList.contains('viewing')), false);
    assert.match(await s.page.locator('#replay-status').textContent(), /^The replay has ended\.$/);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('the viewer\'s controls on a phone held sideways: in the left margin, a finger\'s size', { timeout: 60000 }, async () => {
  const s = await Session.open({ ...PHONE_LANDSCAPE, mobile: true });
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await openReplay(s, MATCH);
    await fingerSized(s, PHONE_LANDSCAPE.viewport);
    await s.page.getByRole('button', { name: 'Pause', exact: true }).tap();
    await s.page.getByRole('button', { name: 'Play', exact: true }).waitFor({ timeout: 5000 });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('the viewer\'s keys on a desktop\'s page: Space, Right, Home, End, Up and Escape', { timeout: 120000 }, async () => {
  const reads = keyReads(MATCH);
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await openReplay(s, MATCH);
    await s.page.locator('#screen').focus();
    await s.key('Space');
    await s.page.getByRole('button', { name: 'Play', exact: true }).waitFor({ timeout: 5000 });
    await land(s, reads, () => s.key('End'), () => Infinity, 'End');
    await land(s, reads, () => s.key('Home'), () => 0, 'Home');
    await land(s, reads, () => s.key('ArrowRight'), (at) => at + 5e6, 'Right');
    await land(s, reads, () => s.key('PageDown'), (at) => at + 30e6, 'Page Down');
    await land(s, reads, () => s.key('ArrowLeft'), (at) => at - 5e6, 'Left');
    await s.key('ArrowUp');
    assert.match(await s.page.locator('#viewer-bar').textContent(), /x2 +paused$/);
    await s.key('Escape');
    await s.page.locator('#viewer').waitFor({ state: 'hidden', timeout: 10000 });
    await s.waitFor(titleShown, { what: 'the title after Escape' });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
