// The page's controls beyond the keyboard (prepended after page.js): gamepads through the
// Gamepad API, the "Keys" button that opens the key-setup screen, and the settings kept in the
// page's local storage. The rules live in the game's code (gamepad_rules, key_setup, settings);
// this side only reports what the browser sees.
'use strict';

(function () {
  const stats = window.kazumStats;
  stats.padPolls = 0;  // calls of navigator.getGamepads(), for the tests
  stats.pads = 0;      // pads known now
  const STORAGE_KEY = 'kazum.settings';
  // How often the pads are read while one is plugged in: once a display refresh while one is in
  // use (an input held, or one changed within ACTIVE_MS), else every IDLE_READ_MS. By a timer:
  // an animation frame would make the browser draw a frame each time, several times the cost;
  // and a refresh's reads all the time would cost the idle page a whole percent of a core.
  const READ_MS = 16;
  const IDLE_READ_MS = 33;  // still catches a quick tap of a button
  const ACTIVE_MS = 3000;
  let lastActive = -Infinity;

  // The standard mapping's buttons as the game's PadInput numbers (gamepad_rules.h).
  const BUTTONS = { 0: 0, 1: 1, 2: 2, 3: 3, 8: 4, 16: 5, 9: 6, 10: 7, 11: 8, 4: 9, 5: 10,
                    12: 11, 13: 12, 14: 13, 15: 14 };
  const pads = new Map();  // Gamepad.index -> { buttons: [bool], axes: [int] }
  let ready = false;
  let frameAsked = false;
  let probe = null;

  function gamepads() {
    try {
      return navigator.getGamepads ? Array.from(navigator.getGamepads() || []) : [];
    } catch (e) {
      return [];
    }
  }

  // Reads every pad once, tells the game what changed, and asks for the next read: a refresh
  // later while a pad is known. Browsers show a pad only once a button of it is
  // pressed and do not always say so with gamepadconnected, so without one a slow probe looks.
  function poll() {
    frameAsked = false;
    if (!ready) return;
    stats.padPolls++;
    const seen = new Set();
    for (const g of gamepads()) {
      if (!g || g.connected === false) continue;
      seen.add(g.index);
      let known = pads.get(g.index);
      if (!known) {
        known = { buttons: [], axes: [0, 0] };
        pads.set(g.index, known);
        Module._kazum_pad_connected(g.index, 1);
      }
      (g.buttons || []).forEach((b, i) => {
        const down = typeof b === 'object' ? !!b.pressed : b > 0.5;
        if (down) lastActive = performance.now();
        if (down === !!known.buttons[i]) return;
        known.buttons[i] = down;
        lastActive = performance.now();
        if (i in BUTTONS) Module._kazum_pad_button(g.index, BUTTONS[i], down ? 1 : 0);
      });
      for (let a = 0; a < 2; a++) {
        const v = Math.max(-32768, Math.min(32767, Math.round(((g.axes || [])[a] || 0) * 32767)));
        if (Math.abs(v) >= 8192) lastActive = performance.now();
        if (v === known.axes[a]) continue;
        known.axes[a] = v;
        Module._kazum_pad_axis(g.index, a, v);
      }
    }
    for (const index of [...pads.keys()]) {
      if (seen.has(index)) continue;
      pads.delete(index);
      Module._kazum_pad_connected(index, 0);
    }
    stats.pads = pads.size;
    if (pads.size > 0) {
      if (probe !== null) { clearInterval(probe); probe = null; }
      frameAsked = true;
      // A hidden page gets no input from the pads: a slow look is enough.
      const wait = document.hidden ? 1000 : performance.now() - lastActive < ACTIVE_MS ? READ_MS : IDLE_READ_MS;
      setTimeout(poll, wait);
    } else if (probe === null) {
      probe = setInterval(() => { if (!frameAsked) poll(); }, 1000);
    }
  }

  window.addEventListener('gamepadconnected', () => { if (!frameAsked) poll(); });
  window.addEventListener('gamepaddisconnected', () => { if (!frameAsked) poll(); });

  // The "Keys" button: the key-setup screen, then the game from the title.
  const keys = document.createElement('button');
  keys.id = 'setup-keys';  // "keys" is the help's dialog
  keys.type = 'button';
  keys.textContent = 'Keys';
  keys.title = 'Set the fight keys';
  keys.tabIndex = -1;
  keys.addEventListener('click', () => {
    if (!ready || stats.crashed !== null) return;
    Module._kazum_setup_keys();
    document.getElementById('screen').focus({ preventScroll: true });
  });
  // Beside "Save replay" and "Open replay", styled and laid out as they are (it stood over them).
  (document.getElementById('replays') || document.body).appendChild(keys);

  Module.kazum.saveSettings = (text) => {
    try {
      window.localStorage.setItem(STORAGE_KEY, text);
    } catch (e) {
      // storage refused (private mode, full): the settings last this run only
    }
  };

  // Before page.js's own start (which may set ?scale=integer, that wins for the visit and is
  // not kept): the kept settings.
  const pageStart = Module.onRuntimeInitialized;
  Module.onRuntimeInitialized = () => {
    let text = null;
    try {
      text = window.localStorage.getItem(STORAGE_KEY);
    } catch (e) {
      text = null;
    }
    if (text) {
      const size = lengthBytesUTF8(text);
      stringToUTF8(text, Module._kazum_settings_buffer(size), size + 1);
      Module._kazum_load_settings();
    }
    if (pageStart) pageStart();
    ready = true;
    poll();
  };
})();
