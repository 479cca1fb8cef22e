// The page side of the browser port (prepended to the emscripten output): the canvas and its
// scaling, the key listener, the beep, full screen, and the messages at the end of a run or on a
// crash. The game calls the functions of Module.kazum; the page calls the game's exports.
'use strict';

var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  // The emulated screen at its own size, one canvas pixel per pixel.
  const native = document.createElement('canvas');
  const nativeCtx = native.getContext('2d', { alpha: false });

  let crashed = false;  // or could not be loaded: nothing more reaches the game
  let frameRequested = false;
  let hasFrame = false;
  let laidOut = [0, 0];  // the screen size the canvas was laid out for
  let audio = null;
  let tonesPlaying = 0;  // beeps started and not yet ended
  let repeatTimer = null;

  // The canvas holds the whole-number enlargement of the screen (nearest sampled) and the browser
  // fits it into the 4:3 rectangle through CSS, smoothly for sharp scaling, so a frame costs the
  // enlargement alone however large the window. Integer scaling draws the rectangle itself,
  // pixel for pixel. The game says where (kazum_fit answers through place), within the area
  // Module.kazum.screenArea gives (CSS pixels: the visible viewport less the safe area and the
  // on-screen buttons' margins, touch.js), else the whole window.
  let areaAt = [0, 0];
  function fitCanvas() {
    if (!hasFrame || !Module._kazum_fit) return;
    const dpr = window.devicePixelRatio || 1;
    const area = Module.kazum.screenArea ? Module.kazum.screenArea()
      : { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight };
    areaAt = [area.x, area.y];
    Module._kazum_fit(Math.max(1, Math.round(area.width * dpr)),
                      Math.max(1, Math.round(area.height * dpr)));
  }

  // The screen's rectangle (x, y, width, height) in device pixels, the canvas's size, and whether
  // the canvas is the rectangle itself (no smooth fit).
  function place({ x, y, width, height, canvasWidth, canvasHeight, exact }) {
    const dpr = window.devicePixelRatio || 1;
    const style = canvas.style;
    style.left = `${areaAt[0] + x / dpr}px`;
    style.top = `${areaAt[1] + y / dpr}px`;
    style.width = `${width / dpr}px`;
    style.height = `${height / dpr}px`;
    style.imageRendering = exact || moving ? 'pixelated' : 'auto';
    // During the melt the canvas holds the screen at its own size (see pacing below).
    const w = moving ? native.width : canvasWidth;
    const h = moving ? native.height : canvasHeight;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;  // clears the canvas: drawn again below
      canvas.height = h;
    }
    draw();
  }

  function draw() {
    if (!hasFrame) return;
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(native, 0, 0, canvas.width, canvas.height);
  }

  // While the game paces block copies (the melt: its sleeps are shorter than 4 ms), the page
  // shows at most one frame every kFrameGap ms, and the canvas holds the screen at its own size,
  // enlarged by the browser with nearest sampling; kRestAfter ms after the last pace, the sharp
  // fit comes back. Without a GPU every frame costs the browser's compositor in proportion to the
  // window's pixels: this keeps the melt from taking a core.
  const kFrameGap = 60;  // four refreshes at 60 Hz: some 15 frames a second
  const kRestAfter = 150;
  const kShortWake = 16;  // about a refresh
  const kPacesToMove = 3;
  let lastPresentAt = -Infinity;  // when the last frame began to be drawn
  let moving = false;
  let restTimer = null;

  // A short sleep. The melt makes them by the hundred; a delay's last fraction of a millisecond
  // (a timer that fired a little early) makes one now and then, which changes nothing.
  let paces = 0;  // short sleeps since the screen last rested
  function pacing() {
    paces++;
    if (!moving && paces >= kPacesToMove) setMoving(true);
    clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      paces = 0;
      if (moving) setMoving(false);
    }, kRestAfter);
  }

  function setMoving(on) {
    moving = on;
    fitCanvas();
  }

  // The screen in words for screen readers (the polite live region #said): a frame that has
  // stood kSettle ms while the game waits for a key (or kStill ms in any case: a replay's) is
  // read once, nothing while the screen moves; the game says what (announcer.h) and when, at most
  // one line each 500 ms, and only words that are new.
  const kSettle = 300;
  const kStill = 1500;
  const said = $('said');
  let settleTimer = null;
  function settleLater(ms) {
    clearTimeout(settleTimer);
    settleTimer = setTimeout(settled, ms);
  }
  function settled() {
    if (moving || (!Module.kazum.wakeKey && performance.now() - lastPresentAt < kStill)) return settleLater(kSettle);
    const wait = Module._kazum_announce_wait();
    if (wait > 0) return settleLater(wait);
    const line = Module._kazum_announce();
    if (line) said.textContent = UTF8ToString(line);
  }

  function onFrame() {
    frameRequested = false;
    Module._kazum_frame();
  }

  function showMessage(id, text) {
    const el = $(id);
    if (text === null) {
      el.hidden = true;
    } else {
      el.textContent = text;
      el.hidden = false;
    }
  }

  Module.kazum = {
    wakeKey: null,
    crashed: () => crashed,
    place,
    fit: () => fitCanvas(),
    wakeAudio: () => wakeAudio(),
    // Waits of 4 ms or more are timers. Shorter ones (the paces of block copies, half a
    // millisecond each) wait kShortWake ms, and the game then does every copy that fell due
    // meanwhile: the page wakes about once a refresh instead of once per copy, and the melt
    // keeps its length.
    sleep(ms, resolve) {
      if (ms >= 4) {
        setTimeout(resolve, Math.ceil(ms));
      } else {
        pacing();
        setTimeout(resolve, kShortWake);
      }
    },
    requestFrame() {
      if (frameRequested) return;
      frameRequested = true;
      const wait = moving ? lastPresentAt + kFrameGap - performance.now() : 0;
      if (wait > 1) {
        setTimeout(() => requestAnimationFrame(onFrame), wait);
      } else {
        requestAnimationFrame(onFrame);
      }
    },
    present(ptr, width, height) {
      if (native.width !== width || native.height !== height) {
        native.width = width;
        native.height = height;
      }
      const pixels = new Uint8ClampedArray(HEAPU8.buffer, ptr, width * height * 4);
      nativeCtx.putImageData(new ImageData(pixels, width, height), 0, 0);
      if (!hasFrame || native.width !== laidOut[0] || native.height !== laidOut[1]) {
        hasFrame = true;
        laidOut = [native.width, native.height];
        fitCanvas();
      } else {
        draw();
      }
      lastPresentAt = performance.now();
      settleLater(kSettle);
    },
    // The context runs only while a tone plays: suspended, the page idles as before the first
    // key. A context started by a key may resume later without one.
    beep() {
      if (!audio || audio.state === 'closed') return;
      tonesPlaying++;
      const start = () => {
        const osc = audio.createOscillator();
        const gain = audio.createGain();
        osc.type = 'square';
        osc.frequency.value = 800;
        const t = audio.currentTime;
        gain.gain.setValueAtTime(0, t);
        gain.gain.linearRampToValueAtTime(0.2, t + 0.01);
        gain.gain.setValueAtTime(0.2, t + 0.24);
        gain.gain.linearRampToValueAtTime(0, t + 0.25);
        osc.connect(gain).connect(audio.destination);
        osc.onended = () => {
          osc.disconnect();
          gain.disconnect();
          toneEnded();
        };
        osc.start(t);
        osc.stop(t + 0.25);
      };
      if (audio.state === 'running') {
        start();
      } else {
        audio.resume().then(start, toneEnded);
      }
    },
    showEnded(ended) {
      showMessage('ended', ended ? 'The game has ended. Press any key to play again.' : null);
    },
    // The next held key falls due in `ms` (0 or more).
    scheduleRepeat(ms) {
      clearTimeout(repeatTimer);
      repeatTimer = setTimeout(() => Module._kazum_repeat(), ms);
    },
    // Nothing is held.
    cancelRepeat() {
      clearTimeout(repeatTimer);
      repeatTimer = null;
    },
    crash(message) {
      if (crashed) return;
      crashed = true;
      showMessage('loading', null);
      if (!ready) {
        // Before the game runs, a failure is its files not arriving whole.
        showMessage('crash', 'KAZUM 2.0! could not be loaded (' + message + '). Check the connection and reload the page.');
        return;
      }
      showMessage('crash', 'Sorry, the game has crashed (' + message + '). Reload the page to play again.');
    },
  };

  function toneEnded() {
    tonesPlaying--;
    if (tonesPlaying === 0 && audio && audio.state === 'running') audio.suspend().catch(() => {});
  }

  // Sound may start only after a gesture of the player: the first key makes the context, which
  // rests suspended until a beep.
  function wakeAudio() {
    if (audio) return;
    try {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      audio = new Ctx();
      if (tonesPlaying === 0) audio.suspend().catch(() => {});
    } catch (e) {
      audio = null;  // no sound, no error
    }
  }

  function toggleFullscreen() {
    const root = document.documentElement;
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (root.requestFullscreen) {
      root.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  }

  // What kazum_key_down answers (KeyAnswer in web_keys.h).
  const KeyAnswer = Object.freeze({ browser: 0, taken: 1, toggleFullscreen: 2, scalingChanged: 3 });

  // Which Alt keys are down: the event's altKey does not say.
  let altLeft = false;
  let altRight = false;
  let ready = false;        // the wasm is loaded: its exports can be called
  let keyBufferSize = 0;    // the game's buffers for a key event's code and key

  function onKeyDown(e) {
    if (e.code === 'AltLeft') altLeft = true;
    if (e.code === 'AltRight') altRight = true;
    // Tab, which the game never reads, moves to the page's controls (the browser's own move).
    if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) return;
    // Escape closes an open Help and goes no further.
    if (e.key === 'Escape' && !keysPanel.hidden) {
      e.preventDefault();
      showHelp(false);
      return;
    }
    if (crashed || !ready) return;
    wakeAudio();
    const altGraph = e.getModifierState && e.getModifierState('AltGraph');
    stringToUTF8(e.code || '', Module._kazum_code_buffer(), keyBufferSize);
    stringToUTF8(e.key || '', Module._kazum_key_buffer(), keyBufferSize);
    const numLock = e.getModifierState ? e.getModifierState('NumLock') : false;
    const rightAlt = altGraph || (e.altKey && altRight);
    const leftAlt = e.altKey && !rightAlt && (altLeft || !altRight);
    const ctrl = e.ctrlKey && !altGraph;
    const result = Module._kazum_key_down(e.shiftKey ? 1 : 0, ctrl ? 1 : 0, leftAlt ? 1 : 0, rightAlt ? 1 : 0,
                                          e.metaKey ? 1 : 0, numLock ? 1 : 0, e.repeat ? 1 : 0);
    if (result !== KeyAnswer.browser) {
      e.preventDefault();
      e.stopPropagation();
    }
    if (result === KeyAnswer.toggleFullscreen) toggleFullscreen();
    if (result === KeyAnswer.scalingChanged) fitCanvas();
  }

  function onKeyUp(e) {
    if (e.code === 'AltLeft') altLeft = false;
    if (e.code === 'AltRight') altRight = false;
    if (crashed || !ready) return;
    stringToUTF8(e.code || '', Module._kazum_code_buffer(), keyBufferSize);
    Module._kazum_key_up();
  }

  function onBlur() {
    altLeft = altRight = false;
    if (!crashed && ready) Module._kazum_keys_lost();
  }

  function focusCanvas() {
    window.focus();
    canvas.focus({ preventScroll: true });
  }

  canvas.addEventListener('keydown', onKeyDown);
  canvas.addEventListener('keyup', onKeyUp);
  canvas.addEventListener('blur', onBlur);
  // The keys of both players, over the page beside the screen: the Help button shows and hides
  // them, a click elsewhere hides them. The canvas keeps the keyboard meanwhile.
  const help = $('help');
  const keysPanel = $('keys');
  // The fight keys in force: the players' own, set by "Keys", else the game's as the page shows them.
  const defaultKeys = ['keys-p1', 'keys-p2'].flatMap((id) => [...$(id).querySelectorAll('kbd')].map((k) => k.textContent));
  function showFightKeys() {
    if (!ready || !Module._kazum_fight_key_label) return;
    const kbd = (a) => {
      const k = document.createElement('kbd');
      k.textContent = UTF8ToString(Module._kazum_fight_key_label(a)) || defaultKeys[a];
      return k;
    };
    ['keys-p1', 'keys-p2'].forEach((id, player) => {
      const first = 4 * player;
      $(id).replaceChildren(kbd(first), ' ', kbd(first + 1), ' walk, ', kbd(first + 2), ' punch, ',
                            kbd(first + 3), ' kick');
    });
  }
  function showHelp(on) {
    if (on) showFightKeys();
    keysPanel.hidden = !on;
    help.setAttribute('aria-expanded', on ? 'true' : 'false');
  }
  // Escape on one of the page's controls closes Help and gives the keyboard back to the game
  // (the game does not see that Escape).
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.target === canvas) return;
    e.preventDefault();
    showHelp(false);
    focusCanvas();
  });
  document.addEventListener('pointerdown', (e) => {
    if (!help.contains(e.target) && !keysPanel.contains(e.target)) showHelp(false);
    // The online panel's fields (online.js) keep the keyboard they are given.
    const inPanel = e.target.closest && e.target.closest('#online');
    if (e.target !== $('fullscreen') && !help.contains(e.target) && !inPanel) focusCanvas();
  });
  help.addEventListener('click', () => {
    showHelp(keysPanel.hidden);
    focusCanvas();
  });
  $('fullscreen').addEventListener('click', () => toggleFullscreen());
  window.addEventListener('resize', fitCanvas);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  // devicePixelRatio changes (zoom, another monitor) fire no resize everywhere: watch it.
  (function watchRatio() {
    const query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    const again = () => { fitCanvas(); watchRatio(); };
    if (query.addEventListener) query.addEventListener('change', again, { once: true });
  })();

  window.addEventListener('error', (e) => Module.kazum.crash(e.message || 'error'));
  window.addEventListener('unhandledrejection', (e) => Module.kazum.crash(String(e.reason)));
  Module.onAbort = (what) => Module.kazum.crash('abort: ' + what);
  Module.print = (text) => console.log(text);
  Module.printErr = (text) => console.error(text);

  // ?scale=integer starts with integer scaling, as the desktop's --scale=integer.
  Module.onRuntimeInitialized = () => {
    keyBufferSize = Module._kazum_key_buffer_size();
    ready = true;
    showMessage('loading', null);
    if (new URLSearchParams(location.search).get('scale') === 'integer') Module._kazum_set_scaling(1);
  };

  fitCanvas();
  focusCanvas();
})();
