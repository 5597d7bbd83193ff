// The browsers the page's tests drive, behind one face: the part of
// playwright's Page that the tests use. Chromium is driven by playwright-core
// itself, as its own page objects; Debian's firefox-esr by puppeteer-core
// over WebDriver BiDi (playwright drives only its own patched Firefox), its
// pages wrapped here in that same face. Every wait is on a state of the
// page (a selector, a function, a protocol event), never on time.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

// The environment the browsers run in. Chromium and Firefox read the paths
// they are handed in the locale's character set: in the C locale of a bare
// system (no LANG at all) a file named in UTF-8, as the cases name some,
// cannot be picked. A user's desktop has a UTF-8 locale; so has the browser
// here, whatever the suite runs in.
function browserEnvironment() {
  return { ...process.env, LC_ALL: "C.UTF-8" };
}

// Launches `kind` ("chromium" or "firefox") from `executablePath`, with the
// npm packages installed in `npmDir`; downloads of a Firefox page land in
// `downloadDir`. Returns { kind, picksFolders, newContext, close }:
// newContext({ viewport, locale }) gives a context whose newPage() gives a
// page with playwright's face.
export async function launch(kind, { executablePath, npmDir, downloadDir }) {
  const load = createRequire(path.join(npmDir, "package.json"));
  if (kind === "chromium") return launchChromium(load("playwright-core"), executablePath);
  if (kind === "firefox") return launchFirefox(load("puppeteer-core"), executablePath, downloadDir);
  throw new Error(`no driver for the browser "${kind}"`);
}

async function launchChromium({ chromium }, executablePath) {
  const browser = await chromium.launch({
    executablePath,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
    env: browserEnvironment(),
  });
  return {
    kind: "chromium",
    // A folder is set on a file input as the browser's own picker sets it.
    picksFolders: true,
    newContext: ({ viewport, locale } = {}) =>
      browser.newContext({ acceptDownloads: true, viewport, locale }),
    close: () => browser.close(),
  };
}

// What Chromium finds in the way of installing the page at `url`, in a
// profile of its own in `profileDir` (a browser context of the driver's is
// incognito, where nothing installs): the ids of its installability errors
// and of the manifest's parsing errors, once the service worker controls
// the page.
export async function chromiumInstallability({ executablePath, npmDir, profileDir, url }) {
  const { chromium } = createRequire(path.join(npmDir, "package.json"))("playwright-core");
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath, args: ["--disable-gpu", "--no-first-run"], env: browserEnvironment(),
  });
  try {
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send("Page.getAppManifest");
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    return { manifest: manifest.errors.map((e) => e.message),
             installability: installabilityErrors.map((e) => e.errorId) };
  } finally {
    await context.close();
  }
}

// --- Firefox, over WebDriver BiDi ------------------------------------------

async function launchFirefox(puppeteer, executablePath, downloadDir) {
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath,
    headless: true,
    env: browserEnvironment(),
    // A download starts without asking, and nothing opens it afterwards.
    extraPrefsFirefox: { "browser.download.always_ask_before_handling_new_types": false },
  });
  const connection = browser.connection;
  // Downloads are told by the protocol's events, per browsing context.
  await connection.send("session.subscribe", {
    events: ["browsingContext.downloadWillBegin", "browsingContext.downloadEnd"],
  });
  const downloadWatchers = new Map();  // browsing context id -> its page's watcher
  connection.on("browsingContext.downloadWillBegin", (event) => {
    const watcher = downloadWatchers.get(event.context);
    if (watcher) watcher.began(event);
  });
  connection.on("browsingContext.downloadEnd", (event) => {
    const watcher = downloadWatchers.get(event.context);
    if (watcher) watcher.ended(event);
  });
  fs.mkdirSync(downloadDir, { recursive: true });
  return {
    kind: "firefox",
    // WebDriver BiDi's input.setFiles refuses a folder ("Is directory").
    picksFolders: false,
    newContext: async ({ viewport, locale } = {}) => {
      const context = await browser.createBrowserContext({
        downloadBehavior: { policy: "allow", downloadPath: downloadDir },
      });
      return {
        newPage: async () => {
          const page = await context.newPage();
          if (viewport) await page.setViewport(viewport);
          if (locale) {
            // navigator.languages follows it, as a browser set to that language.
            await connection.send("emulation.setLocaleOverride",
                                  { locale, contexts: [page.mainFrame()._id] });
          }
          return firefoxPage(page, downloadWatchers);
        },
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}

// A download as playwright hands it over: its suggested name, and saveAs,
// which waits until the browser has written it.
function firefoxDownload(begun, finished) {
  return {
    suggestedFilename: () => begun.suggestedFilename,
    saveAs: async (target) => {
      const end = await finished;
      if (end.status !== "complete") throw new Error(`the download of ${begun.url} ended ${end.status}`);
      fs.copyFileSync(end.filepath, target);
    },
  };
}

// Tells one page's listeners of its downloads; ends are matched to their
// beginnings by URL (a blob: URL is new for every download).
function downloadWatcher() {
  const listeners = new Set();
  const ends = new Map();  // url -> resolve of its end
  return {
    listeners,
    began(event) {
      const finished = new Promise((resolve) => ends.set(event.url, resolve));
      const download = firefoxDownload(event, finished);
      for (const listener of [...listeners]) listener(download);
    },
    ended(event) {
      const resolve = ends.get(event.url);
      if (resolve) {
        ends.delete(event.url);
        resolve(event);
      }
    },
  };
}

function firefoxPage(page, downloadWatchers) {
  const watcher = downloadWatcher();
  const contextId = page.mainFrame()._id;
  downloadWatchers.set(contextId, watcher);
  const attached = (selector) => page.waitForSelector(selector);
  const face = {
    raw: page,
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    close: async () => {
      downloadWatchers.delete(contextId);
      await page.close();
    },
    addInitScript: (script, arg) => page.evaluateOnNewDocument(script, arg),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    evaluateHandle: (fn, arg) => page.evaluateHandle(fn, arg),
    $$eval: (selector, fn, arg) => page.$$eval(selector, fn, arg),
    $eval: async (selector, fn, arg) => (await attached(selector)).evaluate(fn, arg),
    inputValue: async (selector) => (await attached(selector)).evaluate((e) => e.value),
    // Waits for it to be shown, unless only its being there is asked for.
    waitForSelector: (selector, options = {}) =>
      page.waitForSelector(selector, { visible: options.state !== "attached" }),
    // The function must answer at once: playwright's takes a Promise it
    // returns as true, so an async one would pass in Chromium straight away.
    waitForFunction: (fn, arg) => page.waitForFunction(fn, {}, arg),
    textContent: async (selector) => (await attached(selector)).evaluate((e) => e.textContent),
    getAttribute: async (selector, name) =>
      (await attached(selector)).evaluate((e, n) => e.getAttribute(n), name),
    // Waits until the element is shown and enabled, as playwright's click does.
    click: (selector) => page.locator(selector).click(),
    focus: async (selector) => (await attached(selector)).focus(),
    // As playwright fills a field: its whole value at once, then input and change.
    fill: async (selector, value) => {
      await page.locator(selector).wait();
      await page.$eval(selector, (e, v) => {
        e.focus();
        e.value = v;
        e.dispatchEvent(new Event("input", { bubbles: true }));
        e.dispatchEvent(new Event("change", { bubbles: true }));
      }, value);
    },
    isChecked: async (selector) => (await attached(selector)).evaluate((e) => e.checked),
    // Shown as playwright tells it: a box of some size, not visibility: hidden.
    isVisible: (selector) => page.evaluate((s) => {
      const e = document.querySelector(s);
      if (!e) return false;
      const box = e.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(e).visibility !== "hidden";
    }, selector),
    isHidden: async (selector) => !(await face.isVisible(selector)),
    check: (selector) => setChecked(face, selector, true),
    uncheck: (selector) => setChecked(face, selector, false),
    selectOption: async (selector, value) => {
      await attached(selector);
      await page.select(selector, value);
    },
    setInputFiles: async (selector, files) => {
      const input = await attached(selector);
      await input.uploadFile(...[files].flat());
    },
    // As playwright dispatches a drag event: bubbling, cancelable, composed,
    // with the DataTransfer handle it is given.
    dispatchEvent: async (selector, type, { dataTransfer } = {}) => {
      const element = await attached(selector);
      await element.evaluate((e, t, transfer) => e.dispatchEvent(new DragEvent(t, {
        bubbles: true, cancelable: true, composed: true, dataTransfer: transfer,
      })), type, dataTransfer);
    },
    locator: (selector) => ({ count: () => page.$$eval(selector, (all) => all.length) }),
    // Keys held together as playwright names them ("Shift+ArrowDown").
    keyboard: {
      press: async (keys) => {
        const held = keys.length > 1 ? keys.split("+") : [keys];
        const key = held.pop();
        for (const modifier of held) await page.keyboard.down(modifier);
        await page.keyboard.press(key);
        for (const modifier of held.reverse()) await page.keyboard.up(modifier);
      },
      type: (text) => page.keyboard.type(text),
    },
    screenshot: (options) => page.screenshot(options),
    on: (event, listener) => {
      if (event === "download") watcher.listeners.add(listener);
      else page.on(event, listener);
      return face;
    },
    once: (event, listener) => {
      if (event !== "download") {
        page.once(event, listener);
        return face;
      }
      const once = (download) => {
        watcher.listeners.delete(once);
        listener(download);
      };
      watcher.listeners.add(once);
      return face;
    },
    waitForEvent: (event) => {
      if (event !== "download") throw new Error(`no wait for "${event}" on a Firefox page`);
      return new Promise((resolve) => face.once("download", resolve));
    },
  };
  return face;
}

async function setChecked(face, selector, checked) {
  if ((await face.isChecked(selector)) !== checked) await face.click(selector);
  if ((await face.isChecked(selector)) !== checked) {
    throw new Error(`clicking ${selector} did not make it ${checked ? "checked" : "unchecked"}`);
  }
}

// Sets the files of the file input `selector` by path, as the browser's own
// picker would: a folder too, where the browser lets a driver do that
// (`picksFolders`), which playwright's setInputFiles refuses.
export async function pickPaths(browser, page, selector, paths) {
  if (browser.kind !== "chromium") {
    await page.setInputFiles(selector, paths);
    return;
  }
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send("DOM.getDocument");
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  await cdp.send("DOM.setFileInputFiles", { nodeId, files: paths });
  await cdp.detach();
}
