// What the page's measuring scripts share: their options, the web build they measure (the test
// harness finds it through the environment), the figures' arithmetic, and the display's refresh.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Takes `name` and its number out of `args` (the fallback when absent); a value that is not a
// number, or not above `least` (below it when `least` is 0 and `orZero`), is refused.
export function option(args, name, fallback, { orZero = false } = {}) {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(args.splice(at, 2)[1]);
  if (!(orZero ? value >= 0 : value > 0)) throw new Error(`${name} takes a ${orZero ? '' : 'positive '}number`);
  return value;
}

// The web build in `dir` (build-web by default) as the one the harness opens.
export function useWebBuild(dir) {
  const build = path.resolve(dir || path.join(root, 'build-web'));
  process.env.KAZUM_WEB_DIR ??= path.join(build, 'web');
  process.env.KAZUM_WEB_TABLES ??= path.join(build, 'tests', 'web_dump_tables.js');
  process.env.NODE_PATH ??= '/usr/share/nodejs';
  return build;
}

export const sorted = (a) => [...a].sort((x, y) => x - y);
export const quantile = (a, q) => sorted(a)[Math.min(a.length - 1, Math.ceil(q * a.length) - 1)];
export const median = (a) => quantile(a, 0.5);
export const sleep = (t) => new Promise((r) => setTimeout(r, t));

// The display's refresh on `page` (ms), from 60 frames of requestAnimationFrame.
export function refreshMs(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const t = [];
    const step = (now) => {
      t.push(now);
      if (t.length < 61) requestAnimationFrame(step);
      else resolve((t[60] - t[0]) / 60);
    };
    requestAnimationFrame(step);
  }));
}
