// The page in a real headless browser (Chromium or Firefox, as
// PAREX_BROWSER says; driver.mjs drives either): archives that
// make_web_archives writes are opened through the page's file input, and
// every figure it shows and every byte it hands out is compared with what
// the program itself lists (--json -t), unpacks and packs (-c, -c --like).
//
// Run by CTest (web.Page.Chromium, web.Page.Firefox) with the paths in its
// environment. Exits 77 (skipped) when the browser or the built page is
// missing, unless PAREX_REQUIRE_WEB_TESTS is set, when that fails.
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { launch, pickPaths as pickPathsIn } from "./driver.mjs";
import { skipUnlessReady } from "./ready.mjs";
import { serve } from "./server.mjs";

const env = process.env;
const webDir = env.PAREX_WEB_DIR || "";
const browserKind = env.PAREX_BROWSER || "chromium";
const browserPath = skipUnlessReady(env);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "parex-web-"));
const archives = path.join(scratch, "archives");
// Each browser's screenshots go to a folder of its own.
const outputDir = path.join(env.PAREX_WEB_OUTPUT, browserKind);
let server;
let baseUrl;
let browser;
let context;
let page;
const pageErrors = [];

// --- The program ----------------------------------------------------------

// Runs parex under a file-size limit (the archives here are odd on purpose);
// returns its exit status and output as bytes.
function parex(args, options = {}) {
  const run = spawnSync("prlimit", ["--fsize=268435456", "--", env.PAREX_COMMAND, ...args],
                        { cwd: options.cwd, maxBuffer: 1 << 28 });
  assert.equal(run.error, undefined, `parex ${args.join(" ")} did not run`);
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString() };
}

function listing(archive, extra = []) {
  const run = parex(["--json", ...extra, archive]);
  return run.stdout.toString().split("\n").filter((line) => line).map((line) => JSON.parse(line));
}

// Unpacks the archive into a new folder (with -U, names decoded), leaving
// out the `excluded` names; returns the folder.
function unpack(archive, unicode = false, excluded = []) {
  const folder = fs.mkdtempSync(path.join(scratch, "unpacked-"));
  const excludes = excluded.flatMap((name) => ["--exclude", name]);
  parex(["-d", folder, ...(unicode ? ["-U"] : []), ...excludes, archive]);
  return folder;
}

// The names that unpacking with -U refuses, as -t finds them: unpacking
// stops at the first, so the zip's contents are compared with an unpacking
// that leaves them out.
function refusedUnderUnicode(archive) {
  return listing(archive, ["-t", "-U"])
    .filter((o) => o.problems.some((p) => p.startsWith("not a plain file name")))
    .map((o) => o.name);
}

function bytesOf(folder, nameHex) {
  return fs.readFileSync(Buffer.concat([Buffer.from(`${folder}/`), Buffer.from(nameHex, "hex")]));
}

// What a zip holds, read by Python's zipfile: each member's name, flags and bytes.
function zipMembers(zipPath) {
  const script = "import sys, json, zipfile, base64\n" +
    "z = zipfile.ZipFile(sys.argv[1])\n" +
    "print(json.dumps([{'name': i.filename, 'flags': i.flag_bits, 'method': i.compress_type,\n" +
    "  'data': base64.b64encode(z.read(i)).decode()} for i in z.infolist()]))\n";
  const run = spawnSync("python3", ["-c", script, zipPath], { maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, run.stderr.toString());
  return JSON.parse(run.stdout.toString()).map((m) => ({ ...m, data: Buffer.from(m.data, "base64") }));
}

// --- The page -------------------------------------------------------------

// A new page at `url`; `init`, if given, runs in it before the page's own
// scripts (to take away or stand in for a browser call).
async function newPage(url, init) {
  const p = await context.newPage();
  if (init) await p.addInitScript(init);
  p.on("pageerror", (error) => pageErrors.push(String(error)));
  p.on("console", (message) => {
    if (message.type() === "error") pageErrors.push(message.text());
  });
  p.on("dialog", (dialog) => {
    pageErrors.push(`a dialog opened: ${dialog.message()}`);
    dialog.dismiss();
  });
  await p.goto(url);
  await p.waitForSelector("body[data-ready=true]");
  return p;
}

// Opens the archive through the file input and waits until the page shows
// it (the page counts the archives it has shown).
async function open(name, on = page) {
  const before = Number(await on.evaluate(() => document.body.dataset.opened || 0));
  await on.setInputFiles("#archive", path.join(archives, name));
  await on.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, before);
  assert.ok((await on.textContent("#summary")).startsWith(`${name}:`));
}

// Each row's contract attributes, its shown name and the texts of its findings.
function rows(on = page) {
  return on.$$eval("#entries tr[data-index]", (all) => all.map((r) => ({
    index: Number(r.dataset.index),
    nameBytes: r.dataset.nameBytes,
    start: Number(r.dataset.start),
    size: Number(r.dataset.size),
    problems: Number(r.dataset.problems),
    hidden: r.hidden,
    name: r.querySelector(".name-text").textContent,
    findings: Array.from(r.querySelectorAll("td.findings li"), (li) => li.textContent),
  })));
}

// A name as the page draws it: each control character as its symbol in
// the block from U+2400 (DEL as U+2421), and what would break a line as
// U+2424, so that no name ever runs over two lines.
function shownAs(name) {
  return name.replace(/[\x00-\x1f\x7f\x85\u2028\u2029]/g, (c) => {
    const code = c.charCodeAt(0);
    if (code < 0x20) return String.fromCharCode(0x2400 + code);
    return code === 0x7f ? "\u2421" : "\u2424";
  });
}

// What the page says of the archive as a whole: its findings, the guard's
// refusal last when there is one.
async function archiveFindings() {
  const listed = await page.$$eval("#archive-problems li", (all) => all.map((li) => li.textContent));
  const verdict = await page.textContent("#verdict");
  return { listed, verdict };
}

// Chromium throttles the downloads one frame asks for to ten a second and
// drops the rest without a word (no setting turns that off). No person
// clicks that fast, but a driver does: so each case has a page of its own,
// and a page takes ten downloads at the most, which no pace of clicking
// can then overrun.
const kDownloadsPerPage = 10;
const downloadsOf = new WeakMap();

async function download(action, on = page) {
  const count = (downloadsOf.get(on) || 0) + 1;
  assert.ok(count <= kDownloadsPerPage, `more than ${kDownloadsPerPage} downloads on one page`);
  downloadsOf.set(on, count);
  const [file] = await Promise.all([on.waitForEvent("download"), action()]);
  const saved = path.join(scratch, `download-${Date.now()}-${Math.random()}`);
  await file.saveAs(saved);
  return { bytes: fs.readFileSync(saved), path: saved, name: file.suggestedFilename() };
}

function rowSelector(index) {
  return `#entries tr[data-index="${index}"]`;
}

// The preview draws asynchronously; the page marks #preview with what it
// has drawn ("INDEX MODE") once the drawing is complete.
function drawn(index, mode, on = page) {
  return on.waitForSelector(`#preview[data-drawn="${index} ${mode}"]`, { state: "attached" });
}

// Makes row `index` current and shows it in `mode` (text, hex or media),
// then waits until the preview shows it so.
async function preview(index, mode, on = page) {
  await on.click(`${rowSelector(index)} td.num`);
  await on.click(`button[data-mode="${mode}"]`);
  await drawn(index, mode, on);
}

before(async () => {
  fs.mkdirSync(archives);
  const made = spawnSync(env.PAREX_WEB_ARCHIVES, [archives]);
  assert.equal(made.status, 0, made.stderr.toString());
  server = await serve(webDir);
  baseUrl = server.url;
  browser = await launch(browserKind, { executablePath: browserPath, npmDir: env.PAREX_WEB_NPM_DIR,
                                       downloadDir: path.join(scratch, "downloads") });
  context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
});

// A page of its own for each case: nothing one case left (a filter, a mode
// of the preview, the downloads a frame may still ask for) reaches the next.
beforeEach(async () => {
  page = await newPage(baseUrl);
});

afterEach(async () => {
  await page.close();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// --- The cases ------------------------------------------------------------

// What the page says of the archives the guard refuses: -t's multiple as a
// person reads it (its scale: a million, a thousand), the bytes the entries
// add up to and the archive's length, in readable units.
const kUnits = ["bytes", "KiB", "MiB", "GiB"];
const kGuardWords = {
  "garbage.txt": { times: "over 15 million times", scale: 1e6, size: "134.8 GiB", against: "9.03 KiB" },
  "overrun.par": { times: "over 260 thousand times", scale: 1e3, size: "1016.0 MiB",
                   against: "4.00 KiB" },
};

describe("the table", () => {
  const cases = ["example.par", "many.par", "cp932.par", "past_end.par", "refused.par",
                 "markup.par", "media.par", "garbage.txt", "big.par", "overrun.par", "option.par",
                 "control.par"];
  for (const name of cases) {
    test(`every row of ${name} is what parex --json -t lists`, async () => {
      await open(name);
      const expected = listing(path.join(archives, name), ["-t"]);
      const shown = await rows();
      assert.equal(shown.length, expected.length);
      const whole = await archiveFindings();
      const guard = expected.length > 0 &&
        expected[0].problems.find((p) => p.startsWith("entries add up to"));
      // The first object carries the archive's own findings before its own.
      const archiveOwn = whole.listed.concat(guard ? [guard] : []);
      expected.forEach((object, i) => {
        const row = shown[i];
        assert.equal(row.index, i);
        assert.equal(row.nameBytes, object.name_bytes);
        assert.equal(row.name, shownAs(object.name));
        assert.equal(row.start, object.start);
        assert.equal(row.size, object.size);
        const own = i === 0 ? archiveOwn.concat(row.findings) : row.findings;
        assert.deepEqual(own, object.problems, `findings of ${object.name}`);
        assert.equal(row.problems, row.findings.length);
      });
      if (guard) {
        // The verdict is the page's own words (see kGuardWords): no option named.
        assert.match(whole.verdict, /^Not an archive of this kind: its entries add up to /);
        assert.ok(!whole.verdict.includes("--"), whole.verdict);
      } else {
        assert.equal(whole.verdict, "");
      }
    });
  }

  test("a browser whose language is Japanese shows each finding in the catalogue's Japanese", async () => {
    // po/ja.po's one-line pairs: the English of a finding and its Japanese.
    const po = fs.readFileSync(new URL("../../po/ja.po", import.meta.url), "utf8");
    const japanese = new Map();
    for (const [, id, text] of po.matchAll(/^msgid "(.+)"\nmsgstr "(.+)"$/gm)) {
      japanese.set(JSON.parse(`"${id}"`), JSON.parse(`"${text}"`));
    }
    // A finding that carries figures: the catalogue's form of the format
    // whose English it is, the figures filled in, in their order.
    const patternOf = (format) => new RegExp(
      "^" + format.replace(/[.*+?^$()|[\]\\]/g, "\\$&").replaceAll("%llu", "([0-9]+)") + "$");
    const withFigures = [...japanese].filter(([id]) => id.includes("%llu"))
      .map(([id, text]) => [patternOf(id), text]);
    const translate = (english) => {
      if (japanese.has(english)) return japanese.get(english);
      for (const [pattern, text] of withFigures) {
        const figures = english.match(pattern);
        if (figures) return figures.slice(1).reduce((t, figure) => t.replace("%llu", figure), text);
      }
      return english;
    };
    const ja = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: "ja-JP" });
    try {
      const p = await ja.newPage();
      p.on("pageerror", (error) => pageErrors.push(String(error)));
      await p.goto(baseUrl);
      await p.waitForSelector("body[data-ready=true]");
      let translated = 0;
      for (const name of ["refused.par", "option.par", "past_end.par"]) {
        await open(name, p);
        const expected = listing(path.join(archives, name), ["-t"]);
        (await rows(p)).forEach((row, i) => {
          // These archives have no findings of their own as a whole.
          const own = expected[i].problems;
          assert.deepEqual(row.findings, own.map(translate), `findings of ${expected[i].name}`);
          translated += own.filter((text) => translate(text) !== text).length;
        });
      }
      assert.ok(translated >= 4, `${translated} findings shown in Japanese`);
      // past_end.par's A: 0xF00 of its 0x1000 bytes past the end.
      const pastEnd = japanese.get("%llu of its %llu bytes lie past the end of the archive;" +
                                   " unpacking would write them as 0xFF");
      assert.ok(pastEnd, "the catalogue has the bytes past the end");
      assert.deepEqual((await rows(p))[0].findings,
                       [pastEnd.replace("%llu", "3840").replace("%llu", "4096")]);
    } finally {
      await ja.close();
    }
    assert.deepEqual(pageErrors, []);
  });

  test("a file that reads as no archive shows the guard's verdict in the page's words", async () => {
    for (const name of Object.keys(kGuardWords)) {
      await open(name);
      assert.equal(await page.textContent("#verdict"),
                   `Not an archive of this kind: ${guardWords(name).words}. ` +
                   'Nothing is taken out of it unless "Unpack anyway" is ticked.');
    }
    const refusal = parex(["-d", fs.mkdtempSync(path.join(scratch, "guard-")),
                           path.join(archives, "garbage.txt")]);
    assert.notEqual(refusal.status, 0, "parex refuses it too");
    await open("example.par");
    assert.equal(await page.textContent("#verdict"), "");
  });

  test("names that are markup show as their characters and run nothing", async () => {
    await open("markup.par");
    const names = (await rows()).map((r) => r.name);
    assert.deepEqual(names, ["<img/src=x>", "<b>X</b>", "&amp;&lt;"]);
    assert.equal(await page.locator("#entries img, #entries b, #preview img").count(), 0);
    for (let i = 0; i < 3; i++) await preview(i, "text");
    assert.equal(await page.locator("#preview-body script, #preview-body b").count(), 0);
    assert.match(await page.textContent("#preview-body pre"), /^<script>alert\(1\)<\/script>/);
    assert.equal(await page.textContent("#preview-name"), "&amp;&lt;");
    assert.deepEqual(pageErrors, []);
  });

  test("a name Windows would refuse is marked, not counted as a finding", async () => {
    await open("refused.par");
    const marked = await page.$$eval("#entries tr", (all) => all
      .filter((r) => r.querySelector(".badge.windows"))
      .map((r) => r.querySelector(".name-text").textContent));
    assert.deepEqual(marked, ["CON.TXT"]);
    assert.equal((await rows()).find((r) => r.name === "CON.TXT").problems, 0);
  });
});

describe("the filter", () => {
  const cases = [
    ["many.par", "F1?[02468].*"],
    ["many.par", "*.TXT  F25*"],
    ["cp932.par", "*.TXT"],
    ["cp932.par", "日*"],
    ["cp932.par", "[ｱ-ｳ]*"],
  ];
  for (const [name, filter] of cases) {
    test(`${filter} on ${name} shows what --include takes under -U`, async () => {
      await open(name);
      await page.fill("#filter", filter);
      const shown = (await rows()).filter((r) => !r.hidden).map((r) => r.nameBytes);
      const includes = filter.split(/\s+/).flatMap((p) => ["--include", p]);
      const expected = listing(path.join(archives, name), ["-l", "-U", ...includes])
        .map((o) => o.name_bytes);
      assert.ok(expected.length > 0);
      assert.deepEqual(shown, expected);
      await page.fill("#filter", "");
    });
  }

  test("the names' code page, chosen beside the filter, reads names as parex --encoding does", async () => {
    await open("korean.par");
    const listed = (encoding) => parex(["-U", `--encoding=${encoding}`, "-l", path.join(archives, "korean.par")])
      .stdout.toString().split("\n").filter((l) => l).map((l) => l.split(/ +start=/)[0].trimEnd());
    for (const encoding of ["cp949", "utf-8", "cp932"]) {
      await page.selectOption("#encoding", encoding);
      assert.deepEqual((await rows()).map((r) => r.name), listed(encoding), encoding);
    }
    await page.selectOption("#encoding", "cp949");
    await page.fill("#filter", "\ud55c*");
    assert.deepEqual((await rows()).filter((r) => !r.hidden).map((r) => r.name), ["\ud55c\uae00.TXT"]);
    await page.fill("#filter", "");
    // An added file's name is stored in the chosen code page, as
    // parex -c -U --encoding stores it.
    const added = path.join(scratch, "\uae00.TXT");
    fs.writeFileSync(added, "added\n");
    await page.setInputFiles("#add-file", added);
    await page.fill("#add-name", "\uae00.TXT");
    await page.click("#add-entry");
    const got = await download(() => page.click("#save-archive"));
    const saved = path.join(scratch, "korean-added.par");
    fs.writeFileSync(saved, got.bytes);
    const names = parex(["-U", "--encoding=cp949", "-l", saved]).stdout.toString().split("\n")
      .filter((l) => l).map((l) => l.split(/ +start=/)[0].trimEnd());
    assert.deepEqual(names, [...listed("cp949"), "\uae00.TXT"]);
    const bytes = parex(["-O", "-U", "--encoding=cp949", "--include=\uae00.TXT", saved]).stdout;
    assert.equal(bytes.toString(), "added\n");
    await page.selectOption("#encoding", "cp932");
  });

  test("letter case is ignored only when asked, as on Windows", async () => {
    await open("many.par");
    await page.fill("#filter", "f00?.txt");
    assert.equal((await rows()).filter((r) => !r.hidden).length, 0);
    await page.check("#ignore-case");
    assert.deepEqual((await rows()).filter((r) => !r.hidden).map((r) => r.name),
                     ["F000.TXT", "F002.TXT", "F004.TXT", "F006.TXT", "F008.TXT"]);
    await page.uncheck("#ignore-case");
    await page.fill("#filter", "");
  });
});

describe("taking entries out", () => {
  for (const name of ["example.par", "cp932.par", "past_end.par", "many.par"]) {
    test(`each entry of ${name} downloads as the bytes parex unpacks`, async () => {
      await open(name);
      const folder = unpack(path.join(archives, name));
      const shown = await rows();
      const some = shown.length > 8 ? [shown[0], shown[100], shown[254]] : shown;
      for (const row of some) {
        const got = await download(() => page.click(`${rowSelector(row.index)} [data-action=download]`));
        assert.ok(got.bytes.equals(bytesOf(folder, row.nameBytes)), `bytes of ${row.name}`);
      }
    });
  }

  test("the small last entry of the sparse 4 GiB archive downloads as parex -O writes it", async () => {
    await open("big.par");
    const got = await download(() => page.click(`${rowSelector(2)} [data-action=download]`));
    const expected = parex(["-O", "--include", "TAIL.TXT", path.join(archives, "big.par")]).stdout;
    assert.equal(got.bytes.length, 122880);
    assert.ok(got.bytes.equals(expected));
  });

  for (const name of ["example.par", "cp932.par", "refused.par", "past_end.par"]) {
    test(`the zip of all of ${name} holds what parex -U unpacks, stored, with UTF-8 names`, async () => {
      await open(name);
      const got = await download(() => page.click("#download-all"));
      const members = zipMembers(got.path);
      const archive = path.join(archives, name);
      const folder = unpack(archive, true, refusedUnderUnicode(archive));
      const expected = fs.readdirSync(folder).sort();
      assert.ok(expected.length > 0);
      assert.deepEqual(members.map((m) => m.name).sort(), expected);
      for (const m of members) {
        assert.ok(m.data.equals(fs.readFileSync(path.join(folder, m.name))), m.name);
        assert.equal(m.method, 0, "stored");
        assert.equal(m.flags & 0x800, 0x800, "the UTF-8 flag");
      }
    });
  }

  test("a repeated name is zipped once, as its last entry; refused names are listed", async () => {
    await open("refused.par");
    const got = await download(() => page.click("#download-all"));
    const same = zipMembers(got.path).filter((m) => m.name === "SAME.TXT");
    assert.equal(same.length, 1);
    assert.equal(same[0].data.toString(), "the last SAME\n");
    const leftOut = await page.$$eval("#left-out li", (all) => all.map((li) => li.textContent));
    assert.deepEqual(leftOut, ["..: unpacking would refuse its name",
                               "A\\B.TXT: unpacking would refuse its name",
                               "SAME.TXT: a later entry of the same name replaces it"]);
  });

  test("a zip of the ticked entries of the 4 GiB archive holds just those", async () => {
    await open("big.par");
    await page.check(`${rowSelector(2)} [data-action=tick]`);
    const got = await download(() => page.click("#download-selected"));
    const members = zipMembers(got.path);
    assert.deepEqual(members.map((m) => m.name), ["TAIL.TXT"]);
    const expected = parex(["-O", "--include", "TAIL.TXT", path.join(archives, "big.par")]).stdout;
    assert.ok(members[0].data.equals(expected));
  });
});

describe("repacking", () => {
  for (const name of ["example.par", "past_end.par", "garbage.txt", "refused.par"]) {
    test(`saving ${name} unchanged gives its own bytes`, async () => {
      await open(name);
      const got = await download(() => page.click("#save-archive"));
      assert.ok(got.bytes.equals(fs.readFileSync(path.join(archives, name))));
    });
  }

  test("an entry replaced on its row saves as parex -c --like of the same files", async () => {
    await open("example.par");
    const replacement = path.join(scratch, "NEWBETA.BIN");
    fs.writeFileSync(replacement, Buffer.from("a replacement of 37 bytes, not 16s\n\n"));
    await page.setInputFiles(`${rowSelector(1)} [data-action=replace]`, replacement);
    const got = await download(() => page.click("#save-archive"));
    const folder = unpack(path.join(archives, "example.par"));
    fs.copyFileSync(replacement, path.join(folder, "BETA.BIN"));
    const made = path.join(scratch, "like-example.par");
    const run = parex(["-c", made, "--like", path.join(archives, "example.par"), "-d", folder]);
    assert.equal(run.status, 0, run.stderr);
    assert.ok(got.bytes.equals(fs.readFileSync(made)));
  });

  test("a file dropped on a row replaces that entry", async () => {
    await open("example.par");
    const text = "dropped onto ALPHA\n";
    const transfer = await page.evaluateHandle((t) => {
      const data = new DataTransfer();
      data.items.add(new File([t], "DROPPED.TXT"));
      return data;
    }, text);
    await page.dispatchEvent(`${rowSelector(0)} td.num`, "drop", { dataTransfer: transfer });
    const got = await download(() => page.click("#save-archive"));
    const folder = unpack(path.join(archives, "example.par"));
    fs.writeFileSync(path.join(folder, "ALPHA.TXT"), text);
    const made = path.join(scratch, "like-dropped.par");
    assert.equal(parex(["-c", made, "--like", path.join(archives, "example.par"), "-d", folder]).status, 0);
    assert.ok(got.bytes.equals(fs.readFileSync(made)));
  });

  test("an archive with bytes past its end repacks as parex -c --like of what it unpacks", async () => {
    await open("past_end.par");
    const replacement = path.join(scratch, "B.BIN");
    fs.writeFileSync(replacement, "now B has bytes\n");
    await page.setInputFiles(`${rowSelector(1)} [data-action=replace]`, replacement);
    const got = await download(() => page.click("#save-archive"));
    const folder = unpack(path.join(archives, "past_end.par"));
    fs.copyFileSync(replacement, path.join(folder, "B.BIN"));
    const made = path.join(scratch, "like-past-end.par");
    assert.equal(parex(["-c", made, "--like", path.join(archives, "past_end.par"), "-d", folder]).status, 0);
    assert.ok(got.bytes.equals(fs.readFileSync(made)));
  });

  test("an added file saves as parex -c of the entries and that file", async () => {
    await open("example.par");
    const added = path.join(scratch, "picked-file.txt");
    fs.writeFileSync(added, "an added file\n");
    await page.setInputFiles("#add-file", added);
    await page.fill("#add-name", "ADDED.TXT");
    await page.click("#add-entry");
    const got = await download(() => page.click("#save-archive"));
    const folder = unpack(path.join(archives, "example.par"));
    fs.copyFileSync(added, path.join(folder, "ADDED.TXT"));
    const made = path.join(scratch, "added.par");
    const run = parex(["-c", made, "ALPHA.TXT", "BETA.BIN", "ADDED.TXT"], { cwd: folder });
    assert.equal(run.status, 0, run.stderr);
    assert.ok(got.bytes.equals(fs.readFileSync(made)));
  });

  test("a change to an archive with names -c refuses keeps them, as parex --force -u", async () => {
    await open("refused.par");
    const folder = fs.mkdtempSync(path.join(scratch, "replacement-"));
    const replacement = path.join(folder, "OK.TXT");
    fs.writeFileSync(replacement, "changed\n");
    await page.setInputFiles(`${rowSelector(4)} [data-action=replace]`, replacement);
    const got = await download(() => page.click("#save-archive"));
    const edited = path.join(scratch, "edited-refused.par");
    fs.copyFileSync(path.join(archives, "refused.par"), edited);
    const run = parex(["--force", "-u", edited, replacement]);
    assert.equal(run.status, 0, run.stderr);
    assert.ok(got.bytes.equals(fs.readFileSync(edited)));
  });

  test("delete and rename on their rows, then save, give what parex --delete and --rename write",
       async () => {
    await open("refused.par");
    await page.click(`${rowSelector(1)} [data-action=delete]`);
    await page.waitForSelector(`${rowSelector(1)}[data-deleted=true]`);
    await page.click(`${rowSelector(5)} [data-action=rename]`);
    await page.fill(`${rowSelector(5)} [data-action=rename-name]`, "LAST.TXT");
    await page.click(`${rowSelector(5)} [data-action=rename-ok]`);
    await page.waitForSelector(`${rowSelector(5)} .badge.changed`);
    const got = await download(() => page.click("#save-archive"));
    const edited = path.join(scratch, "edited.par");
    fs.copyFileSync(path.join(archives, "refused.par"), edited);
    let run = parex(["--force", "--delete", edited, "A\\B.TXT"]);
    assert.equal(run.status, 0, run.stderr);
    // The last SAME.TXT, as unpacking leaves it.
    run = parex(["--force", "--rename", edited, "SAME.TXT", "LAST.TXT"]);
    assert.equal(run.status, 0, run.stderr);
    assert.ok(got.bytes.equals(fs.readFileSync(edited)));
  });

  test("a new name that another entry holds is refused as parex --rename refuses it", async () => {
    await open("example.par");
    await page.click(`${rowSelector(0)} [data-action=rename]`);
    await page.fill(`${rowSelector(0)} [data-action=rename-name]`, "BETA.BIN");
    await page.click(`${rowSelector(0)} [data-action=rename-ok]`);
    await page.waitForSelector(`${rowSelector(0)} .badge.changed`);
    let downloaded = false;
    page.once("download", () => { downloaded = true; });
    await page.click("#save-archive");
    const edited = path.join(scratch, "never-renamed.par");
    fs.copyFileSync(path.join(archives, "example.par"), edited);
    const run = parex(["--rename", edited, "ALPHA.TXT", "BETA.BIN"]);
    assert.equal(run.status, 1);
    const why = run.stderr.trim().replace(/^parex: "[^"]*": /, "");
    assert.equal(await page.textContent("#status"), `Cannot save: "BETA.BIN": ${why}.`);
    assert.equal(downloaded, false);
  });
});

describe("checksums", () => {
  test("the SHA-256 column shows what parex --hash=sha256 lists", async () => {
    await open("past_end.par");
    await page.check("#show-hashes");
    await page.waitForSelector("#entry-table[data-hashed=true]");
    const shown = await page.$$eval("#entries tr[data-index]", (all) => all.map((r) => r.dataset.sha256));
    const listed = parex(["-l", "--force", "--hash=sha256", path.join(archives, "past_end.par")])
      .stdout.toString().split("\n").filter((line) => line).map((line) => line.slice(0, 64));
    assert.deepEqual(shown, listed);
  });

  test("an entry over 64 MiB waits for its button and says so; a small one beside it is hashed", async () => {
    await open("big.par");
    await page.check("#show-hashes");
    await page.waitForSelector("#entry-table[data-hashed=true]");
    const big = await page.textContent(`${rowSelector(0)} td.checksum`);
    assert.ok(big.includes("larger than 64 MiB"), big);
    const last = await page.getAttribute(rowSelector(2), "data-sha256");
    const listed = parex(["-l", "--hash=sha256", "--include=*", path.join(archives, "big.par")])
      .stdout.toString().split("\n").filter((line) => line);
    assert.equal(last, listed[2].slice(0, 64));
  });
});

describe("the preview", () => {
  test("text in code page 932 is decoded, and the hex view shows the bytes", async () => {
    await open("cp932.par");
    await preview(1, "text");
    assert.equal(await page.textContent("#preview-body pre"), "日本語のテキスト");
    assert.match(await page.textContent("#preview-note"), /code page 932/);
    assert.equal(await page.textContent("#preview-bytes"),
                 "stored name bytes: 93 fa 96 7b 8c ea 2e 54 58 54");
    await page.click('button[data-mode="hex"]');
    await drawn(1, "hex");
    assert.match(await page.textContent("#preview-body pre"), /^00000000  93 fa 96 7b 8c ea 82 cc/);
  });

  test("an image and a sound show from their bytes; SVG and HTML only as text", async () => {
    await open("media.par");
    // The media button shows once the row's head has been read as an image.
    await preview(0, "media");
    await page.waitForFunction(() => {
      const img = document.querySelector("#preview-body img");
      return img && img.complete && img.naturalWidth === 4;
    });
    await page.click(`${rowSelector(1)} td.num`);
    await drawn(1, "media");
    assert.equal(await page.locator("#preview-body audio[controls]").count(), 1);
    // Neither is offered as media: the preview falls back to text.
    for (const [index, start] of [[2, "<svg"], [3, "<html>"]]) {
      await page.click(`${rowSelector(index)} td.num`);
      await drawn(index, "text");
      assert.equal(await page.isHidden("#preview-media-button"), true);
      assert.ok((await page.textContent("#preview-body pre")).startsWith(start));
      assert.equal(await page.locator("#preview-body svg, #preview-body img, #preview-body iframe").count(), 0);
    }
    await page.click('button[data-mode="text"]');
    await drawn(3, "text");
    assert.deepEqual(pageErrors, []);
  });
});

describe("the keyboard", () => {
  test("the table is reached by Tab and worked by arrows, Home, End, Space and Enter", async () => {
    await open("many.par");
    // The column heads' controls come first, then the table's one stop.
    await page.focus('th[data-sort="size"] button');
    await page.keyboard.press("Tab");
    const focused = () => page.evaluate(() => document.activeElement.dataset.index);
    assert.equal(await focused(), "0");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(), "2");
    assert.equal(await page.getAttribute(rowSelector(2), "aria-selected"), "true");
    assert.equal(await page.textContent("#preview-name"), "F002.TXT");
    await page.keyboard.press("End");
    assert.equal(await focused(), "254");
    await page.keyboard.press("Home");
    await page.keyboard.press("PageDown");
    assert.equal(await focused(), "10");
    await page.keyboard.press("ArrowUp");
    assert.equal(await focused(), "9");
    await page.keyboard.press(" ");
    assert.equal(await page.isChecked(`${rowSelector(9)} [data-action=tick]`), true);
    const got = await download(() => page.keyboard.press("Enter"));
    assert.ok(got.bytes.equals(bytesOf(unpack(path.join(archives, "many.par")), "463030392e42494e")));
    // Tab leaves the table: only the current row is a stop.
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.closest("#entries")), null);
  });
});

// The page draws its table from one state: what the user did to one entry
// or to the table stays as it was when another change is made.
const ticked = (on = page) => on.$$eval("#entries tr[data-index]", (all) => all
  .filter((r) => r.querySelector("[data-action=tick]").checked).map((r) => Number(r.dataset.index)));
const currentRow = () => page.$eval('#entries tr[aria-selected="true"]', (r) => Number(r.dataset.index));
const shownOrder = async () => (await rows()).filter((r) => !r.hidden).map((r) => r.index);

// A file of `text` in the scratch folder, to replace an entry or be added.
function scratchFile(name, text) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, text);
  return file;
}

async function addFile(file, name) {
  await page.setInputFiles("#add-file", file);
  await page.fill("#add-name", name);
  await page.click("#add-entry");
}

async function renameRow(index, name) {
  await page.click(`${rowSelector(index)} [data-action=rename]`);
  await page.fill(`${rowSelector(index)} [data-action=rename-name]`, name);
  await page.click(`${rowSelector(index)} [data-action=rename-ok]`);
}

describe("the page's state", () => {
  test("ticks and the current row survive every change", async () => {
    await open("many.par");
    for (const i of [0, 1, 2, 7]) await page.check(`${rowSelector(i)} [data-action=tick]`);
    await page.click(`${rowSelector(3)} td.num`);
    const replacement = scratchFile("SEVEN.BIN", "in place of entry 7\n");
    const changes = [
      ["Replace", () => page.setInputFiles(`${rowSelector(7)} [data-action=replace]`, replacement),
       `${rowSelector(7)} .badge.changed`],
      ["Add", () => addFile(replacement, "ADDED.BIN"), "#entries tr.added"],
      ["Delete", () => page.click(`${rowSelector(3)} [data-action=delete]`), `${rowSelector(3)}[data-deleted]`],
      ["Rename", () => renameRow(3, "NEW3.TXT"), `${rowSelector(3)} .badge.renamed`],
      ["Undo", () => page.click("#undo"), `${rowSelector(3)}:not(:has(.badge.renamed))`],
      ["a sort by size", () => page.click('th[data-sort="size"]'), 'th[data-sort="size"][aria-sort]'],
    ];
    for (const [what, make, shows] of changes) {
      await make();
      await page.waitForSelector(shows, { state: "attached" });
      assert.deepEqual((await ticked()).sort((a, b) => a - b), [0, 1, 2, 7], `ticks after ${what}`);
      assert.equal(await currentRow(), 3, `the current row after ${what}`);
    }
    await drawn(3, "hex");
    const names = (await rows()).filter((r) => [0, 1, 2, 7].includes(r.index)).map((r) => r.name);
    const got = await download(() => page.click("#download-selected"));
    assert.deepEqual(zipMembers(got.path).map((m) => m.name).sort(), names.sort());
  });

  test("another archive opens with no filter", async () => {
    await open("example.par");
    await page.fill("#filter", "*.TXT");
    assert.equal((await rows()).filter((r) => !r.hidden).length, 1);
    await open("many.par");
    assert.equal(await page.inputValue("#filter"), "");
    assert.equal((await rows()).filter((r) => !r.hidden).length, 255);
    assert.equal(await page.textContent("#filter-count"), "");
  });

  test("the head's tick ticks every row shown, then none", async () => {
    await open("many.par");
    await page.fill("#filter", "*.TXT");
    await page.check("#select-all");
    const txt = listing(path.join(archives, "many.par"), ["-l", "--include", "*.TXT"])
      .map((o) => o.name);
    assert.deepEqual((await rows()).filter((r) => r.name.endsWith(".TXT")).map((r) => r.index),
                     await ticked());
    assert.equal((await ticked()).length, txt.length);
    await page.fill("#filter", "");
    assert.equal(await page.$eval("#select-all", (box) => box.indeterminate), true);
    await page.click("#select-all");
    assert.equal((await ticked()).length, 255);
    await page.click("#select-all");
    assert.deepEqual(await ticked(), []);
  });

  test("the empty page shows what to do and nothing else; an empty archive says so", async () => {
    assert.equal(await page.isVisible("#open-button"), true);
    for (const selector of ["#workspace", "#tools", "#entry-table", "#preview", "#verdict"]) {
      assert.equal(await page.isVisible(selector), false, selector);
    }
    await open("empty.par");
    assert.equal(await page.textContent("#no-entries"), "This archive holds no entries.");
    assert.equal(await page.isVisible("#entry-table"), false);
    await open("example.par");
    assert.equal(await page.isVisible("#no-entries"), false);
    assert.equal(await page.isVisible("#entry-table"), true);
  });
});

describe("changes, and undoing them", () => {
  test("a replaced row shows its new size", async () => {
    await open("example.par");
    const replacement = scratchFile("NEWBETA.BIN", "37 bytes in place of BETA's 2048....\n");
    await page.setInputFiles(`${rowSelector(1)} [data-action=replace]`, replacement);
    await page.waitForSelector(`${rowSelector(1)} td.size.changed`);
    const cell = `${rowSelector(1)} td.size`;
    assert.equal((await page.textContent(cell)).replace(/\s+/g, " "), "37 B");
    assert.equal(await page.getAttribute(cell, "title"), "37 bytes, from NEWBETA.BIN");
    assert.equal(await page.getAttribute(rowSelector(1), "data-size"), "2048", "the directory's size");
  });

  test("each change can be undone, the last first, until the archive is saved", async () => {
    await open("example.par");
    const archive = path.join(archives, "example.par");
    const replacement = scratchFile("NEWBETA.BIN", "a replacement of 37 bytes, not 16s\n\n");
    const added = scratchFile("ADDED.TXT", "an added file\n");
    const changes = [
      [() => page.setInputFiles(`${rowSelector(1)} [data-action=replace]`, replacement),
       "Undo the replacement of BETA.BIN", `${rowSelector(1)}:not(:has(.badge.replaced))`],
      [() => page.click(`${rowSelector(0)} [data-action=delete]`),
       "Undo the deletion of ALPHA.TXT", `${rowSelector(0)}:not([data-deleted])`],
      [() => renameRow(1, "GAMMA.BIN"), "Undo the new name of BETA.BIN",
       `${rowSelector(1)}:not(:has(.badge.renamed))`],
      [() => addFile(added, "ADDED.TXT"), "Undo adding ADDED.TXT", "#entries:not(:has(tr.added))"],
    ];
    assert.equal(await page.isHidden("#undo"), true);
    for (const [make, label] of changes) {
      await make();
      await waitForText(page, "#undo", label);
    }
    for (let k = changes.length - 1; k >= 0; k--) {
      assert.equal(await page.textContent("#undo"), changes[k][1]);
      // The last change by the keyboard (Ctrl+Z), the others by the button.
      if (k === changes.length - 1) await page.keyboard.press("Control+z");
      else await page.click("#undo");
      await page.waitForSelector(changes[k][2], { state: "attached" });
    }
    assert.equal(await page.isHidden("#undo"), true);
    const own = await download(() => page.click("#save-archive"));
    assert.ok(own.bytes.equals(fs.readFileSync(archive)), "every change undone: the archive as it was");

    // Saved, a change stays made and is no longer offered to undo.
    await page.setInputFiles(`${rowSelector(1)} [data-action=replace]`, replacement);
    await waitForText(page, "#undo", changes[0][1]);
    const got = await download(() => page.click("#save-archive"));
    assert.equal(await page.isHidden("#undo"), true);
    const folder = unpack(archive);
    fs.copyFileSync(replacement, path.join(folder, "BETA.BIN"));
    const made = path.join(scratch, "like-undone.par");
    assert.equal(parex(["-c", made, "--like", archive, "-d", folder]).status, 0);
    assert.ok(got.bytes.equals(fs.readFileSync(made)));
  });
});

describe("figures a person reads", () => {
  // archive, row, its start cell, its size cell (figure and unit), the size's title
  const cases = [
    ["big.par", 0, "0x1000", "2.0 GiB", "2,147,418,112 bytes; the directory gives 0x7fff0000"],
    ["big.par", 2, "0xfffe1000", "120.0 KiB", "122,880 bytes; the directory gives 0x1e000"],
    ["example.par", 1, "0x1800", "2.0 KiB", "2,048 bytes; the directory gives 0x800"],
    ["cp932.par", 4, "0x1050", "6 B", "6 bytes; the directory gives 0x6"],
    ["past_end.par", 1, "0x2000", "0 B", "0 bytes; the directory gives 0xfffff100"],
  ];
  test("start is marked as hexadecimal; the size is one readable column", async () => {
    for (const [name, index, start, size, title] of cases) {
      await open(name);
      const row = rowSelector(index);
      assert.equal(await page.textContent(`${row} td.start`), start, `${name} ${index}`);
      assert.equal((await page.textContent(`${row} td.size`)).replace(/\s+/g, " ").trim(), size);
      assert.equal(await page.getAttribute(`${row} td.size`, "title"), title);
    }
  });

  test("the sizes' units line up down the column", async () => {
    await open("big.par");
    // To a hundredth of a pixel: Firefox lays text out in finer steps.
    const edge = (x) => Math.round(x * 100) / 100;
    const edges = await page.$$eval("#entries td.size", (cells) => cells.map((cell) => ({
      unit: cell.querySelector(".unit").getBoundingClientRect().left,
      figure: cell.querySelector(".figure").getBoundingClientRect().right,
    })));
    for (const e of edges) Object.assign(e, { unit: edge(e.unit), figure: edge(e.figure) });
    assert.equal(edges.length, 3);
    for (const edge of edges) assert.deepEqual(edge, edges[0]);
  });

  test("a column's head sorts by it, then the other way, then back to directory order", async () => {
    await open("refused.par");
    const head = (key) => `th[data-sort="${key}"]`;
    await page.click(head("name"));
    assert.deepEqual(await shownOrder(), [0, 1, 2, 4, 3, 5]);
    assert.equal(await page.getAttribute(head("name"), "aria-sort"), "ascending");
    await page.click(head("name"));
    assert.deepEqual(await shownOrder(), [3, 5, 4, 2, 1, 0]);
    assert.equal(await page.getAttribute(head("name"), "aria-sort"), "descending");
    await page.click(head("name"));
    assert.deepEqual(await shownOrder(), [0, 1, 2, 3, 4, 5]);

    await open("many.par");
    await page.click(head("size"));
    const sizes = (await rows()).map((r) => r.index % 5);
    assert.deepEqual(sizes, sizes.slice().sort((a, b) => a - b), "by size, 16 to 80 bytes");
    const firsts = (await shownOrder()).slice(0, 3);
    assert.deepEqual(firsts, [0, 5, 10], "alike in size: in directory order");
    await page.click(head("start"));
    await page.click(head("start"));
    assert.deepEqual(await shownOrder(), Array.from({ length: 255 }, (_, i) => 254 - i));
    // The keyboard follows the order shown.
    await page.click(`${rowSelector(254)} td.num`);
    await page.keyboard.press("ArrowDown");
    assert.equal(await currentRow(), 253);
    await page.click(head("index"));
    assert.deepEqual(await shownOrder(), Array.from({ length: 255 }, (_, i) => i));
    assert.equal(await page.getAttribute(head("index"), "aria-sort"), "ascending");
  });
});

describe("previews that look first", () => {
  // archive, row, the view its bytes call for, what the note says
  const cases = [
    ["media.par", 0, "media", ""],
    ["media.par", 1, "media", ""],
    ["media.par", 2, "text", "read as UTF-8"],
    ["cp932.par", 1, "text", "read as code page 932"],
    ["fill.par", 0, "text", "41 bytes of fill (0x00); read as UTF-8"],
    ["fill.par", 1, "text", "43 bytes of fill (0xFF); read as UTF-8"],
    ["fill.par", 2, "hex", "bytes that read as no text, shown in hexadecimal"],
    ["fill.par", 3, "text", "read as UTF-8"],
    ["fill.par", 4, "text", "32 bytes of fill (0xFF)"],
    ["past_end.par", 0, "hex", "3840 bytes of fill (0xFF); bytes that read as no text, shown in hexadecimal"],
    // Past the archive's end from its first byte: over 2 GiB of 0xFF, beyond the head read.
    ["garbage.txt", 0, "text", "2135949424 bytes of fill (0xFF); the first 65536 of 2135949424 bytes"],
  ];
  test("what the bytes are decides the first view; fill is told, not drawn", async () => {
    let opened = "";
    for (const [name, index, mode, note] of cases) {
      if (name !== opened) await open(name);
      opened = name;
      await page.click(`${rowSelector(index)} td.num`);
      await drawn(index, mode);
      assert.equal(await page.textContent("#preview-note"), note, `${name} ${index}`);
      if (mode === "text") {
        assert.doesNotMatch(await page.textContent("#preview-body pre"), /[\ufffd\u0000]/);
      }
    }
    // A view the user picks holds for that entry; the next opens in its own.
    await open("fill.par");
    await page.click(`${rowSelector(3)} td.num`);
    await page.click('button[data-mode="hex"]');
    await drawn(3, "hex");
    await page.click(`${rowSelector(0)} td.num`);
    await drawn(0, "text");
    assert.equal(await page.textContent("#preview-body pre"), "text, then NUL padding\n");
    assert.deepEqual(pageErrors, []);
  });
});

describe("the page as a whole", () => {
  test("opened from file://, under its policy, it works as served", async () => {
    const local = await newPage(pathToFileURL(path.join(webDir, "index.html")).href);
    await open("example.par", local);
    assert.equal((await rows(local)).length, 2);
    const policy = await local.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    assert.match(policy, /default-src 'none'; script-src 'self' 'wasm-unsafe-eval'/);
    await local.close();
    assert.deepEqual(pageErrors, []);
  });

  test("the worked example, screenshot for a person to look at", async () => {
    await open("example.par");
    await preview(0, "text");
    fs.mkdirSync(outputDir, { recursive: true });
    const shot = path.join(outputDir, "worked-example.png");
    await page.screenshot({ path: shot, fullPage: true });
    assert.ok(fs.statSync(shot).size > 0);
    console.log(`screenshot: ${shot}`);
  });
});

// --- What unpacking refuses ----------------------------------------------

// Counts the downloads that `on` starts from now on.
function countDownloads(on) {
  const seen = { downloads: 0 };
  on.on("download", () => { seen.downloads += 1; });
  return seen;
}

async function waitForText(on, selector, text) {
  await on.waitForFunction(([s, t]) => document.querySelector(s).textContent === t, [selector, text]);
}

// What unpacking with --force and -U writes of the archive (or of the
// entries `includes` names): the folder.
function forcedUnpack(archive, includes = []) {
  const folder = fs.mkdtempSync(path.join(scratch, "forced-"));
  const run = parex(["--force", "-U", "-d", folder, ...includes.flatMap((n) => ["--include", n]),
                     archive]);
  assert.equal(run.status, 0, run.stderr);
  return folder;
}

function sameAsFolder(members, folder) {
  assert.deepEqual(members.map((m) => m.name).sort(), fs.readdirSync(folder).sort());
  for (const m of members) assert.ok(m.data.equals(fs.readFileSync(path.join(folder, m.name))), m.name);
}

// The guard's verdict as the page words it: -t's multiple as a person
// reads it, and the bytes the entries add up to against the length in
// readable units. Each is checked against what -t finds.
function guardWords(name) {
  const archive = path.join(archives, name);
  const objects = listing(archive, ["-t"]);
  const guard = objects[0].problems.find((p) => p.startsWith("entries add up to"));
  assert.ok(guard, `-t finds the guard's refusal in ${name}`);
  const bytes = objects.reduce((n, o) => n + Math.max(o.size, 0), 0);
  const length = fs.statSync(archive).size;
  const { times, scale, size, against } = kGuardWords[name];
  const multiple = Number(guard.match(/^entries add up to ([0-9.]+) times/)[1]);
  assert.equal(Math.floor(multiple / scale), Number(times.match(/[0-9]+/)[0]), guard);
  assert.equal(size, `${(bytes / 2 ** (10 * kUnits.indexOf(size.split(" ")[1]))).toFixed(1)} ` +
                     size.split(" ")[1]);
  assert.equal(against, `${(length / 1024).toFixed(2)} KiB`);
  return { bytes, words: `its entries add up to ${times} its length (${size} against ${against})` };
}

describe("what unpacking refuses, the page refuses", () => {
  const forceHint = 'Tick "Unpack anyway" to take it out all the same.';
  const zipHint = 'Tick "Unpack anyway" to write it all the same.';

  test("row 7: zips and downloads of the overrun archive wait for Unpack anyway", async () => {
    const seen = countDownloads(page);
    await open("overrun.par");
    const { bytes, words } = guardWords("overrun.par");
    assert.equal(bytes, 254 * 4 * 1024 * 1024);
    assert.equal(await page.textContent("#verdict"), `Not an archive of this kind: ${words}. ` +
                 'Nothing is taken out of it unless "Unpack anyway" is ticked.');
    await page.click("#download-all");
    await waitForText(page, "#status", `No zip written: ${words}. ${zipHint}`);
    await page.click(`${rowSelector(0)} [data-action=download]`);
    await waitForText(page, "#status", `"F000.BIN" is not taken out: ${words}. ${forceHint}`);
    await page.check(`${rowSelector(0)} [data-action=tick]`);
    await page.click("#download-selected");
    await waitForText(page, "#status", `No zip written: ${words}. ${zipHint}`);
    assert.equal(seen.downloads, 0);
    assert.equal(await page.textContent("#force-row label"),
                 " Unpack anyway: this writes 1,065,353,216 bytes (1016.0 MiB)");

    await page.check("#force");
    const one = await download(() => page.click(`${rowSelector(0)} [data-action=download]`));
    const folder = forcedUnpack(path.join(archives, "overrun.par"), ["F000.BIN", "F001.BIN"]);
    assert.ok(one.bytes.equals(fs.readFileSync(path.join(folder, "F000.BIN"))));
  });

  test("row 7: with Unpack anyway, a zip over 4 times the archive is asked about first", async () => {
    const seen = countDownloads(page);
    await open("overrun.par");
    await page.check("#force");
    const question = /^This zip will be ([0-9,]+) bytes \([0-9.]+ [KMG]iB\), ([0-9.]+) times the archive's length\. Write it\?$/;
    await page.click("#download-all");
    await page.waitForSelector("body[data-zip=asking]");
    const all = (await page.textContent("#zip-ask-text")).match(question);
    assert.ok(all, await page.textContent("#zip-ask-text"));
    assert.ok(Number(all[1].replace(/,/g, "")) > 254 * 4 * 1024 * 1024);
    await page.click("#zip-no");
    await page.waitForSelector("body[data-zip=declined]");
    assert.equal(await page.textContent("#status"), "No zip written.");
    assert.equal(seen.downloads, 0);

    // Two entries, 8 MiB: under 1 GiB, still 2,000 times the archive.
    await page.check(`${rowSelector(0)} [data-action=tick]`);
    await page.check(`${rowSelector(1)} [data-action=tick]`);
    await page.click("#download-selected");
    await page.waitForSelector("body[data-zip=asking]");
    const two = (await page.textContent("#zip-ask-text")).match(question);
    assert.ok(two);
    const got = await download(() => page.click("#zip-go"));
    assert.equal(got.bytes.length, Number(two[1].replace(/,/g, "")), "the size it asked about");
    sameAsFolder(zipMembers(got.path),
                 forcedUnpack(path.join(archives, "overrun.par"), ["F000.BIN", "F001.BIN"]));
    await page.waitForSelector("body[data-zip=written]");
  });

  test("row 7: a text file given by mistake is refused alike", async () => {
    const seen = countDownloads(page);
    await open("garbage.txt");
    const { bytes, words } = guardWords("garbage.txt");
    await page.click("#download-all");
    await waitForText(page, "#status", `No zip written: ${words}. ${zipHint}`);
    const first = (await rows())[0].name;
    await page.click(`${rowSelector(0)} [data-action=download]`);
    await waitForText(page, "#status", `"${first}" is not taken out: ${words}. ${forceHint}`);
    assert.equal(seen.downloads, 0);
    assert.ok((await page.textContent("#force-text"))
      .startsWith(`Unpack anyway: this writes ${bytes.toLocaleString("en-US")} bytes (`));
    assert.equal(await page.isVisible("#force"), true);
  });

  test("without a save picker, a zip over 1 GiB is never put together in memory", async () => {
    // Firefox has no save picker of its own; Chromium's is taken away.
    const own = await newPage(baseUrl, browser.kind === "firefox" ? undefined
      : () => { delete window.showSaveFilePicker; });
    assert.equal(await own.evaluate(() => typeof window.showSaveFilePicker), "undefined");
    const seen = countDownloads(own);
    await open("big.par", own);
    await own.click("#download-all");
    await own.waitForSelector("body[data-zip=refused]");
    assert.match(await own.textContent("#status"),
                 /^No zip written: it would be [0-9,]+ bytes \([0-9.]+ GiB\), and this browser cannot write a file as it goes, so the page builds no zip over 1\.00 GiB in its memory\./);
    assert.equal(await own.isHidden("#zip-ask"), true, "nothing to agree to");
    assert.equal(seen.downloads, 0);
    await own.close();
  });

  test("a zip over 1 GiB is asked about, goes into the picked file and can be cancelled", async () => {
    // The save picker cannot be shown headless: a stand-in file whose every
    // write waits until the test lets it go, so the zip is surely under way.
    const own = await newPage(baseUrl, () => {
      const file = { suggestedName: "", written: 0, writes: 0, closed: false, aborted: false };
      let release = null;
      let flowing = false;
      window.standInFile = file;
      window.releaseWrites = () => { flowing = true; if (release) release(); };
      window.showSaveFilePicker = async (options) => {
        file.suggestedName = options.suggestedName;
        return { createWritable: async () => new WritableStream({
          write(chunk) {
            file.writes += 1;
            file.written += chunk.length;
            return flowing ? undefined : new Promise((resolve) => { release = resolve; });
          },
          close() { file.closed = true; },
          abort() { file.aborted = true; },
        }) };
      };
    });
    const seen = countDownloads(own);
    await open("big.par", own);
    await own.click("#download-all");
    await own.waitForSelector("body[data-zip=asking]");
    assert.match(await own.textContent("#zip-ask-text"), /^This zip will be [0-9,]+ bytes \(4\.00 GiB\)/);
    await own.click("#zip-go");
    await own.waitForFunction(() => document.body.dataset.zip === "writing" && window.standInFile.writes > 0);
    assert.equal(await own.isVisible("#zip-cancel"), true);
    await own.click("#zip-cancel");
    await own.evaluate(() => window.releaseWrites());
    await own.waitForSelector("body[data-zip=cancelled]");
    const stand = await own.evaluate(() => window.standInFile);
    assert.equal(stand.suggestedName, "big.zip");
    assert.equal(stand.aborted, true, "the picked file's stream is aborted: nothing is kept");
    assert.equal(stand.closed, false);
    assert.equal(await own.textContent("#status"), "Zip cancelled; nothing was saved.");
    assert.equal(await own.isHidden("#zip-progress"), true);
    assert.equal(seen.downloads, 0);
    await own.close();
  });

  test("names a command line would read as options are marked, and taken out only with Unpack anyway", async () => {
    const seen = countDownloads(page);
    await open("option.par");
    const archive = path.join(archives, "option.par");
    const marked = await page.$$eval("#entries tr[data-reads-as-option]", (all) => all.map((r) => [
      r.querySelector(".name-text").textContent, r.querySelector("td.findings li").textContent]));
    const words = 'begins with "-", which a command line would read as an option';
    const found = listing(archive, ["-t"]).filter((o) => o.problems.some((p) => p.startsWith(words)))
      .map((o) => [o.name, o.problems[0]]);
    assert.deepEqual(marked.map((m) => m[0]), ["-c", "--force"]);
    assert.deepEqual(marked, found, "marked as -t finds them");
    await page.click(`${rowSelector(0)} [data-action=download]`);
    await waitForText(page, "#status", `"-c" is not taken out: it ${words}. ${forceHint}`);
    assert.equal(seen.downloads, 0);

    const plain = await download(() => page.click("#download-all"));
    sameAsFolder(zipMembers(plain.path), forcedUnpack(archive, ["README.TXT", "A-B.TXT"]));
    assert.deepEqual(await page.$$eval("#left-out li", (all) => all.map((li) => li.textContent)),
                     [`-c: ${words}; "Unpack anyway" puts it in`,
                      `--force: ${words}; "Unpack anyway" puts it in`]);

    assert.equal(await page.textContent("#force-text"), "Unpack anyway: this writes 80 bytes");
    await page.check("#force");
    const folder = forcedUnpack(archive);
    const dash = await download(() => page.click(`${rowSelector(0)} [data-action=download]`));
    assert.ok(dash.bytes.equals(fs.readFileSync(path.join(folder, "-c"))));
    const forced = await download(() => page.click("#download-all"));
    sameAsFolder(zipMembers(forced.path), folder);
    assert.equal(await page.locator("#left-out li").count(), 0);

    // Another archive starts without the force.
    await open("option.par");
    assert.equal(await page.isChecked("#force"), false);
  });
});

describe("what cannot be opened", () => {
  // Sets the files of a file input as the browser's own picker would, by
  // path: a folder too, which the driver's setInputFiles refuses.
  const pickPaths = (on, selector, paths) => pickPathsIn(browser, on, selector, paths);

  test("row 8: a folder or a vanished file leaves the open archive as it was, and says why", async () => {
    await open("example.par");
    const before = await rows();
    const folder = fs.mkdtempSync(path.join(scratch, "a folder "));
    const failed = (n) => page.waitForSelector(`body[data-open-failed="${n}"]`);
    const why = "it is a folder, or it was moved or deleted after it was chosen";

    // Picked through the page's own input, as a folder is given to it
    // (where the driver can hand the browser a folder).
    let failures = 0;
    if (browser.picksFolders) {
      await pickPaths(page, "#archive", [folder]);
      await failed(++failures);
      assert.equal(await page.textContent("#open-problem"),
                   `Cannot open "${path.basename(folder)}": ${why}. example.par stays open.`);
    }

    // A file chosen, then deleted before it is dropped on the page.
    const gone = path.join(scratch, "GONE.PAR");
    fs.copyFileSync(path.join(archives, "example.par"), gone);
    await page.evaluate(() => {
      const input = document.createElement("input");
      input.type = "file";
      input.id = "test-picker";
      input.hidden = true;
      document.body.append(input);
    });
    await pickPaths(page, "#test-picker", [gone]);
    // The browser takes a file's size when first asked: before it is gone.
    assert.equal(await page.evaluate(() => document.getElementById("test-picker").files[0].size), 8192);
    fs.rmSync(gone);
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.items.add(document.getElementById("test-picker").files[0]);
      return data;
    });
    await page.dispatchEvent("#summary", "drop", { dataTransfer: transfer });
    await failed(++failures);
    assert.equal(await page.textContent("#open-problem"),
                 `Cannot open "GONE.PAR": ${why}. example.par stays open.`);

    assert.deepEqual(await rows(), before);
    assert.ok((await page.textContent("#summary")).startsWith("example.par:"));
    const unpacked = unpack(path.join(archives, "example.par"));
    const got = await download(() => page.click(`${rowSelector(1)} [data-action=download]`));
    assert.ok(got.bytes.equals(fs.readFileSync(path.join(unpacked, "BETA.BIN"))));
    const saved = await download(() => page.click("#save-archive"));
    assert.ok(saved.bytes.equals(fs.readFileSync(path.join(archives, "example.par"))));
    assert.deepEqual(pageErrors, []);
  });
});

// --- The page's look, keys, names and languages ------------------------------

// Waits until the preview has drawn entry `index`, in whichever view.
function drawnAny(index, on) {
  return on.waitForSelector(`#preview[data-drawn^="${index} "]`, { state: "attached" });
}

// A page of its own at `width` pixels, in a browser set to `locale` and
// `colorScheme`; close() ends both.
async function pageAt(width, { locale = "en-US", colorScheme = "light", url = baseUrl } = {}) {
  const own = await browser.newContext({ viewport: { width, height: 800 }, locale });
  const p = await own.newPage();
  p.on("pageerror", (error) => pageErrors.push(String(error)));
  if (browserKind === "chromium") {
    await p.emulateMedia({ colorScheme });
    // Playwright takes over the page's file pickers once something listens
    // for them, which it sets up as it goes: listening from the start, a
    // picker opened by a key is surely caught.
    p.on("filechooser", () => {});
  }
  await p.goto(url);
  await p.waitForSelector("body[data-ready=true]");
  return { p, close: () => own.close() };
}

// What sticks out of the screen sideways: the document wider than the
// viewport, an element whose visible part (cut by the boxes that clip it)
// reaches past either edge, and a box that scrolls sideways (the box of a
// hex dump alone may: its lines are as long as they are). Empty when
// nothing does.
function sticksOut(on) {
  return on.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const found = [];
    const describe = (e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ""}` +
      `${e.className && typeof e.className === "string" ? `.${e.className.split(" ").join(".")}` : ""}`;
    if (document.documentElement.scrollWidth > width) {
      found.push(`the document is ${document.documentElement.scrollWidth} px wide`);
    }
    for (const e of document.querySelectorAll("body *")) {
      const box = e.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      let left = box.left;
      let right = box.right;
      for (let a = e.parentElement; a && right > left; a = a.parentElement) {
        if (getComputedStyle(a).overflowX === "visible") continue;
        const clip = a.getBoundingClientRect();
        left = Math.max(left, clip.left);
        right = Math.min(right, clip.right);
      }
      if (right <= left) continue;
      if (left < -0.5 || right > width + 0.5) {
        found.push(`${describe(e)} spans ${Math.round(left)} to ${Math.round(right)}`);
      }
      const style = getComputedStyle(e);
      if (["auto", "scroll"].includes(style.overflowX) && e.clientWidth > 1 &&
          e.scrollWidth > e.clientWidth + 1 && !e.querySelector(":scope > pre.hex")) {
        found.push(`${describe(e)} scrolls sideways (${e.scrollWidth} in ${e.clientWidth})`);
      }
    }
    return found;
  });
}

describe("the layout at every width", () => {
  // Each state a person meets, from the empty page to a refused file.
  const states = [
    ["the empty page", async () => {}],
    ["the worked example", async (p) => open("example.par", p)],
    ["names a command line or Windows refuses", async (p) => open("refused.par", p)],
    ["control characters in names", async (p) => open("control.par", p)],
    ["code page 932 names, the 4 GiB archive", async (p) => open("big.par", p)],
    ["a text file given by mistake", async (p) => open("garbage.txt", p)],
    ["its preview in hex", async (p) => {
      await open("garbage.txt", p);
      await p.click(`${rowSelector(0)} .name-text`);
      await p.click('button[data-mode="hex"]');
      await drawn(0, "hex", p);
    }],
    ["a row's menu open", async (p) => {
      await open("refused.par", p);
      const menu = `${rowSelector(5)} [data-action=menu]`;
      if (await p.isVisible(menu)) await p.click(menu);
    }],
    ["a rename under way", async (p) => {
      await open("refused.par", p);
      await p.focus(rowSelector(0));
      await p.keyboard.press("F2");
      await p.waitForSelector(`${rowSelector(0)} [data-action=rename-name]`);
    }],
  ];
  for (const width of [360, 390, 1280, 1920]) {
    for (const locale of ["en-US", "ja-JP"]) {
      test(`at ${width} px (${locale}) nothing is wider than the screen, in any state`, async () => {
        for (const [state, reach] of states) {
          const { p, close } = await pageAt(width, { locale });
          try {
            await reach(p);
            assert.deepEqual(await sticksOut(p), [], state);
          } finally {
            await close();
          }
        }
      });
    }
  }
});

// Keys held with others, the roles of the accessibility tree and the
// browser's file picker are asked of playwright's own page, in Chromium.
const playwrightOnly = browserKind === "chromium" ? {}
  : { skip: "keys held together, roles and file pickers are driven through playwright (Chromium)" };

// A case for each row of the issue's table that the look mends.
describe("what a new user met, mended", () => {
  test("row 1: at 390 px a row shows its name, size and one menu; the preview opens over the list, Back returns", async () => {
    const { p, close } = await pageAt(390);
    try {
      await open("example.par", p);
      const row = rowSelector(1);
      for (const part of [".name-text", "td.size", "[data-action=menu]"]) {
        assert.equal(await p.isVisible(`${row} ${part}`), true, part);
      }
      for (const part of ["td.index", "td.start", "[data-action=download]"]) {
        assert.equal(await p.isVisible(`${row} ${part}`), false, part);
      }
      await p.click(`${row} [data-action=menu]`);
      assert.equal(await p.getAttribute(`${row} [data-action=menu]`, "aria-expanded"), "true");
      assert.equal(await p.isVisible(`${row} [data-action=download]`), true);
      assert.deepEqual(await sticksOut(p), []);
      // One menu open at a time; a click elsewhere closes it.
      const expanded = (i) => p.getAttribute(`${rowSelector(i)} [data-action=menu]`, "aria-expanded");
      await p.click(`${rowSelector(0)} [data-action=menu]`);
      assert.deepEqual([await expanded(0), await expanded(1)], ["true", "false"]);
      await p.click("#summary");
      assert.deepEqual([await expanded(0), await expanded(1)], ["false", "false"]);
      assert.equal(await p.isVisible(`${rowSelector(0)} [data-action=download]`), false);
      await p.click(`${row} [data-action=menu]`);
      // By keyboard: → to the menu's button, Enter opens it, → to Download,
      // Escape closes it and goes back to the row.
      await p.focus(row);
      await p.keyboard.press("ArrowRight");
      await p.keyboard.press("ArrowRight");
      assert.equal(await p.evaluate(() => document.activeElement.dataset.action), "menu");
      await p.keyboard.press("Enter");
      assert.equal(await expanded(1), "false", "Enter on the open menu's button closes it");
      await p.keyboard.press("Enter");
      await p.keyboard.press("ArrowRight");
      assert.equal(await p.evaluate(() => document.activeElement.dataset.action), "download");
      await p.keyboard.press("Escape");
      assert.equal(await expanded(1), "false");
      assert.equal(await p.evaluate(() => document.activeElement.dataset.index), "1");
      await p.click(`${row} [data-action=menu]`);

      await p.click(`${row} .name-text`);
      await p.waitForSelector("body[data-preview-open=true]");
      await drawnAny(1, p);
      // The whole viewport, but for a scroll bar where the browser draws one.
      const [cover, viewport] = await p.evaluate(() => {
        const box = document.getElementById("preview").getBoundingClientRect();
        const { clientWidth, clientHeight } = document.documentElement;
        return [[box.left, box.top, box.width, box.height], [0, 0, clientWidth, clientHeight]];
      });
      assert.deepEqual(cover, viewport, "the preview covers the list");
      assert.equal(await p.evaluate(() => document.activeElement.id), "preview-back");
      assert.equal(await p.evaluate(() => document.querySelector(".table-wrap").inert), true);
      assert.equal(await p.textContent("#preview-name"), "BETA.BIN");
      await p.keyboard.press("Enter");
      await p.waitForSelector("body:not([data-preview-open])", { state: "attached" });
      assert.equal(await p.evaluate(() => document.activeElement.dataset.index), "1");
      assert.equal(await p.isHidden("#preview"), true);
    } finally {
      await close();
    }
  });

  test("row 2: at 1280 px the name bytes wrap in the preview, findings and badges stay in their cells, control characters show as symbols on one line", async () => {
    const { p, close } = await pageAt(1280);
    try {
      await open("garbage.txt", p);
      await p.click(`${rowSelector(0)} .name-text`);
      await drawnAny(0, p);
      const inside = (inner, outer) => p.evaluate(([i, o]) => {
        const a = document.querySelector(i).getBoundingClientRect();
        const b = document.querySelector(o).getBoundingClientRect();
        return a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
      }, [inner, outer]);
      assert.equal(await inside("#preview-bytes", "#preview"), true, "the bytes line");
      // Every findings cell within the table's box, which does not scroll.
      const clipped = await p.$$eval("#entries td.findings", (cells) => {
        const box = document.querySelector(".table-wrap").getBoundingClientRect();
        return cells.filter((c) => c.getBoundingClientRect().right > box.right + 0.5).length;
      });
      assert.equal(clipped, 0, "findings cells past the table's edge");
      assert.deepEqual(await sticksOut(p), []);

      await open("control.par", p);
      const expected = listing(path.join(archives, "control.par"), ["-t"]);
      const drawnNames = await p.$$eval("#entries .name-text", (all) => all.map((n) => {
        const lineHeight = parseFloat(getComputedStyle(n).lineHeight);
        return { text: n.textContent, title: n.title, lines: Math.round(n.getBoundingClientRect().height / lineHeight) };
      }));
      assert.deepEqual(drawnNames.map((n) => n.text),
                       ["LINE\u240aTWO.TXT", "TAB\u2409X.TXT", "DEL\u2421.BIN", "AUX.TXT"]);
      assert.deepEqual(drawnNames.map((n) => n.text), expected.map((o) => shownAs(o.name)));
      for (const n of drawnNames) {
        assert.equal(n.lines, 1, `${n.text} on one line`);
        assert.equal(n.title, n.text, "the whole name as its title");
      }
      // The badge of the name Windows refuses stays within its name's cell.
      assert.equal(await inside(`${rowSelector(3)} .badge.windows`, `${rowSelector(3)} td.name`), true);
      await p.click(`${rowSelector(0)} .name-text`);
      await drawnAny(0, p);
      assert.equal(await p.textContent("#preview-name"), "LINE\u240aTWO.TXT");
    } finally {
      await close();
    }
  });

  // Presses `key` until `matches` holds of the focused element; at most
  // `most` presses, so a broken order fails instead of going round.
  async function pressUntil(p, key, matches, most = 60) {
    for (let k = 0; k < most; k++) {
      await p.keyboard.press(key);
      if (await p.evaluate(matches)) return;
    }
    assert.fail(`${key} never reached the element sought`);
  }

  // The focused element shows where it is: an outline of some width.
  async function focusShows(p) {
    return p.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    });
  }

  test("row 3: by keyboard alone: open, tick, range, all and none, replace, delete, rename, save", playwrightOnly, async () => {
    const { p, close } = await pageAt(1280);
    try {
      await pressUntil(p, "Tab", () => document.activeElement.id === "open-button");
      assert.equal(await focusShows(p), true, "the open button's focus");
      const [chooser] = await Promise.all([p.waitForEvent("filechooser"), p.keyboard.press("Enter")]);
      await chooser.setFiles(path.join(archives, "refused.par"));
      await p.waitForSelector("body[data-opened]", { state: "attached" });
      await pressUntil(p, "Tab", () => document.activeElement.matches("#entries tr[data-index]"));
      assert.equal(await focusShows(p), true, "the row's focus");
      const ticks = () => p.$$eval("#entries tr[data-index]", (all) => all
        .filter((r) => r.querySelector("[data-action=tick]").checked).map((r) => Number(r.dataset.index)));

      await p.keyboard.press(" ");
      await p.keyboard.press("Shift+ArrowDown");
      await p.keyboard.press("Shift+ArrowDown");
      assert.deepEqual(await ticks(), [0, 1, 2], "Space, then Shift with the arrows");
      await p.keyboard.press("ArrowDown");
      await p.keyboard.press("Control+a");
      assert.deepEqual(await ticks(), [0, 1, 2, 3, 4, 5], "Ctrl+A");

      // Replace: the row's buttons are reached with the arrows.
      await p.keyboard.press("ArrowDown");
      assert.equal(await p.evaluate(() => document.activeElement.dataset.index), "4");
      await pressUntil(p, "ArrowRight", () => document.activeElement.dataset.action === "choose-replacement", 8);
      assert.equal(await focusShows(p), true, "a row's button's focus");
      const replacement = path.join(fs.mkdtempSync(path.join(scratch, "keys-")), "OK.TXT");
      fs.writeFileSync(replacement, "replaced by keyboard\n");
      const [picker] = await Promise.all([p.waitForEvent("filechooser"), p.keyboard.press("Enter")]);
      await picker.setFiles(replacement);
      await p.waitForSelector(`${rowSelector(4)} .badge.changed`);
      await p.keyboard.press("Escape");
      assert.equal(await p.evaluate(() => document.activeElement.dataset.index), "4");

      // Rename with F2, typed, Enter; delete with its key.
      await p.keyboard.press("ArrowUp");
      await p.keyboard.press("ArrowUp");
      await p.keyboard.press("F2");
      assert.equal(await p.evaluate(() => document.activeElement.dataset.action), "rename-name");
      await p.keyboard.press("Control+a");
      await p.keyboard.type("DEVICE.TXT");
      await p.keyboard.press("Enter");
      await p.waitForSelector(`${rowSelector(2)} .badge.changed`);
      assert.equal(await p.evaluate(() => document.activeElement.dataset.index), "2");
      await p.keyboard.press("ArrowUp");
      await p.keyboard.press("Delete");
      await p.waitForSelector(`${rowSelector(1)}[data-deleted=true]`);

      // Tick none: the head's tick, every row ticked, unticks them all.
      await pressUntil(p, "Shift+Tab", () => document.activeElement.id === "select-all");
      assert.equal(await focusShows(p), true, "the head's tick's focus");
      await p.keyboard.press(" ");
      assert.deepEqual(await ticks(), [], "Tick none");
      await pressUntil(p, "Shift+Tab", () => document.activeElement.id === "save-archive");
      const got = await download(() => p.keyboard.press("Enter"), p);
      const edited = path.join(scratch, "edited-by-keyboard.par");
      fs.copyFileSync(path.join(archives, "refused.par"), edited);
      for (const args of [["-u", edited, replacement], ["--delete", edited, "A\\B.TXT"],
                          ["--rename", edited, "CON.TXT", "DEVICE.TXT"]]) {
        const run = parex(["--force", ...args]);
        assert.equal(run.status, 0, run.stderr);
      }
      assert.ok(got.bytes.equals(fs.readFileSync(edited)), "saved as the program's edits write");
    } finally {
      await close();
    }
  });

  test("row 3: Shift with a click ticks the rows from the current one, in the order shown", playwrightOnly, async () => {
    const { p, close } = await pageAt(1280);
    try {
      await open("refused.par", p);
      const ticks = () => p.$$eval("#entries tr[data-index]", (all) => all
        .filter((r) => r.querySelector("[data-action=tick]").checked).map((r) => Number(r.dataset.index)));
      await p.click(`${rowSelector(1)} td.num`);
      await p.click(`${rowSelector(3)} td.num`, { modifiers: ["Shift"] });
      assert.deepEqual(await ticks(), [1, 2, 3]);
      await p.click("#select-all");
      await p.click("#select-all");
      assert.deepEqual(await ticks(), [], "none ticked");
      // Sorted by name (.., A\B, CON, OK, SAME, SAME), a range runs down the
      // rows as they stand: from OK.TXT up to .. leaves the first SAME.TXT out.
      await p.click('th[data-sort="name"] button');
      await p.click(`${rowSelector(4)} td.num`);
      await p.click(`${rowSelector(0)} [data-action=tick]`, { modifiers: ["Shift"] });
      assert.deepEqual((await ticks()).sort((a, b) => a - b), [0, 1, 2, 4]);
    } finally {
      await close();
    }
  });

  for (const width of [390, 1280]) {
    test(`row 3: at ${width} px every stop of Tab shows its focus`, async () => {
      const { p, close } = await pageAt(width);
      try {
        await open("refused.par", p);
        await p.click(`${rowSelector(2)} .name-text`);
        if (width < 600) await p.click("#preview-back");
        // From the page's first stop, every stop once.
        await p.focus("#language");
        const seen = [];
        for (let k = 0; k < 80; k++) {
          if (k > 0) await p.keyboard.press("Tab");
          const stop = await p.evaluate(() => {
            const e = document.activeElement;
            if (!e || e === document.body) return null;
            const style = getComputedStyle(e);
            return { what: `${e.tagName.toLowerCase()}#${e.id}[${e.dataset.action || e.dataset.index || ""}]`,
                     shows: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0 };
          });
          if (!stop || seen.some((s) => s.what === stop.what)) break;
          seen.push(stop);
        }
        assert.ok(seen.length >= 10, `${seen.length} stops`);
        // The first was focused by the script, which Firefox shows only after keys.
        assert.deepEqual(seen.slice(1).filter((s) => !s.shows).map((s) => s.what), []);
      } finally {
        await close();
      }
    });
  }

  const actionNames = [
    ["button", "Download", (n) => `Download ${n}`, (n) => `${n} をダウンロード`],
    ["button", "Replace", (n) => `Replace ${n}`, (n) => `${n} を置き換え`],
    ["button", "Delete", (n) => `Delete ${n}`, (n) => `${n} を削除`],
    ["button", "Rename", (n) => `Rename ${n}`, (n) => `${n} の名前を変更`],
    ["checkbox", "Tick", (n) => `Tick ${n}`, (n) => `${n} に印を付ける`],
  ];
  for (const [lang, locale] of [["en", "en-US"], ["ja", "ja-JP"]]) {
    test(`row 4: in ${lang}, each row is named and each action named with its entry`, playwrightOnly, async () => {
      const { p, close } = await pageAt(1280, { locale });
      try {
        await open("cp932.par", p);
        const names = (await rows(p)).map((r) => r.name);
        assert.equal(await p.getByRole("grid").count(), 1);
        for (const name of names) {
          const rowName = new RegExp(`^${name.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&")}[,、]`);
          assert.equal(await p.getByRole("row", { name: rowName }).count(), 1, name);
          for (const [role, what, en, ja] of actionNames) {
            const label = (lang === "en" ? en : ja)(name);
            assert.equal(await p.getByRole(role, { name: label, exact: true }).count(), 1, `${what}: ${label}`);
          }
        }
        // No two controls of the table share a name.
        const labels = await p.$$eval("#entries button, #entries input",
                                      (all) => all.map((c) => c.getAttribute("aria-label")));
        assert.equal(new Set(labels).size, labels.length);
        // The current row is exposed, and the keys are told with the table.
        await p.click(`${rowSelector(2)} td.num`);
        assert.deepEqual(await p.$$eval('#entries [aria-selected="true"]', (all) => all.map((r) => r.dataset.index)), ["2"]);
        const described = await p.getAttribute("#entry-table", "aria-describedby");
        assert.ok((await p.textContent(`#${described}`)).includes("Shift"));
      } finally {
        await close();
      }
    });
  }

  test("row 8: the page's own buttons open every file picker; no native input shows", playwrightOnly, async () => {
    const { p, close } = await pageAt(1280);
    try {
      await open("example.par", p);
      assert.deepEqual(await p.$$eval("input[type=file]", (all) => all.filter((i) => i.getClientRects().length > 0)
        .map((i) => i.id || i.dataset.action)), []);
      for (const [button, input] of [["#open-button", "archive"], ["#add-file-button", "add-file"],
                                     [`${rowSelector(0)} [data-action=choose-replacement]`, null]]) {
        const [chooser] = await Promise.all([p.waitForEvent("filechooser"), p.click(button)]);
        const opened = await chooser.element().evaluate((e) => e.id || e.dataset.action);
        assert.equal(opened, input || "replace", button);
      }
    } finally {
      await close();
    }
  });
});

describe("the page's languages", () => {
  // As text: the Node.js Debian ships reads a .js file outside a package of
  // "type": "module" as CommonJS. The module imports nothing.
  const strings = () => import(`data:text/javascript,${encodeURIComponent(
    fs.readFileSync(new URL("../../web/js/strings.js", import.meta.url), "utf8"))}`);

  test("every word the page has in English it has in Japanese, and of the same kind", async () => {
    const { languages } = await strings();
    const shape = (value) => (typeof value === "object" && !Array.isArray(value)
      ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, shape(v)]))
      : Array.isArray(value) ? `array of ${value.length}` : typeof value);
    assert.deepEqual(shape(languages.ja), shape(languages.en));
    const fixed = Object.keys(languages.en.labels);
    const untranslated = fixed.filter((k) => languages.ja.labels[k] === languages.en.labels[k]);
    assert.deepEqual(untranslated.sort(), ["addNamePlaceholder", "filterPlaceholder", "utf8"], "the same in both only where it is a name");
  });

  test("chosen from the browser's language; switched, it is remembered and html[lang] follows", async () => {
    for (const [locale, lang] of [["ja-JP", "ja"], ["en-US", "en"], ["fr-FR", "en"]]) {
      const { p, close } = await pageAt(1280, { locale });
      assert.equal(await p.getAttribute("html", "lang"), lang, locale);
      assert.equal(await p.evaluate(() => document.getElementById("language").value), lang, locale);
      await close();
    }
    const { p, close } = await pageAt(1280);
    try {
      await open("past_end.par", p);
      const english = await rows(p);
      assert.equal(await p.textContent("#open-button"), "Open an archive");
      await p.selectOption("#language", "ja");
      assert.equal(await p.getAttribute("html", "lang"), "ja");
      assert.equal(await p.textContent("#open-button"), "書庫を開く");
      assert.match(await p.textContent("#summary"), /^past_end\.par: .*項目/);
      const japanese = await rows(p);
      // The findings are the catalogue's, as a Japanese browser shows them.
      assert.notDeepEqual(japanese.map((r) => r.findings), english.map((r) => r.findings));
      assert.match(japanese[0].findings[0], /[\u3040-\u30ff\u4e00-\u9fff]/);
      await p.reload();
      await p.waitForSelector("body[data-ready=true]");
      assert.equal(await p.getAttribute("html", "lang"), "ja", "remembered");
      assert.equal(await p.evaluate(() => document.getElementById("language").value), "ja");
      await open("past_end.par", p);
      assert.deepEqual((await rows(p)).map((r) => r.findings), japanese.map((r) => r.findings));
      await p.selectOption("#language", "en");
      assert.deepEqual((await rows(p)).map((r) => r.findings), english.map((r) => r.findings));
      assert.deepEqual(english.map((r) => r.findings), listing(path.join(archives, "past_end.par"), ["-t"])
        .map((o) => o.problems));
    } finally {
      await close();
    }
  });

  test("in Japanese, no word of the page is left in English", async () => {
    const { p, close } = await pageAt(1280, { locale: "ja-JP" });
    try {
      await open("refused.par", p);
      await p.check("#show-hashes");
      await p.click(`${rowSelector(1)} .name-text`);
      await drawn(1, "text", p);
      await p.click(`${rowSelector(1)} [data-action=download]`);
      // Words the Japanese uses as they are: names, units, keys and formats.
      const kept = new Set(["parex", "UTF", "SHA", "KiB", "MiB", "GiB", "Windows", "ASCII", "zip",
                            "Home", "End", "Page", "Up", "Down", "Shift", "Space", "Ctrl", "Enter",
                            "Delete", "Escape", "English", "TXT", "EXT", "NAME"]);
      const english = await p.evaluate(() => {
        // What an archive brings (names, findings, the preview) is not the page's.
        const theirs = ".name-text, #preview-name, #preview-bytes, #preview-body, td.findings, " +
          "#archive-problems, #left-out, #summary, #status, td.checksum";
        const texts = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const e = n.parentElement;
          if (e.closest(theirs) || e.closest("[hidden]") || e.closest("option[lang=en]")) continue;
          texts.push(n.textContent);
        }
        for (const e of document.querySelectorAll("[aria-label], [title]")) {
          if (e.closest("[hidden]") || e.matches(".name-text")) continue;
          texts.push(e.getAttribute("aria-label") || "", e.getAttribute("title") || "");
        }
        return texts;
      });
      const status = await p.textContent("#status");
      const words = english.concat([status]).flatMap((t) => t.match(/[A-Za-z]{3,}/g) || []);
      // Names of entries in aria-labels are the archive's.
      const names = new Set((await rows(p)).flatMap((r) => r.name.match(/[A-Za-z]{3,}/g) || []));
      assert.deepEqual([...new Set(words)].filter((w) => !kept.has(w) && !names.has(w)), []);
    } finally {
      await close();
    }
  });
});

describe("the page's states, for a person to look at", () => {
  test("screenshots at 390 and 1280 px in both languages and both schemes", async () => {
    const folder = path.join(outputDir, "look");
    fs.mkdirSync(folder, { recursive: true });
    const shots = [
      ["empty", async () => {}],
      ["open", async (p) => open("refused.par", p)],
      ["preview", async (p) => {
        await open("cp932.par", p);
        await p.click(`${rowSelector(1)} .name-text`);
        await drawn(1, "text", p);
      }],
      ["menu", async (p) => {
        await open("refused.par", p);
        const menu = `${rowSelector(2)} [data-action=menu]`;
        if (await p.isVisible(menu)) await p.click(menu);
      }],
      ["refused", async (p) => open("garbage.txt", p)],
    ];
    const written = [];
    for (const width of [390, 1280]) {
      for (const [lang, locale] of [["en", "en-US"], ["ja", "ja-JP"]]) {
        // The dark scheme is asked of the browser through playwright alone.
        for (const colorScheme of browserKind === "chromium" ? ["light", "dark"] : ["light"]) {
          for (const [state, reach] of shots) {
            const { p, close } = await pageAt(width, { locale, colorScheme });
            try {
              await reach(p);
              const shot = path.join(folder, `${state}-${width}-${lang}-${colorScheme}.png`);
              await p.screenshot({ path: shot, fullPage: width > 1000 });
              written.push(shot);
            } finally {
              await close();
            }
          }
        }
      }
    }
    assert.ok(written.every((shot) => fs.statSync(shot).size > 0));
    console.log(`screenshots of the page's states: ${folder}`);
  });
});
