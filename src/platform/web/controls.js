// The page's controls beyond the keyboard (prepended after page.js): gamepads through the
// Gamepad API, the "Keys" button that opens the key-setup screen, and the settings kept in the
// page's local storage. The rules live in the game's code (gamepad_rules, key_setup, settings);
// this side only reports what the browser sees.
'use strict';

(function () {
  const STORAGE_KEY = 'kazum.settings';
  // How often the pads are read while one is plugged in. By a timer: an animation frame would
  // make the browser draw a frame each time, several times the cost. Each wake-up of the page
  // costs the browser about a quarter of a millisecond (headless Chromium without a GPU)
  // whatever the read does, so the reads are as few as the screen allows: once a display
  // refresh while a pad is in use (an input held, or one changed within ACTIVE_MS) and all
  // through the fight, where a quick jab must not be lost; elsewhere, idle, every IDLE_READ_MS,
  // which still sees a tap of 50 ms (a quick one lasts 50 to 100). Nothing is read before the
  // browser tells of a pad (gamepadconnected), with none plugged in, or while the page is hidden
  // (it gets no input from the pads then): no timer runs.
  const READ_MS = 16;
  const IDLE_READ_MS = 40;
  const ACTIVE_MS = 3000;
  let lastActive = -Infinity;
  let screenReads = 'nothing';  // the game's notice of what the screen reads

  // The standard mapping's buttons as the game's PadInput numbers (gamepad_rules.h); -1: unused.
  const BUTTONS = [0, 1, 2, 3, 9, 10, -1, -1, 4, 6, 7, 8, 11, 12, 13, 14, 5];
  const AXES = 2;  // the left stick
  // Per Gamepad.index: what the game was last told of that pad, or undefined.
  const pads = [];
  let known = 0;
  let ready = false;
  let frameAsked = false;
  let seen = false;  // the browser told of a pad: only then are they read
  let reads = 0;  // the reads so far, to tell the pads that vanished
  // Pads the browser said were unplugged (gamepaddisconnected) while its list may still show
  // them: not read until the list agrees or the index is plugged in again.
  const gone = new Set();

  function gamepads() {
    try {
      return (navigator.getGamepads && navigator.getGamepads()) || [];
    } catch (e) {
      return [];
    }
  }

  // Tells the game what changed on one pad since the last read, and whether an input is held.
  // Nothing is built and the game is not called while nothing changes; a pad whose time stamp
  // has not moved has not changed (browsers that leave it at 0 get every input compared).
  function readPad(g, p, now) {
    if (g.timestamp && g.timestamp === p.timestamp) return p.held;
    p.timestamp = g.timestamp;
    let held = false;
    const buttons = g.buttons || [];
    for (let i = 0; i < buttons.length; i++) {
      const b = buttons[i];
      const down = typeof b === 'object' ? !!b.pressed : b > 0.5;
      if (down) held = true;
      if (down === (p.buttons[i] === true)) continue;
      p.buttons[i] = down;
      lastActive = now;
      const input = i < BUTTONS.length ? BUTTONS[i] : -1;
      if (input >= 0) Module._kazum_pad_button(g.index, input, down ? 1 : 0);
    }
    const axes = g.axes || [];
    for (let a = 0; a < AXES; a++) {
      const v = Math.max(-32768, Math.min(32767, Math.round((axes[a] || 0) * 32767)));
      if (Math.abs(v) >= 8192) held = true;
      if (v === p.axes[a]) continue;
      p.axes[a] = v;
      Module._kazum_pad_axis(g.index, a, v);
    }
    p.held = held;
    return held;
  }

  // A pad unplugged: the game lets go of what it held and frees its player.
  function forget(index) {
    if (!pads[index]) return;
    pads[index] = undefined;
    known--;
    Module._kazum_pad_connected(index, 0);
  }

  // Reads every pad once, tells the game what changed, and asks for the next read while a pad
  // is known and the page shown.
  function poll() {
    frameAsked = false;
    if (!ready || !seen || document.hidden) return;
    const read = ++reads;
    const now = performance.now();
    const list = gamepads();
    for (const index of gone) {
      const g = list[index];
      if (!g || g.connected === false) gone.delete(index);
    }
    for (let j = 0; j < list.length; j++) {
      const g = list[j];
      if (!g || g.connected === false || gone.has(g.index)) continue;
      let p = pads[g.index];
      if (!p) {
        p = { read: 0, timestamp: -1, held: false, buttons: [], axes: [0, 0] };
        pads[g.index] = p;
        known++;
        Module._kazum_pad_connected(g.index, 1);
      }
      p.read = read;
      if (readPad(g, p, now)) lastActive = now;
    }
    for (let index = 0; index < pads.length && known > 0; index++) {
      const p = pads[index];
      if (p && p.read !== read) forget(index);
    }
    if (known > 0) {
      frameAsked = true;
      setTimeout(poll, screenReads === 'fight' || now - lastActive < ACTIVE_MS ? READ_MS : IDLE_READ_MS);
    }
  }

  window.addEventListener('gamepadconnected', (e) => {
    seen = true;
    if (e.gamepad) gone.delete(e.gamepad.index);
    if (!frameAsked) poll();
  });
  document.addEventListener('visibilitychange', () => { if (!frameAsked) poll(); });
  window.addEventListener('gamepaddisconnected', (e) => {
    if (ready && e.gamepad && Number.isInteger(e.gamepad.index)) {
      gone.add(e.gamepad.index);
      forget(e.gamepad.index);
    }
    if (!frameAsked) poll();
  });

  // The "Keys" button: the key-setup screen, then the game from the title.
  const keys = document.createElement('button');
  keys.id = 'setup-keys';  // "keys" is the help's dialog
  keys.type = 'button';
  keys.textContent = 'Keys';
  keys.title = 'Set the fight keys';
  keys.addEventListener('click', () => askLeave(() => {
    if (!ready || Module.kazum.crashed()) return;
    Module._kazum_setup_keys();
    document.getElementById('screen').focus({ preventScroll: true });
  }));

  // A match in progress, from the first colour picker to the winner and the story: what "Keys"
  // or a replay would throw away. "FINISH HIM/HER!" reads as the title does; the title is the
  // screen after the story's.
  let inMatch = false;
  let lastReads = 'nothing';
  function matchFollows(name) {
    if (['colour picker 1', 'colour picker 2', 'typed line', 'fight', 'continue or quit'].includes(name)) {
      inMatch = true;
    } else if (name === 'any key') {
      inMatch = inMatch && lastReads !== 'continue or quit';
    } else {
      inMatch = false;
    }
    lastReads = name;
  }
  const showEnded = Module.kazum.showEnded;
  Module.kazum.showEnded = (on) => {
    if (on) inMatch = false;
    showEnded(on);
  };
  // "Leave this match?" before `then` throws a match away; at once when none is in progress.
  const leave = document.getElementById('leave');
  let onLeave = null;
  function closeLeave(go) {
    if (leave.hidden) return;
    leave.hidden = true;
    const then = onLeave;
    onLeave = null;
    document.getElementById('screen').focus({ preventScroll: true });
    if (go && then) then();
  }
  function askLeave(then) {
    if (!inMatch || !leave) {
      then();
      return;
    }
    onLeave = then;
    leave.hidden = false;
    document.getElementById('leave-no').focus({ preventScroll: true });
  }
  Module.kazum.askLeave = askLeave;
  if (leave) {
    document.getElementById('leave-yes').addEventListener('click', () => closeLeave(true));
    document.getElementById('leave-no').addEventListener('click', () => closeLeave(false));
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeLeave(false); }, true);
  }
  // Beside "Save replay" and "Open replay", styled and laid out as they are (it stood over them).
  (document.getElementById('replays') || document.body).appendChild(keys);
  // The key-setup screen's way out for a finger or a mouse: the Escape key, as if pressed.
  const cancel = document.createElement('button');
  cancel.id = 'setup-cancel';
  cancel.type = 'button';
  cancel.textContent = 'Cancel';
  cancel.title = 'Leave the key setup, keeping the keys as they were';
  cancel.hidden = true;
  cancel.addEventListener('click', () => {
    if (!ready || Module.kazum.crashed() || screenReads !== 'key setup') return;
    const size = Module._kazum_key_buffer_size();
    stringToUTF8('Escape', Module._kazum_code_buffer(), size);
    stringToUTF8('Escape', Module._kazum_key_buffer(), size);
    Module._kazum_key_down(0, 0, 0, 0, 0, 0, 0);
    stringToUTF8('Escape', Module._kazum_code_buffer(), size);
    Module._kazum_key_up();
    document.getElementById('screen').focus({ preventScroll: true });
  });
  // Before "Keys", which a finger's touch hides: "Cancel" stays where the finger found it.
  keys.before(cancel);

  // "Against the computer": a new run with the computer as player 2, at the level chosen beside
  // it (or two players again); the choice is kept with the settings.
  const level = document.createElement('select');
  level.id = 'computer-level';
  level.setAttribute('aria-label', 'Computer level');
  level.title = 'How well the computer plays';
  for (const [value, text] of [['1', 'Easy'], ['2', 'Normal'], ['3', 'Hard'], ['0', 'Two players']]) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = text;
    level.appendChild(option);
  }
  level.value = '2';
  const computer = document.createElement('button');
  computer.id = 'against-computer';
  computer.type = 'button';
  computer.textContent = 'Against the computer';
  computer.title = 'A new run with the computer as player 2';
  computer.addEventListener('click', () => {
    if (!ready || Module.kazum.crashed()) return;
    Module._kazum_against_computer(Number(level.value));
    document.getElementById('screen').focus({ preventScroll: true });
  });
  level.addEventListener('change', () => document.getElementById('screen').focus({ preventScroll: true }));
  (document.getElementById('replays') || document.body).append(level, computer);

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
    const touchReads = Module.kazum.screenReads;
    Module.kazum.screenReads = (name) => {
      screenReads = name;
      cancel.hidden = name !== 'key setup';
      // On touch screens the arena's keypad and the fight's buttons need the margins: a new run
      // against the computer is offered on the other screens (before touch.js lays them out).
      const inPlay = name === 'typed line' || name === 'fight';
      level.classList.toggle('in-play', inPlay);
      computer.classList.toggle('in-play', inPlay);
      matchFollows(name);
      if (touchReads) touchReads(name);
    };
    const kept = Module._kazum_computer_level();
    if (kept > 0) level.value = String(kept);
    if (pageStart) pageStart();
    ready = true;
    poll();
  };
})();
