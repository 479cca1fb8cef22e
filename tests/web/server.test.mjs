// The static server of scripts/web.sh: the folder's files and nothing outside it, each with its
// content type, and a bad request answered, not fatal; the relay credentials it hands out.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { CREDENTIALS_PATH, MAX_LIFETIME, parseListen, serve, writeOnlineConfig } from '../../tools/web_server.mjs';

// The answer to a GET of `target`, sent as written (no normalisation of dots or escapes).
function get(base, target) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(base);
    http.get({ host: hostname.replace(/^\[|\]$/g, ''), port, path: target }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    }).on('error', reject);
  });
}

async function status(base, target) {
  return (await get(base, target)).status;
}

async function closing(server) {
  await new Promise((resolve) => server.close(resolve));
}

test('serves the folder, refuses what is outside it and survives malformed paths', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum server '));
  fs.mkdirSync(path.join(dir, 'web'));
  fs.mkdirSync(path.join(dir, 'web-x'));
  fs.writeFileSync(path.join(dir, 'web', 'index.html'), '<p>page</p>');
  fs.writeFileSync(path.join(dir, 'web-x', 'secret.txt'), 'secret');
  const { server, url } = await serve(path.join(dir, 'web'));
  try {
    const cases = [
      ['/', 200],
      ['/index.html', 200],
      ['/missing.js', 404],
      ['/..%2fweb-x/secret.txt', 403],  // a sibling whose name starts like the folder's
      ['/..%2f..%2fetc%2fpasswd', 403],
      ['/%E0%A4%A', 400],  // a malformed escape
      ['/a%00b', 400],
      ['/index.html', 200],  // still serving
    ];
    for (const [target, expected] of cases) assert.equal(await status(url, target), expected, target);
  } finally {
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(dir, { recursive: true });
  }
});

test('serves every file of the page with its content type', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-types-'));
  const cases = [
    ['index.html', 'text/html; charset=utf-8'],
    ['kazum.js', 'text/javascript; charset=utf-8'],
    ['kazum.wasm', 'application/wasm'],
    ['kazum-192.png', 'image/png'],
    ['kazum.svg', 'image/svg+xml'],
    ['manifest.webmanifest', 'application/manifest+json'],
    ['online.json', 'application/json'],
    ['page.css', 'text/css; charset=utf-8'],
    ['favicon.ico', 'image/vnd.microsoft.icon'],
    ['KAZUM.PNG', 'image/png'],
    ['notes.bin', 'application/octet-stream'],
  ];
  for (const [name] of cases) fs.writeFileSync(path.join(dir, name), 'x');
  const { server, url } = await serve(dir);
  try {
    for (const [name, type] of cases) assert.equal((await get(url, `/${name}`)).headers['content-type'], type, name);
    // The page's host may change online.json between visits: never kept in a cache.
    assert.equal((await get(url, '/online.json')).headers['cache-control'], 'no-store');
  } finally {
    await closing(server);
    fs.rmSync(dir, { recursive: true });
  }
});

test('listens where it is told', async () => {
  const cases = [
    ['8000', { host: '127.0.0.1', port: 8000 }],
    ['0.0.0.0:8080', { host: '0.0.0.0', port: 8080 }],
    ['198.51.100.2:80', { host: '198.51.100.2', port: 80 }],
    ['[::]:8000', { host: '::', port: 8000 }],
    ['[2001:db8::2]:443', { host: '2001:db8::2', port: 443 }],
    ['[198.51.100.2]:80', null],
    ['2001:db8::2:80', null],
    ['host:0', null],
    ['host:65536', null],
    ['', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseListen(text), expected, text);
  const { server, url } = await serve(fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-v6-')), 0, {}, { host: '::1' });
  try {
    assert.match(url, /^http:\/\/\[::1\]:[0-9]+\/$/);
    assert.equal(await status(url, '/missing'), 404);
  } finally {
    await closing(server);
  }
});

// The relay checks a password as the base64 HMAC-SHA1 of the user name "EXPIRY:NAME" under the
// shared secret; the page gets both, never the secret.
test('hands out relay credentials made with the secret, which it never sends', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-turn-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<p>page</p>');
  const secret = 'a-secret-of-the-relay-3f9c1e';
  const cases = [
    [undefined, 12 * 60 * 60],
    [60, 60],
    [10 * MAX_LIFETIME, MAX_LIFETIME],  // a day at most, whatever it is told
  ];
  try {
    for (const [lifetime, ttl] of cases) {
      const { server, url } = await serve(dir, 0, {}, { turnSecret: secret, turnLifetime: lifetime });
      try {
        const before = Math.floor(Date.now() / 1000);
        const answer = await get(url, `/${CREDENTIALS_PATH}`);
        const after = Math.floor(Date.now() / 1000);
        assert.equal(answer.status, 200);
        assert.equal(answer.headers['content-type'], 'application/json');
        assert.equal(answer.headers['cache-control'], 'no-store');
        assert.ok(!answer.body.includes(secret), answer.body);
        const c = JSON.parse(answer.body);
        assert.equal(c.ttl, ttl);
        const [expiry, name] = c.username.split(':');
        assert.ok(Number(expiry) >= before + ttl && Number(expiry) <= after + ttl, `${c.username}, ttl ${ttl}`);
        assert.match(name, /^[A-Za-z0-9-]+$/);
        assert.equal(c.credential, crypto.createHmac('sha1', secret).update(c.username).digest('base64'));
        // Each asks for a credential of its own.
        assert.notEqual(JSON.parse((await get(url, `/${CREDENTIALS_PATH}`)).body).username, c.username);
        assert.ok(!(await get(url, '/')).body.includes(secret));
      } finally {
        await closing(server);
      }
    }
    // No secret given: no credentials, only the folder's files.
    const { server, url } = await serve(dir);
    try {
      assert.equal(await status(url, `/${CREDENTIALS_PATH}`), 404);
    } finally {
      await closing(server);
    }
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
});

test("online.json holds the servers scripts/web.sh was given, and is absent when it was given none", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-online-'));
  const file = path.join(dir, 'online.json');
  try {
    const cases = [
      [['stun:198.51.100.2:3478'], [], { stun: ['stun:198.51.100.2:3478'], turn: [] }],
      [['stun:198.51.100.2:3478'], ['turn:198.51.100.2:3478?transport=udp', 'turn:198.51.100.2:3478?transport=tcp'],
        { stun: ['stun:198.51.100.2:3478'], turn: ['turn:198.51.100.2:3478?transport=udp',
          'turn:198.51.100.2:3478?transport=tcp'], credentials: CREDENTIALS_PATH }],
      [[], [], null],
    ];
    for (const [stun, turn, expected] of cases) {
      writeOnlineConfig(dir, stun, turn);
      assert.deepEqual(fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : null, expected);
    }
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
});

// Refused before anything is built or installed.
test('scripts/web.sh refuses options it cannot serve with', () => {
  const script = fileURLToPath(new URL('../../scripts/web.sh', import.meta.url));
  const cases = [
    [['--turn', 'turn:198.51.100.2:3478'], '--turn needs --turn-secret FILE'],
    [['--turn-secret', '/nonexistent'], 'name it with --turn URL'],
    [['--turn', 'turn:198.51.100.2', '--turn-secret', '/nonexistent/secret'], 'cannot read the relay\'s secret file'],
    [['--stun', 'http://198.51.100.2'], 'a STUN server is a stun: URL'],
    [['--turn', '198.51.100.2:3478'], 'a TURN relay is a turn: URL'],
    [['--listen'], '--listen needs a value'],
    [['build', '--listen', '0.0.0.0:8000'], 'are for serving the page'],
    [['--bogus'], 'usage: scripts/web.sh'],
  ];
  for (const [args, said] of cases) {
    const r = spawnSync('bash', [script, ...args], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 2, `${args.join(' ')}: ${r.stderr}`);
    assert.ok(r.stderr.includes(said), `${args.join(' ')}: ${r.stderr}`);
  }
});
