// The page's recorded runs (prepended to the emscripten output after page.js): "Save replay"
// downloads the run so far as a recording (the desktop's --replay plays it and --check checks
// it), "Open replay" plays one back on the page at its pace.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const status = $('replay-status');
  let statusTimer = null;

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
    const bytes = new Uint8Array(await file.arrayBuffer());
    const ptr = Module._kazum_replay_buffer(bytes.length);
    if (!ptr) {
      Module.kazum.replayStatus(`${file.name} cannot be played: it is too large to be a recording.`);
      return;
    }
    HEAPU8.set(bytes, ptr);
    if (!Module._kazum_open_replay()) {
      Module.kazum.replayStatus(`${file.name} cannot be played: ${UTF8ToString(Module._kazum_replay_error())}`);
    }
    $('screen').focus({ preventScroll: true });
  });
})();
