// The page's service worker: it keeps every file of the page, so that a
// page once opened opens and works with the network gone. Each build names
// its cache by a digest of the page's files (the build fills it in), so a
// new page replaces the old one whole, never file by file.
"use strict";

const kCache = "parex-@PAREX_WEB_DIGEST@";
const kFiles = [@PAREX_WEB_FILES@];

// Each file from the server itself, past the browser's HTTP cache: that may
// still hold the old build's, which would then be kept under the new name.
self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(kCache)
    .then((cache) => cache.addAll(["./", ...kFiles].map((name) => new Request(name, { cache: "reload" }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith("parex-") && n !== kCache)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The page's own files from the cache; anything else (nothing the page asks
// for) from the network. A query string does not make another file.
self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(event.request)));
});
