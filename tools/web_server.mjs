// A static file server on 127.0.0.1 for the web build's page folder: what any static host does,
// nothing more (no special headers). scripts/web.sh runs it; the browser tests import serve().
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.css': 'text/css; charset=utf-8',
};

// Serves `root` on 127.0.0.1 at `port` (0: any free one), and the files of `extra` (URL path to
// file) beside it. Resolves to { server, url }.
export function serve(root, port = 0, extra = {}) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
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
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// `node web_server.mjs DIR [PORT]`: serves DIR until stopped.
if (process.argv[1] && fileURLToPath(import.meta.url) === fs.realpathSync(process.argv[1])) {
  const [root, port] = process.argv.slice(2);
  const { url } = await serve(root || '.', Number(port || 8000));
  console.log(`kazum: open ${url} in a web browser (Ctrl+C stops the server)`);
}
