// The page as an app, in a real headless browser (Chromium or Firefox, as
// PAREX_BROWSER says): served, it keeps itself for offline use (its service
// worker) and can be installed (its manifest), opens the archives an
// installed page is opened with, fetches its core as a .wasm file and stays
// small; from file:// it loads the core as base64; and axe-core finds no
// violation of accessibility in any of its states.
//
// Run by CTest (web.App.Chromium, web.App.Firefox) with the paths in its
// environment; skipped as page.test.mjs is when a piece is missing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromiumInstallability, launch } from "./driver.mjs";
import { skipUnlessReady } from "./ready.mjs";
import { serve } from "./server.mjs";

const env = process.env;
const webDir = env.PAREX_WEB_DIR;
const browserKind = env.PAREX_BROWSER || "chromium";
const browserPath = skipUnlessReady(env);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "parex-web-app-"));
const archives = path.join(scratch, "archives");
const viewport = { width: 1280, height: 900 };
// The page, before compression, stays under this.
const kPageLimit = 150 * 1000;
let browser;
let server;

before(async () => {
  fs.mkdirSync(archives);
  const made = spawnSync(env.PAREX_WEB_ARCHIVES, [archives]);
  assert.equal(made.status, 0, made.stderr.toString());
  server = await serve(webDir);
  browser = await launch(browserKind, { executablePath: browserPath, npmDir: env.PAREX_WEB_NPM_DIR,
                                        downloadDir: path.join(scratch, "downloads") });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A page at `url` in a context of its own (its own service workers and
// caches), once the page is ready; what it reports as an error goes to
// `errors`. `init`, if given, runs in it before the page's own scripts;
// `look` sets the window's size, the browser's language and (in Chromium,
// where playwright asks for it) its colour scheme.
async function pageAt(url, errors, init, look = {}) {
  const context = await browser.newContext({ viewport: look.viewport || viewport, locale: look.locale });
  const page = await context.newPage();
  if (look.colorScheme) await page.emulateMedia({ colorScheme: look.colorScheme });
  if (init) await page.addInitScript(init);
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  return { page, close: () => context.close() };
}

// Opens the archive through the file input and waits until the page shows it.
async function openArchive(page, name) {
  const before = Number(await page.evaluate(() => document.body.dataset.opened || 0));
  await page.setInputFiles("#archive", path.join(archives, name));
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, before);
}

function shownNames(page) {
  return page.$$eval("#entries tr[data-index] .name-text", (all) => all.map((e) => e.textContent));
}

function listedNames(name) {
  const run = spawnSync(env.PAREX_COMMAND, ["--json", "-l", path.join(archives, name)],
                        { cwd: scratch });
  assert.equal(run.status, 0, run.stderr.toString());
  return run.stdout.toString().split("\n").filter((l) => l).map((l) => JSON.parse(l).name);
}

// Keeps window.cacheNames as the names of the page's caches, looked up
// again every frame: a wait on a function can then read them as they are.
function watchCaches(page) {
  return page.evaluate(() => {
    const look = () => caches.keys().then((names) => {
      window.cacheNames = names;
      requestAnimationFrame(look);
    });
    look();
  });
}

describe("installed and offline", () => {
  test("served on 127.0.0.1, then the server stopped, the page still opens and works", async () => {
    const own = await serve(webDir);
    const errors = [];
    const { page, close } = await pageAt(own.url, errors);
    try {
      // The service worker has kept the page once it controls it.
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      await own.stop();
      const refused = await fetch(own.url).then(() => "answered", (error) => error.cause.code);
      assert.equal(refused, "ECONNREFUSED", "the server is gone");
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      await openArchive(page, "example.par");
      assert.deepEqual(await shownNames(page), listedNames("example.par"));
      await page.click('#entries tr[data-index="0"] td.num');
      await page.waitForSelector('#preview[data-drawn="0 text"]', { state: "attached" });
      assert.equal(await page.textContent("#preview-name"), "ALPHA.TXT");
      const [download] = await Promise.all([page.waitForEvent("download"),
                                            page.click('#entries tr[data-index="1"] [data-action=download]')]);
      const saved = path.join(scratch, "offline-BETA.BIN");
      await download.saveAs(saved);
      const expected = spawnSync(env.PAREX_COMMAND, ["-O", "--include", "BETA.BIN",
                                                     path.join(archives, "example.par")], { cwd: scratch });
      assert.ok(fs.readFileSync(saved).equals(expected.stdout), "the entry's bytes, offline");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test("a new build of the page takes the old one's place, whole", async () => {
    // A copy of the page, served, then built anew where it lies: a changed
    // index.html and the service worker the build writes for it.
    // Its files were last changed an hour ago, so the browser's HTTP cache
    // may keep them for minutes without asking the server.
    const site = path.join(scratch, "site ü");
    fs.cpSync(webDir, site, { recursive: true });
    const anHourAgo = new Date(Date.now() - 3600 * 1000);
    for (const name of fs.readdirSync(site)) fs.utimesSync(path.join(site, name), anHourAgo, anHourAgo);
    const own = await serve(site);
    const errors = [];
    const { page, close } = await pageAt(own.url, errors);
    try {
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      const worker = (dir) => fs.readFileSync(path.join(dir, "sw.js"), "utf8");
      const cacheOf = (dir) => worker(dir).match(/const kCache = "(parex-[0-9a-f]{16})";/)[1];
      const files = JSON.parse(worker(site).match(/const kFiles = (\[.*\]);/)[1]);
      const oldCache = cacheOf(site);
      assert.deepEqual(await page.evaluate(() => caches.keys()), [oldCache]);
      const index = path.join(site, "index.html");
      fs.writeFileSync(index, fs.readFileSync(index, "utf8")
        .replace("<title>parex</title>", "<title>parex, built anew</title>"));
      const source = (name) => fileURLToPath(new URL(`../../${name}`, import.meta.url));
      const written = spawnSync("cmake", [
        `-DFILES=${files.join(";")}`, `-DDIR=${site}`, `-DIN=${source("web/sw.js")}`,
        `-DOUT=${path.join(site, "sw.js")}`, "-P", source("cmake/web_sw.cmake")]);
      assert.equal(written.status, 0, written.stderr.toString());
      const newCache = cacheOf(site);
      assert.notEqual(newCache, oldCache);
      // The visit that finds the new worker lets it in; it keeps the new
      // page and drops the old one's cache.
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      await watchCaches(page);
      await page.waitForFunction((name) => {
        const names = window.cacheNames;
        return names && names.length === 1 && names[0] === name;
      }, newCache);
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      assert.equal(await page.evaluate(() => document.title), "parex, built anew");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await own.stop();
    }
  });

  test("served, the core comes as its own .wasm file; from file:// as base64 text", async () => {
    const before = server.served.length;
    const errors = [];
    const served = await pageAt(server.url, errors);
    const fetched = server.served.slice(before).map((f) => f.name);
    assert.ok(fetched.includes("/parex_core.wasm"), fetched.join(" "));
    assert.ok(!fetched.includes("/parex_core_wasm.js"), fetched.join(" "));
    assert.equal(await served.page.evaluate(() => typeof parexCoreWasm), "undefined");
    await served.close();

    const local = await pageAt(pathToFileURL(path.join(webDir, "index.html")).href, errors);
    const text = await local.page.evaluate(() => parexCoreWasm);
    assert.match(text, /^[A-Za-z0-9+/]+={0,2}$/);
    assert.ok(Buffer.from(text, "base64").equals(fs.readFileSync(path.join(webDir, "parex_core.wasm"))));
    await openArchive(local.page, "example.par");
    assert.deepEqual(await shownNames(local.page), listedNames("example.par"));
    await local.close();
    assert.deepEqual(errors, []);
  });

  test("the manifest makes the page installable and opens archives from Open with", async () => {
    const errors = [];
    const { page, close } = await pageAt(server.url, errors);
    try {
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="manifest"]');
        return { href: link.href, json: await (await fetch(link.href)).json() };
      });
      const resolved = (relative) => new URL(relative, manifest.href).href;
      assert.equal(resolved(manifest.json.start_url), server.url);
      assert.equal(resolved(manifest.json.scope), server.url);
      assert.equal(manifest.json.display, "standalone");
      for (const icon of manifest.json.icons) {
        assert.equal((await fetch(resolved(icon.src))).status, 200, icon.src);
      }
      assert.deepEqual(manifest.json.file_handlers.map((h) => [resolved(h.action), h.accept]),
                       [[server.url, { "application/octet-stream": [".par"] }]]);
      if (browser.kind === "chromium") {
        // Chromium's own judgement: nothing stands in the way of installing it.
        const found = await chromiumInstallability({
          executablePath: browserPath, npmDir: env.PAREX_WEB_NPM_DIR, url: server.url,
          profileDir: fs.mkdtempSync(path.join(scratch, "profile-")),
        });
        assert.deepEqual(found, { manifest: [], installability: [] });
      }
    } finally {
      await close();
    }
    assert.deepEqual(errors, []);
  });

  test("an installed page opened with an archive shows it", async () => {
    // Headless browsers install nothing: a stand-in for the launch queue
    // that an installed page's "Open with" fills, handed the archive as the
    // browser hands it (a file handle).
    const errors = [];
    const { page, close } = await pageAt(server.url, errors, () => {
      // Chromium has a launch queue of its own, which only an installed
      // page fills: the stand-in takes its place.
      Object.defineProperty(window, "launchQueue", { configurable: true, value: {
        setConsumer: (consumer) => { window.launchConsumer = consumer; },
      } });
    });
    try {
      await page.waitForFunction(() => typeof window.launchConsumer === "function");
      const bytes = fs.readFileSync(path.join(archives, "cp932.par")).toString("base64");
      await page.evaluate((b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const file = new File([bytes], "cp932.par");
        window.launchConsumer({ files: [{ kind: "file", getFile: async () => file }] });
      }, bytes);
      await page.waitForSelector('body[data-opened="1"]', { state: "attached" });
      assert.ok((await page.textContent("#summary")).startsWith("cp932.par:"));
      assert.deepEqual(await shownNames(page), listedNames("cp932.par"));
    } finally {
      await close();
    }
    assert.deepEqual(errors, []);
  });

  test("the whole page stays under 150 KB before compression", async () => {
    // Served: each file the server hands out for a first visit (the
    // service worker fetches them once more, to keep).
    const own = await serve(webDir);
    const { page, close } = await pageAt(own.url, []);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await close();
    await own.stop();
    const total = (files) => files.reduce((n, f) => n + f.bytes, 0);
    const servedBytes = total([...new Map(own.served.map((f) => [f.name, f])).values()]);
    // From file://: what index.html and the scripts it loads name.
    const local = ["index.html", "style.css", "icon.svg", "shell.js", "parex_core.js", "zip.js",
                   "app.js", "parex_core_wasm.js"]
      .map((name) => ({ name, bytes: fs.statSync(path.join(webDir, name)).size }));
    const localBytes = total(local);
    console.log(`the page: ${servedBytes} bytes served, ${localBytes} bytes from file://`);
    assert.ok(servedBytes < kPageLimit, `${servedBytes} bytes served`);
    assert.ok(localBytes < kPageLimit, `${localBytes} bytes from file://`);
  });
});

// --- Accessibility ---------------------------------------------------------

const axeSource = fs.readFileSync(path.join(env.PAREX_WEB_NPM_DIR, "node_modules", "axe-core",
                                            "axe.min.js"), "utf8");

// What axe-core finds wrong in the page as it stands: each violation's
// rule, its impact and the elements it names (the first few).
async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      rule: v.id, impact: v.impact, count: v.nodes.length,
      nodes: v.nodes.slice(0, 3).map((n) => n.target.join(" ")),
    }));
  });
}

describe("axe-core finds no violation", () => {
  // Each state of the page: how to reach it from the empty page.
  const states = [
    ["the empty page", async () => {}],
    ["an archive open", (page) => openArchive(page, "example.par")],
    ["an entry previewed as text", async (page) => {
      await openArchive(page, "cp932.par");
      await page.click('#entries tr[data-index="1"] td.num');
      await page.waitForSelector('#preview[data-drawn="1 text"]', { state: "attached" });
    }],
    ["an entry previewed as hex", async (page) => {
      await openArchive(page, "example.par");
      await page.click('button[data-mode="hex"]');
      await page.waitForSelector('#preview[data-drawn="0 hex"]', { state: "attached" });
    }],
    ["names Windows would refuse", (page) => openArchive(page, "refused.par")],
    ["a file refused as no archive", (page) => openArchive(page, "garbage.txt")],
    ["a rename under way and changes made", async (page) => {
      await openArchive(page, "refused.par");
      await page.click('#entries tr[data-index="3"] [data-action=delete]');
      await page.click('#entries tr[data-index="4"] [data-action=rename]');
      await page.waitForSelector('#entries tr[data-index="4"] [data-action=rename-name]');
    }],
    // On a narrow screen: compact rows, a row's menu, the preview over the list.
    ["a row's menu open, 390 px wide", async (page) => {
      await openArchive(page, "refused.par");
      await page.click('#entries tr[data-index="2"] [data-action=menu]');
    }, { width: 390, height: 800 }],
    ["the preview over the list, 390 px wide", async (page) => {
      await openArchive(page, "cp932.par");
      await page.click('#entries tr[data-index="1"] .name-text');
      await page.waitForSelector("body[data-preview-open=true]");
      await page.waitForSelector('#preview[data-drawn="1 text"]', { state: "attached" });
    }, { width: 390, height: 800 }],
  ];
  // Each state in English and in Japanese, in the light scheme and the dark
  // (the dark where playwright asks the browser for it: Chromium).
  const schemes = browserKind === "chromium" ? ["light", "dark"] : [undefined];
  const looks = schemes.flatMap((colorScheme) => ["en-US", "ja-JP"].map((locale) => ({ colorScheme, locale })));
  for (const [state, reach, size] of states) {
    for (const { colorScheme, locale } of looks) {
      test(`in ${state} (${locale}${colorScheme ? `, ${colorScheme}` : ""})`, async () => {
        const errors = [];
        const { page, close } = await pageAt(server.url, errors, undefined,
                                             { viewport: size, locale, colorScheme });
        try {
          await reach(page);
          assert.deepEqual(await axeViolations(page), []);
        } finally {
          await close();
        }
        assert.deepEqual(errors, []);
      });
    }
  }
});
