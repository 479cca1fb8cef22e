// A static file server for the web build's page folder: what any static host does (no special
// headers), and, when given the relay's shared secret, short-lived relay credentials at
// CREDENTIALS_PATH. scripts/web.sh runs it; the browser tests import serve().
import crypto from 'node:crypto';
import http from 'node:http';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/vnd.microsoft.icon',
};

// Where the page asks for relay credentials (relative to the page, as online.json names it).
export const CREDENTIALS_PATH = 'turn-credentials';
export const MAX_LIFETIME = 24 * 60 * 60;  // seconds: a credential lasts a day at most
const DEFAULT_LIFETIME = 12 * 60 * 60;     // long enough for an evening of matches

// A credential in the relay's REST scheme (the one coturn's use-auth-secret checks): the user
// name is the moment it expires (seconds since 1970) and a name, the password the base64
// HMAC-SHA1 of the user name under the shared secret. The secret itself never leaves the server.
export function turnCredential(secret, lifetime = DEFAULT_LIFETIME, now = Date.now()) {
  const ttl = Math.max(1, Math.min(MAX_LIFETIME, Math.floor(lifetime)));
  const username = `${Math.floor(now / 1000) + ttl}:kazum-${crypto.randomBytes(6).toString('hex')}`;
  const credential = crypto.createHmac('sha1', secret).update(username).digest('base64');
  return { username, credential, ttl };
}

// The relay's shared secret from its file (the first line, without its end), or an Error.
export function readSecret(file) {
  const secret = fs.readFileSync(file, 'utf8').split(/\r?\n/)[0];
  if (!secret) throw new Error(`the secret file ${file} is empty`);
  return secret;
}

// What the page reads from online.json beside it: the STUN servers and TURN relays its host
// chose, and where to ask for the relays' credentials. Nothing (no file) when none is chosen.
export function onlineConfig(stun = [], turn = []) {
  if (!stun.length && !turn.length) return null;
  const config = { stun: [...stun], turn: [...turn] };
  if (turn.length) config.credentials = CREDENTIALS_PATH;
  return config;
}

// Writes online.json into the page's folder `dir`, or removes the one an earlier run left.
export function writeOnlineConfig(dir, stun = [], turn = []) {
  const file = path.join(dir, 'online.json');
  const config = onlineConfig(stun, turn);
  if (config) {
    fs.writeFileSync(file, `${JSON.stringify(config, null, 2)}\n`);
  } else {
    fs.rmSync(file, { force: true });
  }
  return config;
}

function urlHost(host) {
  return net.isIPv6(host) ? `[${host}]` : host;
}

// Serves `root` at `port` (0: any free one), and the files of `extra` (URL path to file) beside
// it. `options.host`: the address to listen on (127.0.0.1 unless told; '::' or '0.0.0.0' for
// every one); `options.turnSecret` and `options.turnLifetime` (seconds): relay credentials at
// CREDENTIALS_PATH. Resolves to { server, url }.
export function serve(root, port = 0, extra = {}, options = {}) {
  const base = path.resolve(root);
  const host = options.host || '127.0.0.1';
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (options.turnSecret && url.pathname === `/${CREDENTIALS_PATH}`) {
      const body = JSON.stringify(turnCredential(options.turnSecret, options.turnLifetime));
      res.writeHead(200, { 'Content-Type': types['.json'], 'Cache-Control': 'no-store' }).end(body);
      return;
    }
    let file = extra[url.pathname];
    if (!file) {
      let name;
      try {
        name = decodeURIComponent(url.pathname);
      } catch {
        name = null;  // a malformed escape
      }
      if (name === null || name.includes('\0')) {
        res.writeHead(400).end();
        return;
      }
      file = path.join(base, name);
      // Only what lies inside the folder (a sibling folder sharing its name's start is outside).
      if (file !== base && !file.startsWith(base + path.sep)) {
        res.writeHead(403).end();
        return;
      }
    }
    if (file.endsWith(path.sep)) file = path.join(file, 'index.html');
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      const headers = { 'Content-Type': types[path.extname(file).toLowerCase()] || 'application/octet-stream' };
      // What the page's host may change between visits is asked for afresh.
      if (path.basename(file) === 'online.json') headers['Cache-Control'] = 'no-store';
      res.writeHead(200, headers);
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const shown = host === '::' || host === '0.0.0.0' ? '127.0.0.1' : host;
      resolve({ server, url: `http://${urlHost(shown)}:${server.address().port}/` });
    });
  });
}

// "8000", "ADDR:8000", "[ADDR]:8000" as { host, port }, or null.
export function parseListen(text) {
  const m = /^(?:\[([0-9A-Fa-f:.]+)\]:|([^:[\]]+):)?([0-9]{1,5})$/.exec(text);
  if (!m) return null;
  const port = Number(m[3]);
  if (port < 1 || port > 65535) return null;
  const host = m[1] || m[2] || '127.0.0.1';
  if (m[1] && !net.isIPv6(m[1])) return null;
  return { host, port };
}

// The addresses others can open the page at: the given one, or every outside one of the machine
// when it listens on all.
function pageUrls(host, port) {
  if (host !== '::' && host !== '0.0.0.0') return [`http://${urlHost(host)}:${port}/`];
  const urls = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list || []) {
      if (a.internal || (host === '0.0.0.0' && a.family !== 'IPv4')) continue;
      if (a.family === 'IPv6' && a.address.startsWith('fe80:')) continue;
      urls.push(`http://${urlHost(a.address)}:${port}/`);
    }
  }
  return urls.length ? urls : [`http://127.0.0.1:${port}/`];
}

// `node web_server.mjs DIR [[ADDR:]PORT] [--turn-secret FILE] [--turn-lifetime SECONDS]`:
// serves DIR until stopped.
if (process.argv[1] && fileURLToPath(import.meta.url) === fs.realpathSync(process.argv[1])) {
  const args = process.argv.slice(2);
  const fail = (why) => {
    console.error(`kazum: ${why}`);
    process.exit(2);
  };
  const positional = [];
  const options = {};
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--turn-secret' || args[i] === '--turn-lifetime') {
      if (i + 1 >= args.length) fail(`${args[i]} needs a value`);
      if (args[i] === '--turn-secret') {
        try {
          options.turnSecret = readSecret(args[++i]);
        } catch (e) {
          fail(`cannot read the relay's secret: ${e.message}`);
        }
      } else {
        const seconds = Number(args[++i]);
        if (!Number.isInteger(seconds) || seconds < 1 || seconds > MAX_LIFETIME)
          fail(`--turn-lifetime takes whole seconds from 1 to ${MAX_LIFETIME}`);
        options.turnLifetime = seconds;
      }
    } else {
      positional.push(args[i]);
    }
  }
  const [root, where] = positional;
  const listen = parseListen(where || '8000');
  if (!listen) fail(`cannot listen on "${where}": give PORT, ADDRESS:PORT or [IPV6]:PORT`);
  options.host = listen.host;
  try {
    await serve(root || '.', listen.port, {}, options);
  } catch (e) {
    fail(`cannot listen on ${urlHost(listen.host)}:${listen.port}: ${e.message}`);
  }
  for (const url of pageUrls(listen.host, listen.port))
    console.log(`kazum: open ${url} in a web browser (Ctrl+C stops the server)`);
}
