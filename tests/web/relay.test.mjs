// The relay of scripts/relay.sh (coturn) as the pages meet it, inside a network namespace the test
// makes (one veth with a test-network address) and deletes: the options it prints for
// scripts/web.sh, the secret file it makes, and TURN allocations over UDP with the credentials
// the web server hands out (accepted), with none, a wrong one or an expired one (refused); a
// permission to a peer in the range it was told to allow (granted) and to a private one (refused).
// It needs root, ip and coturn's turnserver; elsewhere it is skipped, saying why.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { readSecret, turnCredential } from '../../tools/web_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const relayScript = path.join(here, '..', '..', 'scripts', 'relay.sh');
const RELAY = '198.51.100.2';
const INSIDE = process.env.KAZUM_NETNS === 'inside';

// ---------------------------------------------------------------- STUN and TURN messages

const MAGIC = 0x2112a442;
const ALLOCATE = 0x0003;
const CREATE_PERMISSION = 0x0008;
const attr = { USERNAME: 0x0006, MESSAGE_INTEGRITY: 0x0008, ERROR_CODE: 0x0009, XOR_PEER_ADDRESS: 0x0012,
  REALM: 0x0014, NONCE: 0x0015, XOR_RELAYED_ADDRESS: 0x0016, REQUESTED_TRANSPORT: 0x0019 };

function attribute(type, value) {
  const head = Buffer.alloc(4);
  head.writeUInt16BE(type, 0);
  head.writeUInt16BE(value.length, 2);
  return Buffer.concat([head, value, Buffer.alloc((4 - (value.length % 4)) % 4)]);
}

// A request of `method` with `attrs` ([type, Buffer]...), signed with `key` when given.
function request(method, attrs, key) {
  const id = crypto.randomBytes(12);
  let body = Buffer.concat(attrs.map(([t, v]) => attribute(t, v)));
  const header = (length) => {
    const h = Buffer.alloc(20);
    h.writeUInt16BE(method, 0);
    h.writeUInt16BE(length, 2);
    h.writeUInt32BE(MAGIC, 4);
    id.copy(h, 8);
    return h;
  };
  if (key) {
    // The integrity covers the message up to itself, its length counting the integrity in.
    const mac = crypto.createHmac('sha1', key).update(Buffer.concat([header(body.length + 24), body])).digest();
    body = Buffer.concat([body, attribute(attr.MESSAGE_INTEGRITY, mac)]);
  }
  return { id, bytes: Buffer.concat([header(body.length), body]) };
}

function parse(bytes) {
  const type = bytes.readUInt16BE(0);
  const attrs = new Map();
  for (let at = 20; at + 4 <= bytes.length;) {
    const t = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    attrs.set(t, bytes.subarray(at + 4, at + 4 + length));
    at += 4 + length + ((4 - (length % 4)) % 4);
  }
  const e = attrs.get(attr.ERROR_CODE);
  return { type, id: bytes.subarray(8, 20), attrs, error: e ? e[2] * 100 + e[3] : 0 };
}

function xorAddress(ip, port) {
  const v = Buffer.alloc(8);
  v[1] = 0x01;
  v.writeUInt16BE(port ^ (MAGIC >>> 16), 2);
  ip.split('.').forEach((octet, i) => { v[4 + i] = Number(octet) ^ ((MAGIC >>> (24 - 8 * i)) & 0xff); });
  return v;
}

// A client of the relay over UDP: each request answered within 3 s (sent again every 500 ms).
class Client {
  constructor() {
    this.socket = dgram.createSocket('udp4');
    this.waiting = new Map();
    this.socket.on('message', (m) => {
      if (m.length < 20) return;
      const r = parse(m);
      const done = this.waiting.get(r.id.toString('hex'));
      if (done) done(r);
    });
  }

  ask(message) {
    return new Promise((resolve, reject) => {
      const key = message.id.toString('hex');
      const send = () => this.socket.send(message.bytes, 3478, RELAY);
      const again = setInterval(send, 500);
      const limit = setTimeout(() => finish(null), 3000);
      const finish = (r) => {
        clearInterval(again);
        clearTimeout(limit);
        this.waiting.delete(key);
        if (r) resolve(r);
        else reject(new Error('the relay did not answer within 3 s'));
      };
      this.waiting.set(key, finish);
      send();
    });
  }

  close() {
    this.socket.close();
  }
}

const transportUdp = Buffer.from([17, 0, 0, 0]);

// Allocates with `username` and `password` (none: anonymous), as a browser does: a first request
// without credentials learns the realm and nonce. Resolves to the answer and the signing state.
async function allocate(client, username, password) {
  const first = await client.ask(request(ALLOCATE, [[attr.REQUESTED_TRANSPORT, transportUdp]]));
  if (username === undefined) return { answer: first };
  assert.equal(first.error, 401, 'the first allocation, without credentials');
  const realm = first.attrs.get(attr.REALM);
  const nonce = first.attrs.get(attr.NONCE);
  const key = crypto.createHash('md5').update(`${username}:${realm}:${password}`).digest();
  const signed = (method, more) => request(method, [[attr.USERNAME, Buffer.from(username)],
    [attr.REALM, realm], [attr.NONCE, nonce], ...more], key);
  const answer = await client.ask(signed(ALLOCATE, [[attr.REQUESTED_TRANSPORT, transportUdp]]));
  return { answer, realm: realm.toString(), signed };
}

// ---------------------------------------------------------------- the test

if (!INSIDE) {
  test('the relay, inside a network namespace of its own', { timeout: 180000 }, (t) => {
    const ip = spawnSync('ip', ['-V']);
    if (ip.error || (process.getuid && process.getuid() !== 0)) {
      t.skip('making a network namespace needs root and ip (iproute2)');
      return;
    }
    if (spawnSync('sh', ['-c', 'command -v turnserver']).status !== 0) {
      t.skip("coturn's turnserver is not installed (scripts/deps.sh test installs it)");
      return;
    }
    const ns = `internet-relay-${process.pid}`;
    const run = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    run('netns', 'add', ns);
    try {
      const inNs = (...args) => run('netns', 'exec', ns, 'ip', ...args);
      inNs('link', 'set', 'lo', 'up');
      inNs('link', 'add', 'kz0', 'type', 'veth', 'peer', 'name', 'kz1');
      inNs('addr', 'add', `${RELAY}/24`, 'dev', 'kz0');
      inNs('link', 'set', 'kz0', 'up');
      inNs('link', 'set', 'kz1', 'up');
      const child = spawnSync('ip', ['netns', 'exec', ns, process.execPath, '--test-reporter=dot',
        fileURLToPath(import.meta.url)], { stdio: 'inherit', env: { ...process.env, KAZUM_NETNS: 'inside' },
        timeout: 150000 });
      assert.equal(child.status, 0, 'the relay tests inside the namespace failed (see above)');
    } finally {
      run('netns', 'del', ns);
    }
  });
} else {
  test('the relay serves holders of a live credential only, and relays to allowed peers only', { timeout: 120000 }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kazum-relay-test-'));
    const secretFile = path.join(dir, 'secret');
    const relay = spawn('bash', [relayScript, '--listen', RELAY, '--allow-peers', '198.51.100.0/24',
      '--secret', secretFile], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    relay.stdout.on('data', (d) => { out += d; });
    relay.stderr.on('data', (d) => { err += d; });
    const ended = new Promise((resolve) => relay.on('exit', (code, signal) => resolve({ code, signal })));
    const client = new Client();
    const clients = [client];
    try {
      // The options for scripts/web.sh, on a line of their own, and a listening relay.
      for (let i = 0; i < 200 && !/^--.*\n/m.test(out); i++) await new Promise((r) => setTimeout(r, 50));
      const line = out.split('\n').find((l) => l.startsWith('--'));
      assert.ok(line, `no line of options: ${out}\n${err}`);
      assert.equal(line, `--stun stun:${RELAY}:3478 --turn turn:${RELAY}:3478\\?transport=udp `
        + `--turn turn:${RELAY}:3478\\?transport=tcp --turn-secret ${secretFile}`);
      assert.equal(fs.statSync(secretFile).mode & 0o777, 0o600);
      const secret = readSecret(secretFile);
      assert.ok(secret.length >= 32, secret);
      assert.ok(!out.includes(secret) && !err.includes(secret), 'the secret was printed');

      const anonymous = await (async () => {
        for (let i = 0; ; i++) {  // until it listens (a few seconds at most)
          try {
            return await allocate(client);
          } catch (e) {
            if (i >= 5) throw e;
          }
        }
      })();
      assert.equal(anonymous.answer.error, 401, 'an allocation without credentials');

      const live = turnCredential(secret, 600);
      const cases = [
        ['a wrong password', live.username, turnCredential('another secret').credential, 401],
        ['a credential expired 10 s ago', ...Object.values(turnCredential(secret, 1, Date.now() - 11000)).slice(0, 2), 401],
        ['a live credential', live.username, live.credential, 0],
      ];
      let granted;
      for (const [what, username, password, error] of cases) {
        // Each from a port of its own, as each of a page's candidates comes.
        const c = new Client();
        clients.push(c);
        const a = await allocate(c, username, password);
        assert.equal(a.answer.error, error, `${what}: ${username}`);
        if (!error) granted = { ...a, client: c };
      }
      assert.equal(granted.realm, 'kazum');
      assert.equal(granted.answer.type, 0x0103);
      assert.ok(granted.answer.attrs.has(attr.XOR_RELAYED_ADDRESS));
      // Peers: the allowed test network, but not a private one (the hardening).
      const permission = async (peer) => (await granted.client.ask(granted.signed(CREATE_PERMISSION,
        [[attr.XOR_PEER_ADDRESS, xorAddress(peer, 5000)]]))).error;
      assert.equal(await permission('198.51.100.7'), 0, 'a permission to the allowed range');
      assert.equal(await permission('10.1.2.3'), 403, 'a permission to a private address');
      assert.equal(await permission('127.0.0.1'), 403, 'a permission to loopback');
    } finally {
      for (const c of clients) c.close();
      relay.kill('SIGTERM');
      const end = await Promise.race([ended, new Promise((r) => setTimeout(() => r(null), 10000))]);
      if (!end) relay.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true });
    }
    const end = await ended;
    assert.ok(end.code === 0 || end.code === 143 || end.signal === 'SIGTERM', `the relay ended with ${JSON.stringify(end)}: ${err}`);
  });
}
