// The page's service worker: the first visit caches the page's files, later visits are served
// from the cache, with the network or without. The build names the cache after a digest of the
// files, so a new build served is a new worker: it caches the new files, takes over, and removes
// the caches of older builds.
'use strict';

const CACHE = 'kazum-@KAZUM_CACHE_VERSION@';
const FILES = ['./', 'index.html', 'kazum.js', 'kazum.wasm', 'manifest.webmanifest', 'kazum-192.png',
  'kazum-512.png', 'kazum.svg'];

self.addEventListener('install', (event) => {
  // The new build's files, fetched past the browser's HTTP cache.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('kazum-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page with any query (?scale=integer) is the cached page.
  const path = new URL(request.url).pathname;
  const scope = new URL(self.registration.scope).pathname;
  const page = path === scope || path === scope + 'index.html';
  const lookup = caches.match(page ? 'index.html' : request, { cacheName: CACHE, ignoreSearch: true });
  event.respondWith(lookup.then((hit) => hit || fetch(request)));
});
