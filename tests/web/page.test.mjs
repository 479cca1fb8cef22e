// The page around the game in a real Chromium: the title seen progressing, keys kept from the
// browser, the browser's own keys left alone, focus (also in an iframe), the beep, full screen,
// resizing and a crash message.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Session, screenRect } from './harness.mjs';
import { PICKER_HEADING, SELECT_ROW, TITLE, fighterAt, p1PickerColor, pickColors, titleShown, toPickers } from './game_flow.mjs';

const NAME = 'KAZUM 2.0!';

test('the title reveals its name letter by letter', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    const seen = [];
    const end = Date.now() + 10000;
    while (Date.now() < end) {
      const text = (await s.screen()).text(10, 15, NAME.length).replace(/[\s\ufffd]+$/, '');
      if (text && text !== seen.at(-1)) seen.push(text);
      if (text === NAME) break;
    }
    assert.equal(seen.at(-1), NAME, `the name never showed whole: ${JSON.stringify(seen)}`);
    for (const t of seen) assert.ok(NAME.startsWith(t), `"${t}" is not a start of the name`);
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i].length > seen[i - 1].length, 'the name shrank');
    // Nine steps of a quarter second each: most of them are caught between two reads.
    assert.ok(seen.length >= 4, `only ${seen.length} steps of the reveal were seen: ${JSON.stringify(seen)}`);
  } finally {
    await s.close();
  }
});

test('keys the game takes never reach the browser; its own keys do', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    // A page long enough to scroll, and a record of what the browser would do with each key.
    await s.page.evaluate(() => {
      const tall = document.createElement('div');
      tall.style.height = '5000px';
      document.body.appendChild(tall);
      document.documentElement.style.overflow = 'auto';
      document.body.style.overflow = 'auto';
      window.kazumKeys = [];
      document.getElementById('screen').addEventListener('keydown',
        (e) => window.kazumKeys.push([e.code, e.defaultPrevented]));
    });
    const history = await s.page.evaluate(() => history.length);
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'screen', 'the canvas has no focus at load');
    await toPickers(s);
    await s.page.evaluate(() => window.kazumKeys.splice(0));

    // (Tab moves to the page's controls and Alt+D is the address bar: both the browser's.)
    await s.key('ArrowDown', 'ArrowUp', 'PageDown', 'Space', 'Backspace', 'F1', 'F10', 'Alt+KeyQ');
    const isModifier = ([code]) => /^(Control|Alt|Shift|Meta)/.test(code);
    const taken = (await s.page.evaluate(() => window.kazumKeys.splice(0))).filter((k) => !isModifier(k));
    for (const [code, prevented] of taken) assert.ok(prevented, `${code} reached the browser`);
    assert.equal(taken.length, 8, JSON.stringify(taken));
    assert.equal(await s.page.evaluate(() => window.scrollY), 0, 'the page scrolled');
    assert.equal(await s.page.evaluate(() => history.length), history, 'the page navigated');
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'screen', 'the canvas lost focus');
    assert.ok((await s.screen()).reads(...PICKER_HEADING), 'the picker is gone');

    // The browser's keys: not prevented, and the game sees none of them (a key would redraw).
    const before = (await s.stats()).frames;
    await s.key('F11', 'F12', 'Control+Shift+KeyI', 'ShiftRight', 'Control+KeyD', 'Meta+KeyA', 'Alt+KeyD', 'Alt+KeyF');
    const left = (await s.page.evaluate(() => window.kazumKeys.splice(0)))
      .filter((k) => !isModifier(k) || k[0] === 'ShiftRight');
    assert.deepEqual(left, [['F11', false], ['F12', false], ['KeyI', false], ['ShiftRight', false], ['KeyD', false],
      ['KeyA', false], ['KeyD', false], ['KeyF', false]]);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await s.stats()).frames, before, 'a browser key reached the game');
  } finally {
    await s.close();
  }
});

test('on the fight screen Ctrl+R, Ctrl+L, Ctrl+F, the zoom keys and Meta reach the browser', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await pickColors(s, 2, 1);
    await s.type('1');
    await s.key('Enter');
    await s.waitFor((sc) => fighterAt(sc, 2, 2) && fighterAt(sc, 20, 1), { what: 'the fight' });
    await s.settled();
    await s.page.evaluate(() => {
      window.kazumKeys = [];
      document.getElementById('screen').addEventListener('keydown',
        (e) => window.kazumKeys.push([e.key, e.defaultPrevented]));
    });
    const before = (await s.stats()).frames;
    const browserKeys = ['Control+KeyR', 'Control+KeyL', 'Control+KeyF', 'Control+Equal', 'Control+Shift+Equal',
      'Control+Minus', 'Control+Digit0', 'Control+NumpadAdd', 'Control+NumpadSubtract', 'Alt+ArrowLeft',
      'Alt+ArrowRight', 'Meta+KeyZ', 'Meta+KeyX'];
    await s.key(...browserKeys);
    const isModifier = ([key]) => ['Control', 'Alt', 'Shift', 'Meta'].includes(key);
    const seen = (await s.page.evaluate(() => window.kazumKeys.splice(0))).filter((k) => !isModifier(k));
    assert.equal(seen.length, browserKeys.length, JSON.stringify(seen));
    for (const [key, prevented] of seen) assert.ok(!prevented, `${key} was kept from the browser`);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await s.stats()).frames, before, 'the game saw a key meant for the browser');
    assert.ok(fighterAt(await s.screen(), 2, 2), 'player 1 moved on Meta+Z or Meta+X');
    // The fight's own keys stay the game's.
    await s.key('KeyX');
    await s.waitFor((sc) => fighterAt(sc, 3, 2), { what: 'player 1 one step on' });
    assert.deepEqual(await s.page.evaluate(() => window.kazumKeys.splice(0)), [['x', true]]);
  } finally {
    await s.close();
  }
});

test('the Help button shows both players\' keys beside the screen', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    const help = s.page.getByRole('button', { name: 'Help' });
    const panel = s.page.getByRole('dialog', { name: 'Keys' });
    assert.equal(await panel.isVisible(), false);
    await help.click();
    await panel.waitFor({ state: 'visible' });
    const text = (await panel.textContent()).replace(/\s+/g, ' ');
    assert.match(text, /Player 1 ?Z X walk, C punch, Space kick/);
    assert.match(text, /Player 2 ?← → walk, 0 punch, 1 kick/);
    assert.match(text, /Alt\+Enter full screen/);
    assert.equal(await help.getAttribute('aria-expanded'), 'true');
    // The panel stands over the page, not over the game's screen: the title still reads whole.
    assert.ok((await s.screen()).reads(...TITLE));
    // The canvas kept the keyboard: a key goes on to the pickers.
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'screen');
    await s.key('Space');
    await s.waitFor((x) => x.reads(...PICKER_HEADING), { what: 'the picker' });
    await help.click();
    await panel.waitFor({ state: 'hidden' });
    await help.click();
    await panel.waitFor({ state: 'visible' });
    await s.page.mouse.click(20, 20);  // elsewhere on the page
    await panel.waitFor({ state: 'hidden' });
  } finally {
    await s.close();
  }
});

test('a held Right keeps stepping player 1\'s colour for as long as it is held', { timeout: 120000 }, async (t) => {
  const s = await Session.open();
  try {
    await toPickers(s);
    await s.key('ArrowRight');
    await s.waitFor((sc) => p1PickerColor(sc) === 1, { what: 'colour 1' });
    // Held 3 s: the first repeat after half a second, then 30 a second, so some 75 steps; a
    // repeat that stops on its own after a second or two leaves far fewer.
    let color = 1;
    const steps = [];
    for (let hold = 0; hold < 5; hold++) {
      await s.page.keyboard.down('ArrowRight');
      await new Promise((r) => setTimeout(r, 3000));
      await s.page.keyboard.up('ArrowRight');
      const shown = p1PickerColor(await s.settled());
      assert.notEqual(shown, null, 'no colour number on the picker');
      steps.push((shown - color + 247) % 247);
      color = shown;
    }
    t.diagnostic(`steps per 3 s hold: ${steps.join(', ')}`);
    assert.ok(steps.every((n) => n >= 40), `steps per 3 s hold: ${steps.join(', ')}`);
  } finally {
    await s.close();
  }
});

test('both players hold their keys at once: each held key repeats on its own', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await pickColors(s, 2, 1);
    await s.type('1');
    await s.key('Enter');
    await s.waitFor((sc) => fighterAt(sc, 2, 2) && fighterAt(sc, 20, 1), { what: 'the fight' });
    // One keydown each (the browser would repeat only the last): the page repeats both.
    await s.page.keyboard.down('x');
    await s.page.keyboard.down('ArrowLeft');
    const column = (sc, color) => {
      for (let c = 1; c <= 38; c++) if (fighterAt(sc, c, color)) return c;
      return -1;
    };
    await s.waitFor((sc) => column(sc, 2) >= 4 && column(sc, 1) > 0 && column(sc, 1) <= 18,
      { what: 'both fighters walking two steps or more', timeout: 5000 });
    await s.page.keyboard.up('x');
    await s.page.keyboard.up('ArrowLeft');
    // Released: once the keys still queued have drawn, they stand still.
    const a = await s.settled();
    await new Promise((r) => setTimeout(r, 400));
    const b = await s.screen();
    assert.equal(a.dump(), b.dump(), 'a released key still repeats');
  } finally {
    await s.close();
  }
});

// Records every tone the page starts: the context's state then, the oscillator's frequency, and
// the moments it starts and stops in the context's time.
const recordTones = () => {
  window.kazumTones = [];
  const start = OscillatorNode.prototype.start;
  const stop = OscillatorNode.prototype.stop;
  OscillatorNode.prototype.start = function (when) {
    this.kazumTone = { state: this.context.state, frequency: this.frequency.value, start: when, stop: null };
    window.kazumTones.push(this.kazumTone);
    return start.apply(this, arguments);
  };
  OscillatorNode.prototype.stop = function (when) {
    if (this.kazumTone) this.kazumTone.stop = when;
    return stop.apply(this, arguments);
  };
};

test('a held Alt+Enter switches full screen once: the browser\'s own repeats are ignored', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.evaluate(() => {
      window.kazumFullscreenChanges = 0;
      document.addEventListener('fullscreenchange', () => window.kazumFullscreenChanges++);
    });
    await s.page.keyboard.down('Alt');
    await s.page.keyboard.down('Enter');
    // Pressed again while down, each is a repeat of the browser's (KeyboardEvent.repeat), as a
    // key held for a second gives.
    for (let i = 0; i < 20; i++) {
      await new Promise((r) => setTimeout(r, 33));
      await s.page.keyboard.down('Enter');
    }
    await s.page.keyboard.up('Enter');
    await s.page.keyboard.up('Alt');
    await s.page.waitForFunction(() => document.fullscreenElement !== null);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await s.page.evaluate(() => window.kazumFullscreenChanges), 1, 'full screen switched again and again');
    assert.notEqual(await s.page.evaluate(() => document.fullscreenElement), null);
    // Nor did the repeats reach the game: the title still waits for its key.
    assert.ok((await s.screen()).reads(...TITLE));
  } finally {
    await s.close();
  }
});

test('Alt+Enter and Alt+S are kept from the browser', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.page.evaluate(() => {
      window.kazumKeys = [];
      document.getElementById('screen').addEventListener('keydown',
        (e) => window.kazumKeys.push([e.code, e.altKey, e.defaultPrevented]));
    });
    await s.key('Alt+Enter', 'Alt+KeyS', 'Alt+Enter', 'Alt+KeyS');
    const seen = (await s.page.evaluate(() => window.kazumKeys)).filter(([code]) => !code.startsWith('Alt'));
    assert.deepEqual(seen, [['Enter', true, true], ['KeyS', true, true], ['Enter', true, true], ['KeyS', true, true]]);
  } finally {
    await s.close();
  }
});

test('the page losing the keyboard releases held keys: the fighter stops', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await pickColors(s, 2, 1);
    await s.type('1');
    await s.key('Enter');
    await s.waitFor((sc) => fighterAt(sc, 2, 2) && fighterAt(sc, 20, 1), { what: 'the fight' });
    const column = (sc) => {
      for (let c = 1; c <= 38; c++) if (fighterAt(sc, c, 2)) return c;
      return -1;
    };
    await s.page.keyboard.down('x');
    await s.waitFor((sc) => column(sc) >= 5, { what: 'player 1 walking', timeout: 10000 });
    // Alt+Tab: the key goes up in another window, and the page only sees itself lose focus.
    await s.page.evaluate(() => document.getElementById('screen').blur());
    const stopped = await s.settled();
    const at = column(stopped);
    assert.ok(at >= 5 && at < 17, `player 1 at ${at}`);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(column(await s.screen()), at, 'player 1 walked on with nothing held');
    await s.page.keyboard.up('x');
  } finally {
    await s.close();
  }
});

test('the line editor\'s refusal sounds a tone; the audio rests between beeps', { timeout: 60000 }, async () => {
  const s = await Session.open({ init: recordTones });
  try {
    assert.equal(await s.page.evaluate(() => typeof window.AudioContext), 'function');
    await pickColors(s, 0, 0);
    assert.equal((await s.stats()).beeps, 0);
    // The first key made the context; it rests until a beep.
    await s.page.waitForFunction(() => window.kazumStats.audio === 'suspended');
    for (let beep = 1; beep <= 2; beep++) {
      await s.key('ArrowUp');  // the line editor has no line above: it refuses with a beep
      await s.page.waitForFunction((n) => window.kazumTones.length === n, beep);
      const tone = (await s.page.evaluate(() => window.kazumTones)).at(-1);
      assert.equal(tone.state, 'running', 'the tone started in a context that does not run');
      assert.equal(tone.frequency, 800);
      assert.ok(Math.abs(tone.stop - tone.start - 0.25) < 0.01, JSON.stringify(tone));
      // Played out, the context is suspended again: the page idles as before any sound.
      await s.page.waitForFunction(() => window.kazumStats.audio === 'suspended', null, { timeout: 5000 });
    }
    assert.equal((await s.screen()).text(SELECT_ROW, 1, 8), 'Select: ');
    assert.equal((await s.stats()).beeps, 2);
  } finally {
    await s.close();
  }
});

test('no sound and no error where Web Audio is missing', { timeout: 60000 }, async () => {
  const s = await Session.open({ init: () => { delete window.AudioContext; delete window.webkitAudioContext; } });
  try {
    await pickColors(s, 0, 0);
    await s.key('ArrowUp');
    await s.page.waitForFunction(() => window.kazumStats.beeps === 1);
    const stats = await s.stats();
    assert.equal(stats.crashed, null);
    assert.equal(stats.audio, 'none');
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test('Alt+Enter and the button switch full screen; the screen follows every size', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    await s.key('Alt+Enter');
    await s.page.waitForFunction(() => document.fullscreenElement !== null);
    await s.key('Alt+Enter');
    await s.page.waitForFunction(() => document.fullscreenElement === null);
    await s.page.click('#fullscreen');
    await s.page.waitForFunction(() => document.fullscreenElement !== null);
    await s.page.click('#fullscreen');
    await s.page.waitForFunction(() => document.fullscreenElement === null);
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'screen');

    // Any window shape: the screen stays readable in its 4:3 rectangle, black around it.
    for (const size of [{ width: 1600, height: 900 }, { width: 700, height: 1000 }, { width: 960, height: 720 }]) {
      await s.page.setViewportSize(size);
      const sc = await s.waitFor((x) => x.reads(...TITLE), { what: `the title at ${size.width}x${size.height}` });
      const shot = await s.shot();
      assert.deepEqual(shot.box, screenRect(size.width, size.height), `not the centred 4:3 rectangle at ${size.width}`);
      assert.ok(shot.blackOutside, `not black around at ${size.width}`);
      assert.ok(sc.reads(...TITLE));
    }
  } finally {
    await s.close();
  }
});

// How many pixels of the screen as the player sees it show no palette colour of the title
// (black, green 10, yellow 14): the smooth fit's blends.
const blendedPixels = async (s) => (await s.shot({ exact: ['0,0,0', '85,255,85', '255,255,85'] })).blended;

test('Alt+S and ?scale=integer switch to integer scaling, every pixel exact', { timeout: 60000 }, async () => {
  // 1280 by 960: the 320 by 200 screen is 4.8 times enlarged down, which sharp scaling blends.
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    assert.ok(await blendedPixels(s) > 0, 'sharp scaling shows no blended rows here');
    await s.key('Alt+KeyS');
    // The page draws again as it takes the key.
    assert.equal(await blendedPixels(s), 0, 'integer scaling blends pixels');
    await s.key('Alt+KeyS');
    assert.ok(await blendedPixels(s) > 0, 'Alt+S again does not go back to sharp scaling');
    assert.ok((await s.screen()).reads(...TITLE));
  } finally {
    await s.close();
  }
  const t = await Session.open({ url: 'index.html?scale=integer' });
  try {
    await t.page.waitForFunction(() => window.kazumStats.frames > 0);
    assert.equal(await blendedPixels(t), 0, '?scale=integer blends pixels');
  } finally {
    await t.close();
  }
});

test('a device pixel ratio of 2 draws into twice the pixels', { timeout: 60000 }, async () => {
  const s = await Session.open({ viewport: { width: 640, height: 480 }, deviceScaleFactor: 2 });
  try {
    await s.waitFor((x) => x.reads(...TITLE), { what: 'the title' });
    // The canvas holds at least as many pixels as the 1280 by 960 device pixels it covers.
    const size = await s.page.evaluate(() => [document.getElementById('screen').width,
      document.getElementById('screen').height, window.innerWidth]);
    assert.ok(size[0] >= 1280 && size[1] >= 960 && size[2] === 640, JSON.stringify(size));
    const shot = await s.shot();
    assert.deepEqual(shot.size, [1280, 960]);
    assert.deepEqual(shot.box, [0, 0, 1280, 960]);
  } finally {
    await s.close();
  }
});

test('in an iframe the canvas takes the keys after a click', { timeout: 60000 }, async () => {
  const s = await Session.open({ url: 'embed.html' });
  try {
    s.gameFrame = s.page.frames().find((f) => f.url().endsWith('/index.html'));
    assert.ok(s.gameFrame, 'no game frame');
    await s.waitFor(titleShown, { what: 'the title in the frame' });
    await s.page.click('iframe');
    await s.key('Space');
    await s.waitFor((x) => x.reads(...PICKER_HEADING), { what: 'the picker in the frame' });
  } finally {
    await s.close();
  }
});

test('keys while the game is still loading are not seen, and break nothing', { timeout: 60000 }, async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const s = await Session.open({
    route: (page) => page.route('**/kazum.wasm', async (route) => { await held; await route.continue(); }),
  });
  try {
    await s.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'screen');
    // The loading line is a status (beside the screen's own live region, #said).
    const loading = s.page.getByRole('status').and(s.page.locator('#loading'));
    assert.match(await loading.textContent(), /^Loading KAZUM 2\.0!/);
    assert.ok(await loading.isVisible());
    await s.key('Space', 'KeyX', 'ArrowLeft');
    await s.page.evaluate(() => { document.getElementById('screen').blur(); document.getElementById('screen').focus(); });
    release();
    await s.waitFor(titleShown, { what: 'the title' });
    assert.equal((await s.stats()).crashed, null);
    assert.deepEqual(s.errors, []);
    assert.equal(await loading.isVisible(), false, 'the loading message stays');
  } finally {
    release();
    await s.close();
  }
});

test('a crash shows a clear message instead of a frozen canvas', { timeout: 60000 }, async () => {
  const s = await Session.open();
  try {
    await s.waitFor(titleShown, { what: 'the title' });
    // The game's next frame fails inside the page's script.
    await s.page.evaluate(() => { Module.kazum.present = () => { throw new Error('broken presenter'); }; });
    await s.key('Space');
    const crash = s.page.locator('#crash');
    await crash.waitFor({ state: 'visible', timeout: 10000 });
    assert.match(await crash.textContent(), /crashed.*broken presenter.*Reload/);
  } finally {
    await s.close();
  }
});

test('a file that fails to load says so, not that the game crashed', { timeout: 60000 }, async () => {
  for (const file of ['kazum.wasm', 'kazum.js']) {
    const s = await Session.open({
      route: (page) => page.route(`**/${file}`, (route) => route.fulfill({ status: 404, body: 'not here' })),
    });
    try {
      const alert = s.page.getByRole('alert');
      await alert.waitFor({ state: 'visible', timeout: 20000 });
      const text = await alert.textContent();
      assert.match(text, /could not be loaded.*reload the page/, `${file}: ${text}`);
      assert.doesNotMatch(text, /crash/, `${file}: ${text}`);
      assert.ok(!(await s.page.evaluate(() => [...document.querySelectorAll('.message')]
        .some((m) => !m.hidden && m.textContent.startsWith('Loading')))), `${file}: still says it is loading`);
      // Without kazum.js the page has no script of its own at all.
      const stats = await s.page.evaluate(() => window.kazumStats ?? null);
      if (file === 'kazum.wasm') assert.ok(stats.loadFailed && stats.crashed === null, JSON.stringify(stats));
    } finally {
      await s.close();
    }
  }
});
