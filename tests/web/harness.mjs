// Drives the web build in a real headless Chromium for the browser tests: serves the page's
// folder on 127.0.0.1, opens it with playwright-core in the system's Chromium (no browser of its
// own), sends real key events and reads the canvas back as text cells. Every emulated pixel is
// sampled at its centre inside the centred 4:3 rectangle, mapped to the nearest palette colour,
// and every cell is matched against the glyph tables the game itself draws with (printed by
// dump_tables, built for node beside the tests).
//
// Set KAZUM_WEB_DIR (the page's folder), KAZUM_WEB_TABLES (dump_tables.js) and, where chromium
// is not on PATH, KAZUM_CHROMIUM.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../../tools/web_server.mjs';

export const webDir = process.env.KAZUM_WEB_DIR;
const here = path.dirname(fileURLToPath(import.meta.url));
const tablesTool = process.env.KAZUM_WEB_TABLES;

export function findChromium() {
  if (process.env.KAZUM_CHROMIUM) return process.env.KAZUM_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH: install Debian\'s chromium or set KAZUM_CHROMIUM');
}

// Flags for a machine without a network beyond the loopback: nothing of the browser's own
// background traffic, which would only be refused.
export const chromiumArgs = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic', '--autoplay-policy=user-gesture-required'];

let tablesCache = null;
export function tables() {
  if (tablesCache) return tablesCache;
  const data = JSON.parse(execFileSync(process.execPath, ['--no-experimental-fetch', tablesTool], { encoding: 'utf8' }));
  const preference = [32];
  for (let c = 33; c < 127; c++) preference.push(c);
  for (let c = 128; c < 255; c++) preference.push(c);
  for (let c = 1; c < 32; c++) preference.push(c);
  preference.push(127, 0, 255);
  // For codes that look alike (0, 32 and 255 are all blank), the one a reader would name.
  const lookup = {};
  for (const h of [8, 16]) {
    const glyphs = data[h === 8 ? 'glyphs8' : 'glyphs16'];
    const m = new Map();
    for (const code of preference) {
      const k = glyphs[code].join(',');
      if (!m.has(k)) m.set(k, code);
    }
    lookup[h] = m;
  }
  const codes = new Map();
  for (const code of preference) {
    const ch = String.fromCodePoint(data.unicode[code]);
    if (!codes.has(ch)) codes.set(ch, code);
  }
  tablesCache = {
    palettes: { 13: data.palette13, 12: data.palette12 },
    unicode: data.unicode.map((c) => String.fromCodePoint(c)),
    codeOf: (h, rows) => (lookup[h].has(rows.join(',')) ? lookup[h].get(rows.join(',')) : -1),
    toCp437: (text) => [...text].map((ch) => (codes.has(ch) ? codes.get(ch) : 63)),
  };
  return tablesCache;
}

export const MODES = {
  13: { width: 320, height: 200, cellHeight: 8, rows: 25, columns: 40 },
  12: { width: 640, height: 480, cellHeight: 16, rows: 30, columns: 80 },
};

// The centred 4:3 rectangle (x, y, w, h) the screen fills in a canvas of width by height.
export function screenRect(width, height) {
  let w;
  let h;
  if (width * 3 >= height * 4) {
    h = height;
    w = Math.min(width, Math.floor((height * 4 + 1) / 3));
  } else {
    w = width;
    h = Math.min(height, Math.floor((width * 3 + 2) / 4));
  }
  return [Math.floor((width - w) / 2), Math.floor((height - h) / 2), w, h];
}

// In the page: the canvas's pixels at the centre of every emulated pixel, as RGB triples. The
// canvas holds the screen alone (the page fits it into the window).
function sampleCanvas({ width, height }) {
  const canvas = document.getElementById('screen');
  const ctx = canvas.getContext('2d');
  const all = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  const out = new Uint8Array(width * height * 3);
  let i = 0;
  for (let y = 0; y < height; y++) {
    const sy = Math.min(canvas.height - 1, Math.floor(((y + 0.5) * canvas.height) / height));
    for (let x = 0; x < width; x++) {
      const sx = Math.min(canvas.width - 1, Math.floor(((x + 0.5) * canvas.width) / width));
      const p = (sy * canvas.width + sx) * 4;
      out[i++] = all[p];
      out[i++] = all[p + 1];
      out[i++] = all[p + 2];
    }
  }
  let binary = '';
  for (let j = 0; j < out.length; j += 8192) binary += String.fromCharCode.apply(null, out.subarray(j, j + 8192));
  return btoa(binary);
}

// In the page: a screenshot (PNG, base64) of the viewport in device pixels, decoded, and the
// canvas's box in the same pixels. Returns { box: [x, y, w, h], blackOutside, blended }:
// whether every pixel outside the box is black, and how many inside show none of `exact`
// (colours as 'r,g,b'), the smooth fit's blends. The page's buttons are left out.
async function inspectShot({ png, exact }) {
  const img = new Image();
  img.src = `data:image/png;base64,${png}`;
  await img.decode();
  const c = new OffscreenCanvas(img.width, img.height);
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, img.width, img.height).data;
  const dpr = window.devicePixelRatio || 1;
  const r = document.getElementById('screen').getBoundingClientRect();
  const box = [Math.round(r.left * dpr), Math.round(r.top * dpr), Math.round(r.width * dpr), Math.round(r.height * dpr)];
  const [bx, by, bw, bh] = box;
  // The page's own buttons (and the computer's level beside its button) stand outside the
  // screen, over the black.
  const buttons = [...document.querySelectorAll('button, select')].filter((b) => b.getClientRects().length > 0)
    .map((b) => b.getBoundingClientRect())
    .map((q) => [q.left * dpr - 1, q.top * dpr - 1, q.right * dpr + 1, q.bottom * dpr + 1]);
  const onButton = (x, y) => buttons.some(([l, t, rr, bb]) => x >= l && x < rr && y >= t && y < bb);
  const wanted = new Set(exact);
  let blackOutside = true;
  let blended = 0;
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      const p = (y * img.width + x) * 4;
      const inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
      if (!inside) {
        if ((d[p] | d[p + 1] | d[p + 2]) && !onButton(x, y)) blackOutside = false;
      } else if (!wanted.has(`${d[p]},${d[p + 1]},${d[p + 2]}`)) {
        blended++;
      }
    }
  }
  return { box, blackOutside, blended, size: [img.width, img.height] };
}

// The canvas read back as the emulated display: colour numbers per pixel, then cells.
export class Screen {
  constructor(samples, mode, blackOutside) {
    const t = tables();
    const m = MODES[mode];
    Object.assign(this, { mode, blackOutside, width: m.width, height: m.height, cellHeight: m.cellHeight,
      rows: m.rows, columns: m.columns });
    const palette = t.palettes[mode];
    const cache = new Map();
    this.pixels = new Uint8Array(m.width * m.height);
    for (let i = 0; i < this.pixels.length; i++) {
      const r = samples[3 * i];
      const g = samples[3 * i + 1];
      const b = samples[3 * i + 2];
      const key = (r << 16) | (g << 8) | b;
      let best = cache.get(key);
      if (best === undefined) {
        let bestDist = Infinity;
        palette.forEach(([pr, pg, pb], index) => {
          const d = (pr - r) ** 2 + (pg - g) ** 2 + (pb - b) ** 2;
          if (d < bestDist) {
            bestDist = d;
            best = index;  // ties go to the lowest colour number
          }
        });
        cache.set(key, best);
      }
      this.pixels[i] = best;
    }
  }

  // [code, colour] of the cell at row, column (from 1); [-1, 0] if it shows no glyph.
  cell(row, column) {
    const h = this.cellHeight;
    const inks = new Set();
    const rows = [];
    for (let y = 0; y < h; y++) {
      let bits = 0;
      for (let x = 0; x < 8; x++) {
        const v = this.pixels[(h * (row - 1) + y) * this.width + 8 * (column - 1) + x];
        if (v !== 0) {
          inks.add(v);
          bits |= 0x80 >> x;
        }
      }
      rows.push(bits);
    }
    if (inks.size > 1) return [-1, 0];
    const code = tables().codeOf(h, rows);
    return code >= 0 ? [code, inks.size ? [...inks][0] : 0] : [-1, 0];
  }

  text(row, column, length) {
    let out = '';
    for (let c = column; c < column + length; c++) {
      const [code] = this.cell(row, c);
      out += code >= 0 ? tables().unicode[code] : '\ufffd';
    }
    return out;
  }

  rowText(row) {
    return this.text(row, 1, this.columns).trimEnd();
  }

  // Row `row` from `column` shows `text`, every non-blank cell in `color`.
  reads(row, column, text, color) {
    const codes = tables().toCp437(text);
    for (let i = 0; i < codes.length; i++) {
      const [got, ink] = this.cell(row, column + i);
      if (got !== codes[i]) return false;
      if (![0, 32, 255].includes(codes[i]) && ink !== color) return false;
    }
    return true;
  }

  dump() {
    const lines = [];
    for (let r = 1; r <= this.rows; r++) lines.push(`${String(r).padStart(2)}|${this.rowText(r)}`);
    return lines.join('\n');
  }
}

// The figures the tests read of a page (window.kazumStats), which keeps none for them: measured
// from outside, before the page's own scripts run, at what it uses of the browser and what it
// shows. Frames and beeps are the game's calls of Module.kazum.present and beep.
export function instrument() {
  const shown = (id) => { const el = document.getElementById(id); return el && !el.hidden ? el.textContent : null; };
  const failure = (loading) => { const t = shown('crash'); return t !== null && /could not be loaded/.test(t) === loading ? t : null; };
  const stats = window.kazumStats = {
    firstFrameAt: null, lastFrameAt: null, frames: 0,
    latencies: [],  // keydown time stamp (of a key the page kept from the browser) to the next frame, ms
    touchLatencies: [], touchDelivery: [],  // a button's pointerdown: to the next frame; to its handler
    beeps: 0, tones: 0, audio: 'none', padPolls: 0, pads: 0,
    said: [],  // every line the online panel (#online-say) told, in order
    get ended() { return shown('ended') !== null; },
    get crashed() { return failure(false); },
    get loadFailed() { return failure(true); },
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.target.id === 'online-say') for (const n of r.addedNodes) stats.said.push(n.textContent);
    }
  }).observe(document, { childList: true, subtree: true });
  const keys = [];
  const touches = [];
  addEventListener('keydown', (e) => keys.push(e), true);
  addEventListener('pointerdown', (e) => {
    if (!e.target.closest || !e.target.closest('#touch button')) return;
    touches.push(e.timeStamp);
    stats.touchDelivery.push(performance.now() - e.timeStamp);
  }, true);
  const wrap = (k) => {
    const { present, beep } = k;
    k.present = function (...args) {
      present.apply(this, args);
      const now = performance.now();
      stats.frames++;
      stats.firstFrameAt ??= now;
      stats.lastFrameAt = now;
      for (const e of keys.splice(0)) if (e.defaultPrevented) stats.latencies.push(now - e.timeStamp);
      for (const t of touches.splice(0)) stats.touchLatencies.push(now - t);
    };
    k.beep = function (...args) { stats.beeps++; return beep.apply(this, args); };
  };
  let kazum;
  window.Module = {};
  Object.defineProperty(window.Module, 'kazum', {
    configurable: true, enumerable: true, get: () => kazum,
    set(k) { if (k !== kazum && k) wrap(k); kazum = k; },
  });
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) { stats.tones++; return start.apply(this, args); };
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      stats.audio = this.state;
      this.addEventListener('statechange', () => { stats.audio = this.state; });
    }
  };
  Object.defineProperty(navigator, 'getGamepads', {
    configurable: true,
    value() {
      stats.padPolls++;
      const list = Navigator.prototype.getGamepads.call(navigator);
      stats.pads = [...list].filter((g) => g && g.connected !== false).length;
      return list;
    },
  });
}

// One browser, one page of the game.
export class Session {
  // `init` runs in the page before its scripts; `url` is relative to the page's folder (the
  // tests' own embed.html is served beside it).
  // `init`: a script the page runs before its own; `route(page)`: requests to intercept.
  // `mobile`: a phone or tablet (isMobile, hasTouch); `dir`: the page's folder to serve.
  static async open({ viewport = { width: 1280, height: 960 }, deviceScaleFactor = 1, url = '', init = null,
    route = null, mobile = false, dir = webDir } = {}) {
    if (!webDir || !tablesTool) throw new Error('set KAZUM_WEB_DIR and KAZUM_WEB_TABLES (see the top of harness.mjs)');
    const s = new Session();
    const { server, url: base } = await serve(dir, 0, { '/embed.html': path.join(here, 'embed.html') });
    s.server = server;
    s.base = base;
    s.browser = await chromium.launch({ executablePath: findChromium(), args: chromiumArgs });
    s.context = await s.browser.newContext({ viewport, deviceScaleFactor, ...(mobile ? { isMobile: true, hasTouch: true } : {}) });
    s.page = await s.context.newPage();
    await s.page.addInitScript(instrument);
    if (init) await s.page.addInitScript(init);
    if (route) await route(s.page);
    s.errors = [];
    s.page.on('pageerror', (e) => s.errors.push(e.message));
    await s.page.goto(base + url);
    return s;
  }

  async close() {
    await this.browser?.close();
    await new Promise((resolve) => this.server.close(resolve));
  }

  stats() {
    return this.page.evaluate(() => window.kazumStats);
  }

  // The game's frame (the page's own top-level one unless the game sits in an iframe).
  frame() {
    return this.gameFrame || this.page.mainFrame();
  }

  async screen(mode = 13, { checkOutside = false } = {}) {
    const frame = this.frame();
    const m = MODES[mode];
    const samples = await frame.evaluate(sampleCanvas, { width: m.width, height: m.height });
    let blackOutside;
    if (checkOutside) blackOutside = (await this.shot()).blackOutside;
    return new Screen(Buffer.from(samples, 'base64'), mode, blackOutside);
  }

  // What the player sees of the top-level page: a screenshot, with the canvas's box in it, whether
  // all around the box is black, and how many pixels in it show none of the colours `exact`.
  async shot({ exact = [] } = {}) {
    const png = (await this.page.screenshot({ scale: 'device' })).toString('base64');
    return this.page.evaluate(inspectShot, { png, exact });
  }

  // Polls the canvas until `predicate(screen)` holds; fails with the last screen's text.
  async waitFor(predicate, { mode = 13, timeout = 20000, what = 'the screen' } = {}) {
    const end = Date.now() + timeout;
    let last = null;
    for (;;) {
      last = await this.screen(mode);
      if (predicate(last)) return last;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}; the canvas shows:\n${last.dump()}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  // Waits until the screen stops changing (keys still queued have drawn): the same screen read
  // twice `quiet` ms apart. Returns it.
  async settled({ mode = 13, quiet = 300, timeout = 20000 } = {}) {
    const end = Date.now() + timeout;
    let last = await this.screen(mode);
    for (;;) {
      await new Promise((r) => setTimeout(r, quiet));
      const next = await this.screen(mode);
      if (next.dump() === last.dump() && next.pixels.every((v, i) => v === last.pixels[i])) return next;
      if (Date.now() > end) throw new Error(`the screen never settled; it shows:\n${next.dump()}`);
      last = next;
    }
  }

  async key(...names) {
    for (const n of names) await this.page.keyboard.press(n, { delay: 20 });
  }

  async type(text) {
    await this.page.keyboard.type(text, { delay: 20 });
  }
}
