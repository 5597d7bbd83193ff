// How long the page takes to open an archive: from the file input's change
// event to the table shown, in headless Chromium, over several runs, for a
// sparse archive of 4 GiB less 4 KiB (the one the page's tests open) and
// the worked example. The page reads only the directory block, so the two
// should take about as long.
//
//   node bench/web_open.mjs BUILD_DIR [RUNS]
//
// BUILD_DIR is a build with the tests configured (-DPAREX_BUILD_TESTS=ON)
// and the web target built: its page, npm packages and make_web_archives.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const build = path.resolve(process.argv[2] || "build");
const runs = Number(process.argv[3] || 21);
const { chromium } = createRequire(path.join(build, "web-npm", "package.json"))("playwright-core");
const which = spawnSync("sh", ["-c", "command -v chromium"]).stdout.toString().trim();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "parex-web-bench-"));
const made = spawnSync(path.join(build, "tests", "make_web_archives"), [scratch]);
if (made.status !== 0) throw new Error(made.stderr.toString());

const root = path.join(build, "web");
const server = http.createServer((request, response) => {
  const name = new URL(request.url, "http://x").pathname;
  const file = path.join(root, name === "/" ? "index.html" : name);
  if (!file.startsWith(root) || !fs.existsSync(file)) return response.writeHead(404).end();
  const type = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" }[path.extname(file)];
  response.writeHead(200, { "Content-Type": type || "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const browser = await chromium.launch({
  executablePath: which,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForSelector("body[data-ready=true]");

// One open: the time from the change event (a listener of the bench's own,
// before the page's) until the page counts one more archive shown.
async function timeOpen(name) {
  const done = page.evaluate(() => new Promise((resolve) => {
    let began = 0;
    const opened = Number(document.body.dataset.opened || 0);
    document.getElementById("archive").addEventListener("change", () => {
      began = performance.now();
    }, { once: true, capture: true });
    new MutationObserver((_, observer) => {
      if (Number(document.body.dataset.opened) > opened) {
        observer.disconnect();
        resolve(performance.now() - began);
      }
    }).observe(document.body, { attributes: true });
  }));
  await page.setInputFiles("#archive", path.join(scratch, name));
  return done;
}

for (const name of ["big.par", "example.par"]) {
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await timeOpen(name));
  times.sort((a, b) => a - b);
  const size = fs.statSync(path.join(scratch, name)).size;
  console.log(`${name} (${size} bytes): median ${times[runs >> 1].toFixed(1)} ms, ` +
              `fastest ${times[0].toFixed(1)} ms, slowest ${times[runs - 1].toFixed(1)} ms ` +
              `over ${runs} opens`);
}
await browser.close();
server.close();
fs.rmSync(scratch, { recursive: true, force: true });
