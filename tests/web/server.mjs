// A static server of the built page on 127.0.0.1 (a free port), as any
// static host serves it: each file with its type and time. It counts what it hands
// out, and stop() ends it and every connection it holds, as a network gone.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const kTypes = {
  ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
  ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
};

// Returns { url, served, stop }: served lists each file handed out, with
// its bytes ({ name, bytes }).
export function serve(root) {
  const served = [];
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
      const file = path.join(root, name === "/" ? "index.html" : name);
      if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404).end();
        return;
      }
      const stat = fs.statSync(file);
      served.push({ name, bytes: stat.size });
      // The file's time, as static hosts send it: a browser then keeps the
      // file in its HTTP cache for a while without asking again.
      response.writeHead(200, { "Content-Type": kTypes[path.extname(file)] || "application/octet-stream",
                                "Last-Modified": stat.mtime.toUTCString() });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, "127.0.0.1", () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      served,
      stop: () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
    }));
  });
}
