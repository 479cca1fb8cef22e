// The page's on-screen buttons for touch screens (prepended to the emscripten output after
// page.js): real buttons showing only what the screen in front of the players reads, in the
// margins beside the 4:3 screen (landscape) or below it (portrait), each sending the key the
// keyboard would (kazum_button_down, touch_keys.h). Shown on a touch device from the first frame,
// hidden while a physical key is used, back at the next touch. Every finger is followed by its
// pointer id on its own.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  const touchDevice = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
  const kMin = 48;        // a thumb's button, CSS px
  const kMax = 88;
  const kGap = 8;
  const kSide = 2 * 60 + 3 * kGap;  // the least margin beside the screen in landscape
  const kBelow = 5 * 56 + 6 * kGap;  // the least room below it in portrait (five rows of digits)
  document.documentElement.classList.toggle('touch-device', touchDevice);

  // Each screen's buttons: [name, label] for the left group and for the right one, and how many
  // columns each has. Player 2's fight buttons mirror player 1's.
  const digits = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((d) => [d, d]);
  const continueOnly = { left: [], right: [['Continue', 'Continue']] };
  const SETS = {
    'any key': continueOnly,
    'ended': continueOnly,
    'colour picker 1': { left: [['Left', '\u25c0'], ['Right', '\u25b6']], right: [['Enter', 'Enter']] },
    'colour picker 2': { left: [['Left', '\u25c0'], ['Right', '\u25b6']], right: [['Enter', 'Enter']] },
    'typed line': { left: digits, right: [['Backspace', '\u232b'], ['Enter', 'Enter']], rightColumns: 1 },
    'fight': {
      left: [['Player 1 punch', 'Punch'], ['Player 1 kick', 'Kick'], ['Player 1 left', '\u25c0'], ['Player 1 right', '\u25b6']],
      right: [['Player 2 kick', 'Kick'], ['Player 2 punch', 'Punch'], ['Player 2 left', '\u25c0'], ['Player 2 right', '\u25b6']],
    },
    'continue or quit': { left: [['Quit', 'Quit']], right: [['Continue', 'Continue']] },
  };

  const root = document.createElement('div');
  root.id = 'touch';
  root.hidden = true;
  const groups = { left: document.createElement('div'), right: document.createElement('div') };
  groups.left.className = 'touch-group';
  groups.right.className = 'touch-group';
  root.append(groups.left, groups.right);
  const hint = document.createElement('div');
  hint.id = 'turn-hint';
  hint.className = 'message';
  hint.hidden = true;
  hint.textContent = 'Turn the phone sideways for a larger screen.';
  document.body.append(root, hint);
  // The safe area's insets, read through a probe styled with env().
  const probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;' +
    'padding:env(safe-area-inset-top) env(safe-area-inset-right) env(safe-area-inset-bottom) env(safe-area-inset-left)';
  document.body.append(probe);

  let reads = 'nothing';
  let ended = false;
  let keysInUse = false;   // a physical key was used since the last touch
  let shownSet = null;
  const held = new Map();  // pointer id -> the button it holds
  const buttons = new Map();  // name -> its button, made once

  function buttonFor(name, label) {
    let b = buttons.get(name);
    if (!b) {
      b = document.createElement('button');
      b.type = 'button';
      b.tabIndex = -1;
      b.setAttribute('aria-label', name);
      b.textContent = label;
      b.dataset.name = name;
      buttons.set(name, b);
    }
    return b;
  }

  function visible() { return touchDevice && !keysInUse; }
  // Against the computer player 2's buttons are the computer's: none on its picker, player 1's
  // alone in the fight.
  const AGAINST_COMPUTER = {
    'colour picker 2': { left: [], right: [] },
    'fight': { left: SETS.fight.left, right: [] },
  };
  function againstComputer() {
    try {
      return Module._kazum_computer_level() > 0;
    } catch (e) {
      return false;  // the game not loaded yet
    }
  }
  function currentSet() {
    if (!visible()) return null;
    const name = ended ? 'ended' : reads;
    return (!ended && againstComputer() && AGAINST_COMPUTER[name]) || SETS[name] || null;
  }

  function viewport() {
    const vv = window.visualViewport;
    const s = getComputedStyle(probe);
    const inset = (side) => parseFloat(s['padding' + side]) || 0;
    const top = inset('Top');
    const left = inset('Left');
    const width = (vv ? vv.width : window.innerWidth) - left - inset('Right');
    const height = (vv ? vv.height : window.innerHeight) - top - inset('Bottom');
    return { x: left, y: top, width: Math.max(1, width), height: Math.max(1, height) };
  }

  // The page's own buttons (index.html lays them out by the body's classes): the box they take.
  function pageButtons() {
    let top = Infinity;
    let bottom = -Infinity;
    for (const el of document.querySelectorAll('#help, #fullscreen, #replays button, #replays select')) {
      if (el.getClientRects().length === 0) continue;
      const r = el.getBoundingClientRect();
      top = Math.min(top, r.top);
      bottom = Math.max(bottom, r.bottom);
    }
    return { top, bottom };
  }

  // Where the screen and the two groups go, in CSS pixels. Sideways the page's buttons stand at
  // the top of the right margin, the right group under them; upright they stand under both
  // groups. The groups never cover them.
  function layout() {
    const v = viewport();
    const landscape = v.width >= v.height;
    const phoneUpright = touchDevice && !landscape && v.width < 600;
    if (!shownSet) return { screen: v, phoneUpright };
    const own = pageButtons();
    if (landscape) {
      const side = Math.min(Math.max(kSide, (v.width - (v.height * 4) / 3) / 2), v.width / 4);
      const strip = own.bottom > v.y ? Math.min(own.bottom - v.y, v.height / 2) : 0;
      return {
        landscape,
        screen: { x: v.x + side, y: v.y, width: v.width - 2 * side, height: v.height },
        left: { x: v.x, y: v.y, width: side, height: v.height },
        right: { x: v.x + v.width - side, y: v.y + strip, width: side, height: v.height - strip },
        phoneUpright,
      };
    }
    const below = Math.min(Math.max(kBelow, v.height - (v.width * 3) / 4), v.height / 2);
    const top = v.y + v.height - below;
    const strip = 40;  // portrait: the hint over the buttons
    const under = own.top < v.y + v.height ? Math.max(strip, v.y + v.height - own.top) : strip;
    return {
      landscape,
      screen: { x: v.x, y: v.y, width: v.width, height: v.height - below },
      left: { x: v.x, y: top + strip, width: v.width / 2, height: below - strip - under },
      right: { x: v.x + v.width / 2, y: top + strip, width: v.width / 2, height: below - strip - under },
      hintAt: top,
      phoneUpright,
    };
  }

  function place(el, box) {
    Object.assign(el.style, { left: `${box.x}px`, top: `${box.y}px`, width: `${box.width}px`, height: `${box.height}px` });
  }

  // Lays the group's buttons out in a grid of `columns`, as large as the box allows.
  function fill(group, entries, box, columns) {
    group.replaceChildren(...entries.map((entry) => buttonFor(entry[0], entry[1])));
    place(group, box);
    if (!entries.length) return;
    const rows = Math.ceil(entries.length / columns);
    const wide = entries.length === 1;  // a lone button takes the width of two
    const cols = wide ? 2 : columns;
    let size = Math.min((box.width - (cols + 1) * kGap) / cols, (box.height - (rows + 1) * kGap) / rows);
    size = Math.max(kMin, Math.min(kMax, Math.floor(size)));
    group.style.gridTemplateColumns = wide ? `${2 * size + kGap}px` : `repeat(${columns}, ${size}px)`;
    group.style.gridAutoRows = `${size}px`;
  }

  function render() {
    const set = currentSet();
    if (set !== shownSet) {
      // Buttons that go away let go of what they held.
      const kept = set ? set.left.concat(set.right).map((entry) => entry[0]) : [];
      for (const id of [...held.keys()]) {
        if (!kept.includes(held.get(id).dataset.name)) release(id);
      }
      shownSet = set;
    }
    // The classes first: they place the page's buttons, which the layout keeps clear of.
    const v = viewport();
    document.body.classList.toggle('touch-landscape', !!shownSet && v.width >= v.height);
    document.body.classList.toggle('touch-portrait', !!shownSet && v.width < v.height);
    document.body.classList.toggle('touch-controls', visible());
    const at = layout();
    root.hidden = !shownSet;
    if (shownSet) {
      fill(groups.left, shownSet.left, at.left, shownSet.leftColumns || 2);
      fill(groups.right, shownSet.right, at.right, shownSet.rightColumns || 2);
      groups.left.dataset.side = 'left';
      groups.right.dataset.side = 'right';
    }
    hint.hidden = !(at.phoneUpright && shownSet);
    if (!hint.hidden) hint.style.top = `${at.hintAt}px`;
    Module.kazum.fit();
  }
  Module.kazum.screenArea = () => layout().screen;

  function send(b, down) {
    if (!Module._kazum_button_down) return false;  // not loaded yet
    stringToUTF8(b.dataset.name, Module._kazum_code_buffer(), Module._kazum_key_buffer_size());
    if (!down) {
      Module._kazum_button_up();
      return true;
    }
    return Module._kazum_button_down() !== 0;
  }

  function holders(b) { return [...held.values()].filter((x) => x === b).length; }

  function release(id) {
    const b = held.get(id);
    if (!b) return;
    held.delete(id);
    if (holders(b) === 0) {
      b.classList.remove('held');
      send(b, false);
    }
  }

  function releaseAll() {
    for (const id of [...held.keys()]) release(id);
  }

  root.addEventListener('pointerdown', (e) => {
    const b = e.target.closest('button');
    if (!b || !root.contains(b)) return;
    e.preventDefault();
    Module.kazum.wakeAudio();
    release(e.pointerId);
    try { b.setPointerCapture(e.pointerId); } catch (err) { /* a pointer already gone */ }
    const first = holders(b) === 0;
    held.set(e.pointerId, b);
    b.classList.add('held');
    if (first) send(b, true);
  });
  // A finger that slides off its button lets it go (the button keeps the pointer's capture, so
  // the moves keep coming here).
  root.addEventListener('pointermove', (e) => {
    const b = held.get(e.pointerId);
    if (!b) return;
    const r = b.getBoundingClientRect();
    if (e.clientX < r.left || e.clientX >= r.right || e.clientY < r.top || e.clientY >= r.bottom) release(e.pointerId);
  });
  // A pointer's hold ends wherever its end lands: once the buttons are laid out again the
  // capture may be gone and the end reach the page outside them.
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    window.addEventListener(type, (e) => release(e.pointerId), true);
  }
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
  root.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('contextmenu', (e) => { if (touchDevice) e.preventDefault(); });

  // A physical key hides the buttons; the next touch brings them back.
  window.addEventListener('keydown', () => {
    if (!touchDevice || keysInUse) return;
    keysInUse = true;
    releaseAll();
    render();
  }, true);
  document.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'mouse' || !keysInUse) return;
    keysInUse = false;
    render();
  }, true);

  Module.kazum.screenReads = (name) => {
    reads = name;
    render();
  };
  const showEnded = Module.kazum.showEnded;
  Module.kazum.showEnded = (on) => {
    showEnded(on);
    ended = on;
    render();
  };

  // A layout change (the phone turned, the address bar shown) moves the buttons from under the
  // fingers: every hold ends.
  function relayout() {
    releaseAll();
    render();
  }
  window.addEventListener('resize', relayout);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', relayout);
  window.addEventListener('orientationchange', relayout);
  render();
})();
