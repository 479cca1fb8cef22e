// The page side of the browser port (prepended to the emscripten output): the canvas and its
// scaling, the key listener, the beep, full screen, and the messages at the end of a run or on a
// crash. The game calls the functions of Module.kazum; the page calls the game's exports.
'use strict';

var Module = typeof Module !== 'undefined' ? Module : {};

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const ctx = canvas.getContext('2d', { alpha: false });
  // The emulated screen at its own size, and the same whole-number enlarged for the smooth fit.
  const native = document.createElement('canvas');
  const nativeCtx = native.getContext('2d', { alpha: false });
  const prescaled = document.createElement('canvas');
  const prescaledCtx = prescaled.getContext('2d', { alpha: false });

  // Figures for the tests and the measurement script.
  const stats = {
    firstFrameAt: null,  // ms since the page's navigation began
    lastFrameAt: null,
    frames: 0,           // frames presented (each a changed screen)
    latencies: [],       // keydown time stamp to the frame after it, ms
    beeps: 0,
    ended: false,
    crashed: null,
    fullscreenToggles: 0,
    audio: 'none',       // the audio context's state, 'none' before the first key or without Web Audio
  };
  window.kazumStats = stats;

  let pendingKeys = [];  // time stamps of keys taken since the last frame
  let frameRequested = false;
  let hasFrame = false;
  let audio = null;
  let repeatTimer = null;

  function fitCanvas() {
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(window.innerWidth * dpr));
    const h = Math.max(1, Math.round(window.innerHeight * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    draw();
  }

  // Draws the last frame into the canvas as the desktop does: sharp scaling (a whole-number
  // enlargement with nearest sampling, then a smooth fit into the centred 4:3 rectangle) or
  // integer scaling (whole-number pixels only); black around it.
  function draw() {
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!hasFrame || !Module._kazum_layout) return;
    const p = Module._kazum_layout(canvas.width, canvas.height, native.width, native.height) >> 2;
    const [x, y, w, h, pw, ph, exact] = HEAP32.subarray(p, p + 7);
    let source = native;
    if (!exact) {
      if (prescaled.width !== pw || prescaled.height !== ph) {
        prescaled.width = pw;
        prescaled.height = ph;
      }
      prescaledCtx.imageSmoothingEnabled = false;
      prescaledCtx.drawImage(native, 0, 0, pw, ph);
      source = prescaled;
      ctx.imageSmoothingEnabled = true;  // bilinear, as the desktop's smooth fit
      ctx.imageSmoothingQuality = 'low';
    } else {
      ctx.imageSmoothingEnabled = false;
    }
    ctx.drawImage(source, x, y, w, h);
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

  // Short waits resolve through a message, which no timer clamp delays.
  const channel = new MessageChannel();
  const woken = [];
  channel.port1.onmessage = () => woken.shift()();

  Module.kazum = {
    wakeKey: null,
    sleep(ms, resolve) {
      if (ms >= 4) {
        setTimeout(resolve, ms);
      } else {
        woken.push(resolve);
        channel.port2.postMessage(0);
      }
    },
    requestFrame() {
      if (frameRequested) return;
      frameRequested = true;
      requestAnimationFrame(onFrame);
    },
    present(ptr, width, height) {
      if (native.width !== width || native.height !== height) {
        native.width = width;
        native.height = height;
      }
      const pixels = new Uint8ClampedArray(HEAPU8.buffer, ptr, width * height * 4);
      nativeCtx.putImageData(new ImageData(pixels, width, height), 0, 0);
      hasFrame = true;
      draw();
      const now = performance.now();
      stats.frames++;
      if (stats.firstFrameAt === null) stats.firstFrameAt = now;
      stats.lastFrameAt = now;
      for (const t of pendingKeys) stats.latencies.push(now - t);
      pendingKeys = [];
    },
    beep() {
      stats.beeps++;
      if (!audio || audio.state !== 'running') return;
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
      osc.start(t);
      osc.stop(t + 0.25);
    },
    showEnded(ended) {
      stats.ended = ended;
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
      if (stats.crashed !== null) return;
      stats.crashed = message;
      showMessage('crash', 'Sorry, the game has crashed (' + message + '). Reload the page to play again.');
    },
  };

  // Sound may start only after a gesture of the player: the first key makes or resumes it.
  function wakeAudio() {
    try {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      if (!audio) {
        audio = new Ctx();
        audio.onstatechange = () => { stats.audio = audio.state; };
      }
      if (audio.state === 'suspended') audio.resume().catch(() => {});
      stats.audio = audio.state;
    } catch (e) {
      audio = null;  // no sound, no error
    }
  }

  function toggleFullscreen() {
    stats.fullscreenToggles++;
    const root = document.documentElement;
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (root.requestFullscreen) {
      root.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  }

  // Which Alt keys are down: the event's altKey does not say.
  let altLeft = false;
  let altRight = false;
  let ready = false;        // the wasm is loaded: its exports can be called
  let keyBufferSize = 0;    // the game's buffers for a key event's code and key

  function onKeyDown(e) {
    if (e.code === 'AltLeft') altLeft = true;
    if (e.code === 'AltRight') altRight = true;
    if (stats.crashed !== null || !ready) return;
    wakeAudio();
    const altGraph = e.getModifierState && e.getModifierState('AltGraph');
    stringToUTF8(e.code || '', Module._kazum_code_buffer(), keyBufferSize);
    stringToUTF8(e.key || '', Module._kazum_key_buffer(), keyBufferSize);
    const numLock = e.getModifierState ? e.getModifierState('NumLock') : false;
    const rightAlt = altGraph || (e.altKey && altRight);
    const leftAlt = e.altKey && !rightAlt && (altLeft || !altRight);
    const ctrl = e.ctrlKey && !altGraph;
    const result = Module._kazum_key_down(e.shiftKey ? 1 : 0, ctrl ? 1 : 0, leftAlt ? 1 : 0, rightAlt ? 1 : 0,
                                          numLock ? 1 : 0, e.repeat ? 1 : 0);
    if (result !== 0) {
      e.preventDefault();
      e.stopPropagation();
      pendingKeys.push(e.timeStamp);
    }
    if (result === 2) toggleFullscreen();
    if (result === 3) draw();
  }

  function onKeyUp(e) {
    if (e.code === 'AltLeft') altLeft = false;
    if (e.code === 'AltRight') altRight = false;
    if (stats.crashed !== null || !ready) return;
    stringToUTF8(e.code || '', Module._kazum_code_buffer(), keyBufferSize);
    Module._kazum_key_up();
  }

  function onBlur() {
    altLeft = altRight = false;
    if (stats.crashed === null && ready) Module._kazum_keys_lost();
  }

  function focusCanvas() {
    window.focus();
    canvas.focus({ preventScroll: true });
  }

  canvas.addEventListener('keydown', onKeyDown);
  canvas.addEventListener('keyup', onKeyUp);
  canvas.addEventListener('blur', onBlur);
  document.addEventListener('pointerdown', (e) => {
    if (e.target !== $('fullscreen')) focusCanvas();
  });
  $('fullscreen').addEventListener('click', () => toggleFullscreen());
  window.addEventListener('resize', fitCanvas);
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
    if (new URLSearchParams(location.search).get('scale') === 'integer') Module._kazum_set_scaling(1);
  };

  fitCanvas();
  focusCanvas();
})();
