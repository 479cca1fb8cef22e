// The static server of scripts/web.sh: the folder's files and nothing outside it, and a bad
// request answered, not fatal.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { serve } from '../../tools/web_server.mjs';

// The status of a GET of `target`, sent as written (no normalisation of dots or escapes).
function status(base, target) {
  return new Promise((resolve, reject) => {
    const { port } = new URL(base);
    http.get({ host: '127.0.0.1', port, path: target }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', reject);
  });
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
