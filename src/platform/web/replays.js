// The page's recorded runs (prepended to the emscripten output after page.js): "Save replay"
// downloads the run so far as a recording (the desktop's --replay plays it and --check checks
// it), "Open replay" plays one back on the page at its pace.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const status = $('replay-status');
  let statusTimer = null;
  // A file's slice: some 10 ms of the game's reading, and the first an eighth of it, since the
  // game's reader is then compiled and run cold (a whole slice took 35 ms so).
  const PIECE = 64 << 10;
  let reading = 0;          // one per file opened

  // A line about replays, shown for a while.
  Module.kazum.replayStatus = (text) => {
    clearTimeout(statusTimer);
    status.textContent = text;
    status.hidden = false;
    statusTimer = setTimeout(() => { status.hidden = true; }, 6000);
  };

  function stamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  }

  $('save-replay').addEventListener('click', () => {
    if (!Module._kazum_replay_size) return;  // not loaded yet
    const size = Module._kazum_replay_size();
    const ptr = Module._kazum_replay_text();
    const blob = new Blob([HEAPU8.slice(ptr, ptr + size)], { type: 'text/plain' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `kazum-${stamp()}.kzr`;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    $('screen').focus({ preventScroll: true });
  });

  // The file chooser opens from the click itself (or from "Leave", a click as well): browsers
  // open one only from a gesture.
  $('open-replay').addEventListener('click', () => {
    const choose = () => $('replay-file').click();
    if (Module.kazum.askLeave) Module.kazum.askLeave(choose); else choose();
  });
  $('replay-file').addEventListener('change', async (e) => {
    const file = e.target.files && e.target.files[0];
    e.target.value = '';
    if (!file || !Module._kazum_replay_buffer) return;
    // Refused by its size before a byte is read: the words the desktop has for an empty file,
    // and a file over the reader's limit at once, with both sizes.
    const megabytes = (n) => `${(n / (1 << 20)).toFixed(1).replace(/\.0$/, '')} MB`;
    const limit = Module._kazum_replay_max_bytes();
    const refusal = file.size === 0 ? 'the file is empty.'
      : file.size > limit ? `it is ${megabytes(file.size)}, larger than the ${megabytes(limit)} a recording may be.` : null;
    if (refusal) {
      Module.kazum.replayStatus(`${file.name} cannot be played: ${refusal}`);
      $('screen').focus({ preventScroll: true });
      return;
    }
    // Read in slices and handed over in pieces of whole lines, yielding between them: the page
    // goes on (no piece takes the game long), and no copy of the whole file is ever kept. A
    // file opened meanwhile takes over.
    const mine = ++reading;
    let at = 0;
    let carry = new Uint8Array(0);
    for (let first = 1; ;) {
      const slice = new Uint8Array(await file.slice(at, at + (first ? PIECE / 8 : PIECE)).arrayBuffer());
      if (mine !== reading) return;
      at += slice.length;
      const last = at >= file.size || !slice.length;
      let bytes = new Uint8Array(carry.length + slice.length);
      bytes.set(carry);
      bytes.set(slice, carry.length);
      const whole = last ? bytes.length : bytes.lastIndexOf(10) + 1;
      carry = bytes.slice(whole);
      bytes = bytes.subarray(0, whole);
      if (!whole && !last) continue;
      const ptr = Module._kazum_replay_buffer(bytes.length);
      if (ptr) HEAPU8.set(bytes, ptr);
      if (!ptr || !Module._kazum_open_replay(first, last, file.size)) {
        reading++;
        Module.kazum.replayStatus(`${file.name} cannot be played: ${ptr ? UTF8ToString(Module._kazum_replay_error())
          : 'it is too large to be a recording.'}`);
        break;
      }
      if (last) break;
      first = 0;
      Module.kazum.replayStatus(`Reading ${file.name}: ${Math.floor((100 * at) / file.size)}%`);
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (mine !== reading) return;
    }
    $('screen').focus({ preventScroll: true });
  });
  // The replay viewer (web_main.cpp's view_replay): its controls do what its keys do, and its bar
  // sits over the picture's lowest rows, where the canvas is (page.js places it).
  const viewer = $('viewer');
  const bar = $('viewer-bar');
  const toggle = $('viewer-toggle');
  ['viewer-toggle', 'viewer-back', 'viewer-ahead', 'viewer-slower', 'viewer-faster', 'viewer-leave']
    .forEach((id, command) => $(id).addEventListener('click', () => {
      if (Module._kazum_viewer_command) Module._kazum_viewer_command(command);
    }));
  const paused = (yes) => {
    toggle.setAttribute('aria-label', yes ? 'Play' : 'Pause');
    toggle.innerHTML = yes ? '&#x25B6;' : '&#x23F8;';
  };
  Module.kazum.viewer = (on) => {
    viewer.hidden = !on;
    bar.hidden = true;
    document.body.classList.toggle('viewing', on);
    paused(false);
  };
  Module.kazum.viewerBar = (line, isPaused) => {
    paused(isPaused);
    bar.textContent = line;
    bar.hidden = !line;
    if (!line) return;
    const at = $('screen').style;
    const width = parseFloat(at.width) || window.innerWidth;
    Object.assign(bar.style, {
      left: at.left, width: `${width}px`, fontSize: `${Math.min(16, width / 34)}px`,
      top: `${(parseFloat(at.top) || 0) + (parseFloat(at.height) || window.innerHeight)}px`,
    });
  };
})();
