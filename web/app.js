// The parex page. Every figure and finding comes from the program's own
// core, compiled to WebAssembly (parex_core.js): the scan, -t's findings,
// the --include matcher and the layout of -c. This file only reads the
// archive's bytes where the core says, shows what it found, and puts
// together what the user takes out or saves. Every text from an archive is
// set as text (textContent), never as markup.
"use strict";

(function () {
  const kBlockSize = 4096;
  const kPreviewBytes = 64 * 1024;
  const kHexBytes = 4096;
  // A zip larger than this goes straight to a file the user picks, where the
  // browser can write one as it goes, and is never put together in memory:
  // where it cannot, such a zip is not written at all. The page asks before
  // writing one this large, or one larger than kAskAboveTimes the archive
  // (entries that repeat the archive's bytes, or 0xFF past its end).
  const kZipInMemoryLimit = 1024 * 1024 * 1024;
  const kAskAboveTimes = 4;
  // What the page says of a name that a later command line would read as an
  // option (the core's rule, parex_web_reads_as_option).
  const kReadsAsOption = 'begins with "-", which a command line would read as an option';

  const $ = (id) => document.getElementById(id);
  const utf8 = new TextDecoder("utf-8");
  const encoder = new TextEncoder();

  let core = null;       // the WebAssembly module
  let file = null;       // the open archive (a File: read in slices, never whole)
  let entries = [];      // what the core found for each entry
  let current = -1;      // the entry shown in the preview and focused in the table
  let guardText = "";    // the guard's refusal in the page's words, when it refuses the archive
  let zipAbort = null;   // the AbortController of the zip being written
  let zipAnswer = null;  // answers the question about a large zip while it is asked
  let previewMode = "text";
  let previewUrl = null;
  let blockLength = 0;   // how many bytes of the archive's start the core holds
  const replaced = new Map();  // entry index -> File that takes its place
  const added = [];            // {name: Uint8Array, file: File}
  const deleted = new Set();   // entry indexes left out of the next save
  const renamed = new Map();   // entry index -> the stored name (Uint8Array) it takes
  // crypto.subtle digests a whole buffer at once: entries up to this size are
  // hashed when the column is shown, larger ones when their button asks.
  const kHashAtOnceLimit = 64 * 1024 * 1024;
  const hashes = new Map();    // entry index -> its SHA-256, once taken

  // --- Calls into the core ------------------------------------------------

  function coreText(pointer, length) {
    return utf8.decode(core.HEAPU8.subarray(pointer, pointer + length));
  }

  // Where the browser's first language is Japanese, the findings' words
  // are the Japanese that the core's catalogue (po/ja.po) gives, as
  // parex.exe shows them to a Japanese user; English otherwise.
  const readsJapanese = /^ja(-|$)/i.test((navigator.languages || [])[0] || navigator.language || "");

  // Finding `k` of entry `i`, or of the archive as a whole (`i` undefined),
  // as the user reads it: the core composes it from the catalogue's form,
  // its figures filled in.
  function findingText(i, k) {
    const whole = i === undefined;
    if (readsJapanese) {
      const japanese = whole ? core._parex_web_archive_finding_japanese(k)
                             : core._parex_web_finding_japanese(i, k);
      return coreText(japanese, core._parex_web_japanese_length());
    }
    return whole
      ? coreText(core._parex_web_archive_finding(k), core._parex_web_archive_finding_length(k))
      : coreText(core._parex_web_finding(i, k), core._parex_web_finding_length(i, k));
  }

  function coreBytes(pointer, length) {
    return core.HEAPU8.slice(pointer, pointer + length);
  }

  // Puts `bytes` where the core takes text; false if they do not fit.
  function toCore(bytes) {
    if (bytes.length > core._parex_web_text_capacity()) return false;
    core.HEAPU8.set(bytes, core._parex_web_text());
    return true;
  }

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function readableSize(n) {
    const units = ["bytes", "KiB", "MiB", "GiB"];
    let value = n;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return unit === 0 ? `${n} bytes` : `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]}`;
  }

  // Start and size as the listing line shows them: lower-case hexadecimal,
  // the size as its 32 bits.
  function listingHex(n) {
    return (n >>> 0).toString(16).padStart(8, " ");
  }

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function say(text) {
    $("status").textContent = text;
  }

  // A count of bytes as bytes, and in readable units when they differ.
  function bytesAndReadable(n) {
    const bytes = `${n.toLocaleString("en-US")} bytes`;
    return n < 1024 ? bytes : `${bytes} (${readableSize(n)})`;
  }

  // Where a zip stands, for whoever watches the page (its tests): asking,
  // writing, written, declined, cancelled, refused or failed.
  function setZipState(state) {
    document.body.dataset.zip = state;
  }

  // --- Opening an archive -------------------------------------------------

  // Why a file the user chose cannot be read, from the browser's error: a
  // folder (which a drop hands over as a file) or a file gone since it was
  // chosen read as NotFoundError in Chromium, as AbortError in Firefox.
  function unreadableReason(error) {
    if (error.name === "NotFoundError" || error.name === "AbortError") {
      return "it is a folder, or it was moved or deleted after it was chosen";
    }
    if (error.name === "NotReadableError") {
      return "the system would not let it be read, or it changed after it was chosen";
    }
    return `${error.name}: ${error.message.replace(/\.$/, "")}`;
  }

  // Opens `picked` as the archive. Its directory block is read first: a file
  // that cannot be read leaves the page as it was (the archive open before
  // stays open, its table and its changes), with one line saying why.
  async function openArchive(picked, isFolder = false) {
    let block = null;
    let problem = isFolder ? "it is a folder" : "";
    if (!problem) {
      try {
        // Only the directory block: the entries' bytes are read when asked for.
        block = new Uint8Array(await picked.slice(0, kBlockSize).arrayBuffer());
      } catch (error) {
        problem = unreadableReason(error);
      }
    }
    if (problem) {
      $("open-problem").textContent = `Cannot open "${picked.name}": ${problem}.` +
        (file ? ` ${file.name} stays open.` : "");
      // How many files could not be opened: tells a watcher one more failed.
      document.body.dataset.openFailed = String(Number(document.body.dataset.openFailed || 0) + 1);
      return;
    }
    if (zipAnswer) zipAnswer(false);
    file = picked;
    replaced.clear();
    added.length = 0;
    deleted.clear();
    renamed.clear();
    hashes.clear();
    $("open-problem").textContent = "";
    $("left-out").replaceChildren();
    $("force").checked = false;
    say("");
    core.HEAPU8.set(block, core._parex_web_block());
    blockLength = block.length;
    readEntries();
  }

  // Scans the archive's start that the core holds and shows what it found.
  function readEntries() {
    const count = core._parex_web_open(blockLength, file.size);
    entries = [];
    for (let i = 0; i < count; i++) entries.push(readEntry(i));
    showArchive();
  }

  // --- The names' code page -------------------------------------------------
  // The code pages the select offers, by the names parex --encoding takes:
  // the core's number of each (its TextCodePage) and the browser's label of
  // its decoder. Only those whose decoder gives the program's character for
  // every code are offered: measured in Chromium against iconv, shift_jis
  // and euc-kr do (shift_jis but for 0x80, a C1 control the core refuses
  // either way), gbk and big5 do not (they read thousands of codes that
  // iconv's CP936 and CP950 refuse), so 936 and 950 are the program's alone.
  const kCodePages = {
    "cp932": { number: 0, label: "shift_jis" },
    "cp949": { number: 2, label: "euc-kr" },
    "utf-8": { number: 4, label: "utf-8" },
  };
  const encoders = new Map();  // label -> Map of character -> its bytes

  // The encoder of a double-byte code page, built by decoding every code of
  // it once (the page ships no table); the first code of a character wins.
  function encoderOf(label) {
    if (encoders.has(label)) return encoders.get(label);
    const decoder = new TextDecoder(label, { fatal: true });
    const table = new Map();
    const add = (bytes) => {
      let text;
      try {
        text = decoder.decode(bytes);
      } catch (e) {
        return;
      }
      if ([...text].length === 1 && !table.has(text)) table.set(text, bytes);
    };
    for (let a = 0x80; a <= 0xff; a++) add(new Uint8Array([a]));
    for (let a = 0x81; a <= 0xfe; a++) {
      for (let b = 0x40; b <= 0xfe; b++) add(new Uint8Array([a, b]));
    }
    encoders.set(label, table);
    return table;
  }

  // `text` in the chosen code page, or null where a character has no form
  // there.
  function encodeName(text) {
    const label = kCodePages[$("encoding").value].label;
    if (label === "utf-8") return encoder.encode(text);
    const table = encoderOf(label);
    const parts = [];
    for (const c of text) {
      if (c.codePointAt(0) < 0x80) parts.push(c.codePointAt(0));
      else if (table.has(c)) parts.push(...table.get(c));
      else return null;
    }
    return new Uint8Array(parts);
  }

  function chooseCodePage() {
    core._parex_web_set_code_page(kCodePages[$("encoding").value].number);
    if (file) {
      readEntries();
      applyFilter();
    }
  }

  function readEntry(i) {
    const findings = [];
    for (let k = 0; k < core._parex_web_finding_count(i); k++) {
      findings.push(findingText(i, k));
    }
    return {
      index: i,
      nameBytes: coreBytes(core._parex_web_name(i), core._parex_web_name_length(i)),
      name: coreText(core._parex_web_decoded(i), core._parex_web_decoded_length(i)),
      start: core._parex_web_start(i),
      size: core._parex_web_size(i),
      inFile: core._parex_web_in_file(i),
      pastEnd: core._parex_web_past_end(i),
      findings,
      windowsRefuses: core._parex_web_windows_refuses(i) !== 0,
      readsAsOption: core._parex_web_reads_as_option(i) !== 0,
      zipPlace: core._parex_web_zip_place(i),
    };
  }

  function archiveFindings() {
    const texts = [];
    for (let k = 0; k < core._parex_web_archive_finding_count(); k++) {
      texts.push(findingText(undefined, k));
    }
    return texts;
  }

  function showArchive() {
    const findings = archiveFindings();
    const refused = core._parex_web_refused() !== 0;
    guardText = coreText(core._parex_web_guard_text(), core._parex_web_guard_length());
    // The guard's judgement is the archive's last finding when it refuses;
    // the verdict gives it in the page's words.
    $("verdict").textContent = refused ? `Not an archive of this kind: ${guardText}.` : "";
    // The page's force: shown where unpacking would refuse something.
    $("force-row").hidden = !refused && !entries.some((e) => e.readsAsOption);
    $("force-text").textContent =
      `Unpack anyway: this writes ${bytesAndReadable(core._parex_web_bytes_unpacking_writes())}`;
    $("archive-problems").replaceChildren(
      ...findings.slice(0, refused ? findings.length - 1 : findings.length)
        .map((text) => element("li", text)));
    const problems = findings.length + entries.reduce((n, e) => n + e.findings.length, 0);
    const noun = entries.length === 1 ? "entry" : "entries";
    $("summary").textContent =
      `${file.name}: ${readableSize(file.size)}, ${entries.length} ${noun}, ` +
      (problems === 0 ? "no problems" : `${problems} problem${problems === 1 ? "" : "s"} found`);
    $("tools").hidden = false;
    document.querySelector("main").hidden = false;
    renderRows();
    if ($("show-hashes").checked) showChecksums();
    applyFilter();
    const first = visibleRows()[0];
    select(first ? Number(first.dataset.index) : -1, false);
    // How many archives this page has opened: tells a watcher one more is shown.
    document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
  }

  // --- The table ----------------------------------------------------------

  function renderRows() {
    const rows = entries.map(renderRow);
    for (const a of added) rows.push(renderAddedRow(a));
    $("entries").replaceChildren(...rows);
  }

  function renderRow(e) {
    const row = document.createElement("tr");
    row.dataset.index = String(e.index);
    row.dataset.nameBytes = hex(e.nameBytes);
    row.dataset.start = String(e.start);
    row.dataset.size = String(e.size);
    row.dataset.problems = String(e.findings.length);
    row.tabIndex = -1;
    row.setAttribute("aria-selected", "false");
    if (e.findings.length > 0) row.classList.add("has-problems");

    const tick = element("td");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.dataset.action = "tick";
    box.tabIndex = -1;
    box.setAttribute("aria-label", `Tick ${e.name}`);
    tick.append(box);

    const name = element("td", undefined, "name");
    name.append(element("span", e.name, "name-text mono"));
    if (e.windowsRefuses) {
      name.append(element("span", "Windows would refuse this name", "badge windows"));
    }
    // Its finding says why (-t's); the mark tells the page's refusals apart.
    if (e.readsAsOption) row.dataset.readsAsOption = "true";
    const replacement = replaced.get(e.index);
    if (replacement) {
      name.append(element("span", `replaced by ${replacement.name} (${readableSize(replacement.size)})`,
                          "badge changed"));
    }
    if (renamed.has(e.index)) {
      name.append(element("span", `renamed ${utf8.decode(renamed.get(e.index))}`, "badge changed"));
    }
    if (deleted.has(e.index)) {
      row.dataset.deleted = "true";
      name.append(element("span", "deleted when the archive is saved", "badge changed"));
    }

    const findings = element("td", undefined, "findings");
    if (e.findings.length > 0) {
      const list = element("ul");
      list.append(...e.findings.map((text) => element("li", text)));
      findings.append(list);
    }

    const actions = element("td", undefined, "actions");
    const download = element("button", "Download");
    download.type = "button";
    download.dataset.action = "download";
    download.tabIndex = -1;
    const replace = document.createElement("input");
    replace.type = "file";
    replace.dataset.action = "replace";
    replace.tabIndex = -1;
    replace.setAttribute("aria-label", `Replace ${e.name}`);
    const remove = element("button", deleted.has(e.index) ? "Keep" : "Delete");
    remove.type = "button";
    remove.dataset.action = "delete";
    remove.tabIndex = -1;
    const rename = element("button", "Rename");
    rename.type = "button";
    rename.dataset.action = "rename";
    rename.tabIndex = -1;
    actions.append(download, replace, remove, rename);

    row.append(tick, element("td", String(e.index), "num"), name,
               element("td", listingHex(e.start), "num"),
               element("td", listingHex(e.size), "num"),
               element("td", readableSize(e.inFile + e.pastEnd), "num"), actions,
               renderChecksum(e), findings);
    return row;
  }

  // The checksum cell: the SHA-256 of the bytes unpacking writes, once
  // taken; while the column is shown an entry up to kHashAtOnceLimit is
  // hashed at once, a larger one when its button asks, as it must be read
  // into memory whole.
  function renderChecksum(e) {
    const cell = element("td", undefined, "checksum mono");
    cell.hidden = !$("show-hashes").checked;
    const taken = hashes.get(e.index);
    if (taken) {
      cell.textContent = taken;
    } else if (e.inFile + e.pastEnd > kHashAtOnceLimit) {
      const ask = element("button", `Hash ${readableSize(e.inFile + e.pastEnd)}`);
      ask.type = "button";
      ask.dataset.action = "hash";
      ask.tabIndex = -1;
      cell.append(element("span", "larger than 64 MiB: read whole when asked ", "hint"), ask);
    }
    return cell;
  }

  async function hashEntry(i) {
    const bytes = await entryBlob(i).arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    hashes.set(i, hex(digest));
    const row = rowOf(i);
    if (row) {
      const cell = row.querySelector("td.checksum");
      cell.textContent = hashes.get(i);
      row.dataset.sha256 = hashes.get(i);
    }
  }

  // Shows or hides the checksum column; shown, it hashes every entry up to
  // kHashAtOnceLimit, one after another. #entry-table's data-hashed tells a
  // watcher when they are all taken.
  async function showChecksums() {
    const shown = $("show-hashes").checked;
    for (const cell of document.querySelectorAll("#entry-table .checksum")) cell.hidden = !shown;
    if (!shown) return;
    $("entry-table").dataset.hashed = "";
    for (const e of entries) {
      if (!hashes.has(e.index) && e.inFile + e.pastEnd <= kHashAtOnceLimit) await hashEntry(e.index);
    }
    $("entry-table").dataset.hashed = "true";
  }

  // A file added for the next save: shown below the entries, not one of them.
  function renderAddedRow(a) {
    const row = document.createElement("tr");
    row.className = "added";
    const name = element("td", undefined, "name");
    name.append(element("span", utf8.decode(a.name), "name-text mono"));
    name.append(element("span", `added from ${a.file.name}`, "badge changed"));
    const checksum = element("td", undefined, "checksum");
    checksum.hidden = !$("show-hashes").checked;
    row.append(element("td"), element("td", "+", "num"), name, element("td"), element("td"),
               element("td", readableSize(a.file.size), "num"), element("td"), checksum,
               element("td"));
    return row;
  }

  function rowOf(index) {
    return $("entries").querySelector(`tr[data-index="${index}"]`);
  }

  function visibleRows() {
    return Array.from($("entries").querySelectorAll("tr[data-index]")).filter((r) => !r.hidden);
  }

  // Makes entry `index` the current one: the one row the keyboard reaches,
  // the one the preview shows.
  function select(index, focus) {
    for (const row of $("entries").querySelectorAll('tr[aria-selected="true"]')) {
      row.setAttribute("aria-selected", "false");
      row.tabIndex = -1;
    }
    current = index;
    const row = rowOf(index);
    if (row) {
      row.setAttribute("aria-selected", "true");
      row.tabIndex = 0;
      if (focus) row.focus();
      row.scrollIntoView({ block: "nearest" });
    }
    showPreview();
  }

  function onTableKey(event) {
    const row = event.target.closest("tr[data-index]");
    if (!row || event.target !== row) return;
    const rows = visibleRows();
    const at = rows.indexOf(row);
    let next = -1;
    switch (event.key) {
      case "ArrowDown": next = Math.min(at + 1, rows.length - 1); break;
      case "ArrowUp": next = Math.max(at - 1, 0); break;
      case "Home": next = 0; break;
      case "End": next = rows.length - 1; break;
      case "PageDown": next = Math.min(at + 10, rows.length - 1); break;
      case "PageUp": next = Math.max(at - 10, 0); break;
      case " ": {
        const box = row.querySelector('[data-action="tick"]');
        box.checked = !box.checked;
        event.preventDefault();
        return;
      }
      case "Enter":
        downloadEntry(Number(row.dataset.index));
        event.preventDefault();
        return;
      default:
        return;
    }
    event.preventDefault();
    if (next >= 0) select(Number(rows[next].dataset.index), true);
  }

  function onTableClick(event) {
    const row = event.target.closest("tr[data-index]");
    if (!row) return;
    const index = Number(row.dataset.index);
    const action = event.target.dataset.action;
    if (action === "download") downloadEntry(index);
    if (action === "delete") toggleDeleted(index);
    if (action === "rename") askRename(index);
    if (action === "rename-ok") renameEntry(index);
    if (action === "hash") hashEntry(index);
    if (index !== current) select(index, event.target === row || event.target.tagName === "TD");
  }

  function onTableChange(event) {
    if (event.target.dataset.action !== "replace") return;
    const row = event.target.closest("tr[data-index]");
    const picked = event.target.files[0];
    if (row && picked) replaceEntry(Number(row.dataset.index), picked);
  }

  // A file dropped on a row replaces that entry; dropped anywhere else it
  // opens as an archive.
  function onDrop(event) {
    event.preventDefault();
    document.body.classList.remove("dragging");
    for (const r of document.querySelectorAll("tr.drop-target")) r.classList.remove("drop-target");
    const dropped = event.dataTransfer && event.dataTransfer.files[0];
    if (!dropped) return;
    // A folder comes as a file that cannot be read; its entry says what it is
    // (asked now: the drop's items are gone once this handler returns).
    const item = event.dataTransfer.items && event.dataTransfer.items[0];
    const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    const isFolder = Boolean(entry && entry.isDirectory);
    const row = event.target.closest && event.target.closest("tr[data-index]");
    if (row && file) {
      replaceEntry(Number(row.dataset.index), dropped, isFolder);
    } else {
      openArchive(dropped, isFolder);
    }
  }

  function onDragOver(event) {
    event.preventDefault();
    document.body.classList.add("dragging");
    for (const r of document.querySelectorAll("tr.drop-target")) r.classList.remove("drop-target");
    const row = event.target.closest && event.target.closest("tr[data-index]");
    if (row) row.classList.add("drop-target");
  }

  // --- The filter ---------------------------------------------------------

  function applyFilter() {
    const text = encoder.encode($("filter").value);
    if (!toCore(text)) return;
    core._parex_web_filter(text.length, $("ignore-case").checked);
    let shown = 0;
    for (const e of entries) {
      const row = rowOf(e.index);
      row.hidden = core._parex_web_filter_takes(e.index) === 0;
      if (!row.hidden) shown += 1;
    }
    $("filter-count").textContent =
      shown === entries.length ? "" : `${shown} of ${entries.length} entries`;
    const rows = visibleRows();
    if (rows.length > 0 && !rows.some((r) => Number(r.dataset.index) === current)) {
      select(Number(rows[0].dataset.index), false);
    }
  }

  // --- An entry's bytes ---------------------------------------------------

  let filler = null;
  // `count` bytes of 0xFF as a Blob, made of slices of one block, so an
  // entry that runs far past the end costs no memory of that size.
  function pastEndBlob(count) {
    if (count === 0) return new Blob([]);
    if (!filler) filler = new Blob([new Uint8Array(1 << 20).fill(0xff)]);
    const parts = [];
    for (let left = count; left > 0; left -= filler.size) {
      parts.push(left >= filler.size ? filler : filler.slice(0, left));
    }
    return new Blob(parts);
  }

  // Exactly the bytes unpacking writes for entry `i`: its bytes in the
  // archive, then 0xFF for those past the end. A slice of the file, read
  // only when the Blob is.
  function entryBlob(i) {
    const e = entries[i];
    return new Blob([file.slice(e.start, e.start + e.inFile), pastEndBlob(e.pastEnd)],
                    { type: "application/octet-stream" });
  }

  function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function forced() {
    return $("force").checked;
  }

  // Why unpacking would refuse to write entry `e` unless forced, in the
  // page's words; "" if it would write it, or the page's force is set.
  function entryRefusal(e) {
    if (forced()) return "";
    if (guardText) return guardText;
    return e.readsAsOption ? `it ${kReadsAsOption}` : "";
  }

  function downloadEntry(i) {
    if (i < 0 || i >= entries.length) return;
    const refusal = entryRefusal(entries[i]);
    if (refusal) {
      say(`"${entries[i].name}" is not taken out: ${refusal}. ` +
          'Tick "Unpack anyway" to take it out all the same.');
      return;
    }
    saveBlob(entryBlob(i), entries[i].name || "entry");
  }

  // --- Zip ----------------------------------------------------------------

  // Asks whether to write a zip, below the buttons; resolves true when the
  // user agrees, false when not (or when another archive is opened).
  function ask(question) {
    $("zip-ask-text").textContent = question;
    $("zip-ask").hidden = false;
    setZipState("asking");
    $("zip-go").focus();
    return new Promise((resolve) => {
      zipAnswer = (yes) => {
        zipAnswer = null;
        $("zip-ask").hidden = true;
        resolve(yes);
      };
    });
  }

  // What to ask before writing a zip of `zipLength` bytes: its size against
  // the limits above; "" when it is within them.
  function zipQuestion(zipLength) {
    const times = file.size > 0 ? zipLength / file.size : Infinity;
    if (zipLength <= kZipInMemoryLimit && times <= kAskAboveTimes) return "";
    const against = file.size > 0 ? `, ${times.toFixed(1)} times the archive's length` : "";
    return `This zip will be ${bytesAndReadable(zipLength)}${against}. Write it?`;
  }

  function showZipProgress(done, total) {
    $("zip-meter").max = total;
    $("zip-meter").value = done;
    $("zip-progress-text").textContent = `Writing the zip: ${readableSize(done)} of ${readableSize(total)}`;
  }

  // Writes the zip of `inputs`, `zipLength` bytes, as a stream that the
  // user can cancel: straight into a file they pick when it is larger than
  // kZipInMemoryLimit (the caller has made sure the browser can), else put
  // together first and downloaded. True when it was written.
  async function writeZip(inputs, zipLength, zipName) {
    const controller = new AbortController();
    zipAbort = controller;
    let done = 0;
    const counter = new TransformStream({
      transform(chunk, stream) {
        done += chunk.length;
        showZipProgress(done, zipLength);
        stream.enqueue(chunk);
      },
    });
    try {
      if (zipLength > kZipInMemoryLimit) {
        let handle;
        try {
          handle = await window.showSaveFilePicker({ suggestedName: zipName });
        } catch (error) {
          say(error.name === "AbortError" ? "No zip written." : `No zip written: ${error.message}`);
          setZipState("declined");
          return false;
        }
        const writable = await handle.createWritable();
        showZipProgress(0, zipLength);
        $("zip-progress").hidden = false;
        setZipState("writing");
        // Cancelled, the pipe aborts the file's stream, which drops what it wrote.
        await parexZip.makeZip(inputs).pipeThrough(counter)
          .pipeTo(writable, { signal: controller.signal });
      } else {
        showZipProgress(0, zipLength);
        $("zip-progress").hidden = false;
        setZipState("writing");
        const stream = parexZip.makeZip(inputs).pipeThrough(counter, { signal: controller.signal });
        saveBlob(await new Response(stream).blob(), zipName);
      }
      return true;
    } catch (error) {
      if (controller.signal.aborted) {
        say("Zip cancelled; nothing was saved.");
        setZipState("cancelled");
      } else {
        say(`No zip written: ${unreadableReason(error)}.`);
        setZipState("failed");
      }
      return false;
    } finally {
      zipAbort = null;
      $("zip-progress").hidden = true;
    }
  }

  async function downloadZip(indexes) {
    if (zipAbort || zipAnswer) {
      say("A zip is under way: answer or cancel it first.");
      return;
    }
    if (guardText && !forced()) {
      say(`No zip written: ${guardText}. Tick "Unpack anyway" to write it all the same.`);
      setZipState("refused");
      return;
    }
    const taken = [];
    const left = [];
    for (const i of indexes) {
      const e = entries[i];
      if (e.zipPlace === 0 || (e.zipPlace === 3 && forced())) {
        taken.push(e);
      } else {
        const why = e.zipPlace === 1 ? "unpacking would refuse its name"
          : e.zipPlace === 2 ? "a later entry of the same name replaces it"
          : `${kReadsAsOption}; "Unpack anyway" puts it in`;
        left.push(`${e.name}: ${why}`);
      }
    }
    $("left-out").replaceChildren(...left.map((text) => element("li", text)));
    const leftOut = left.length ? `; ${left.length} left out, listed below.` : ".";
    if (taken.length === 0) {
      say("Nothing to put into a zip.");
      return;
    }
    const lastModified = new Date(file.lastModified);
    const inputs = taken.map((e) => ({
      name: e.name, input: entryBlob(e.index), size: e.inFile + e.pastEnd, lastModified,
    }));
    const zipLength = Number(parexZip.predictLength(inputs.map(({ name, size }) => ({ name, size }))));
    const zipName = `${file.name.replace(/\.[^.]*$/, "")}.zip`;
    if (zipLength > kZipInMemoryLimit && !window.showSaveFilePicker) {
      say(`No zip written: it would be ${bytesAndReadable(zipLength)}, and this browser cannot ` +
          `write a file as it goes, so the page builds no zip over ${readableSize(kZipInMemoryLimit)} ` +
          "in its memory. Tick fewer entries, or use a browser that offers to save a file as it is written.");
      setZipState("refused");
      return;
    }
    const question = zipQuestion(zipLength);
    if (question && !(await ask(question))) {
      say("No zip written.");
      setZipState("declined");
      return;
    }
    say(`Writing a zip of ${taken.length} entries, ${bytesAndReadable(zipLength)}${leftOut}`);
    if (await writeZip(inputs, zipLength, zipName)) {
      say(`Zip of ${taken.length} entries written${leftOut}`);
      setZipState("written");
    }
  }

  function tickedIndexes() {
    return Array.from($("entries").querySelectorAll('[data-action="tick"]:checked'),
                      (box) => Number(box.closest("tr").dataset.index));
  }

  // --- Repack -------------------------------------------------------------

  // Takes `picked` in place of entry `i` at the next save, if it can be read.
  async function replaceEntry(i, picked, isFolder = false) {
    let problem = isFolder ? "it is a folder" : "";
    if (!problem) {
      try {
        await picked.slice(0, 1).arrayBuffer();
      } catch (error) {
        problem = unreadableReason(error);
      }
    }
    if (problem) {
      say(`"${picked.name}" cannot replace ${entries[i].name}: ${problem}.`);
      return;
    }
    replaced.set(i, picked);
    const row = renderRow(entries[i]);
    rowOf(i).replaceWith(row);
    applyFilter();
    select(i, false);
    say(`${entries[i].name} will be replaced by ${picked.name} when the archive is saved.`);
  }

  // Marks entry `i` to be left out of the next save, or takes it back.
  function toggleDeleted(i) {
    if (deleted.has(i)) deleted.delete(i);
    else deleted.add(i);
    rerenderRow(i);
    say(deleted.has(i) ? `${entries[i].name} will be deleted when the archive is saved.`
                       : `${entries[i].name} stays.`);
  }

  function rerenderRow(i) {
    rowOf(i).replaceWith(renderRow(entries[i]));
    applyFilter();
    select(i, false);
  }

  // Shows the new name's box in entry i's row.
  function askRename(i) {
    const cell = rowOf(i).querySelector("td.actions");
    if (cell.querySelector('[data-action="rename-name"]')) return;
    const box = document.createElement("input");
    box.type = "text";
    box.maxLength = 12;
    box.spellcheck = false;
    box.dataset.action = "rename-name";
    box.setAttribute("aria-label", `New name for ${entries[i].name}`);
    box.value = renamed.has(i) ? utf8.decode(renamed.get(i)) : entries[i].name;
    box.addEventListener("keydown", (event) => {
      if (event.key === "Enter") renameEntry(i);
      event.stopPropagation();
    });
    const ok = element("button", "OK");
    ok.type = "button";
    ok.dataset.action = "rename-ok";
    cell.append(box, ok);
    box.focus();
  }

  // Takes the name in entry i's box as its name at the next save; the save
  // checks it as -c checks a name, and that no other entry holds it.
  function renameEntry(i) {
    const box = rowOf(i).querySelector('[data-action="rename-name"]');
    if (!box) return;
    const text = box.value;
    // Names are stored as code page 932 bytes; only ASCII is the same there.
    if (!/^[\x21-\x7e]+$/.test(text)) {
      say(`"${text}": only a name of printable ASCII characters can be given here.`);
      return;
    }
    renamed.set(i, encoder.encode(text));
    rerenderRow(i);
    say(`${entries[i].name} will be renamed ${text} when the archive is saved.`);
  }

  function addEntry() {
    const picked = $("add-file").files[0];
    if (!picked) {
      say("Pick a file to add first.");
      return;
    }
    const text = $("add-name").value || picked.name;
    // Names are stored as their bytes in the chosen code page.
    const name = encodeName(text);
    if (name === null) {
      say(`"${text}": a character of this name has no form in ${$("encoding").value}.`);
      return;
    }
    added.push({ name, file: picked });
    $("add-file").value = "";
    $("add-name").value = "";
    renderRows();
    applyFilter();
    select(current, false);
    say(`${text} will be added when the archive is saved.`);
  }

  // The stored files of the new archive: each entry's replacement or the
  // bytes unpacking writes for it, then the files added.
  // Each keeps its entry: its own name as it stands (repeated, or refused
  // by unpacking, as an edit keeps one), or the one it is renamed.
  function packedFiles() {
    const files = entries.filter((e) => !deleted.has(e.index)).map((e) => {
      const name = renamed.get(e.index);
      return { entry: e.index, name: name || new Uint8Array(0), renamed: Boolean(name),
               shown: name ? utf8.decode(name) : e.name,
               blob: replaced.get(e.index) || entryBlob(e.index) };
    });
    for (const a of added) files.push({ name: a.name, shown: utf8.decode(a.name), blob: a.file });
    return files;
  }

  function packAdd(f) {
    if (!toCore(f.name)) return false;
    if (f.entry === undefined) return core._parex_web_pack_add(f.name.length, f.blob.size);
    return core._parex_web_pack_keep(f.entry, f.blob.size, f.renamed, f.name.length);
  }

  function packProblem(files) {
    const k = core._parex_web_pack_problem_file();
    const what = coreText(core._parex_web_pack_problem(), core._parex_web_pack_problem_length());
    const shown = k < files.length ? files[k].shown : "";
    return `Cannot save: "${shown}": ${what}.`;
  }

  // What the program's edits write: `parex -c` of the entries as
  // unpacking gives them, with the changes made, their own names kept as
  // they stand. The layout and directory block come from the core, the
  // data from the files.
  function saveArchive() {
    if (replaced.size === 0 && added.length === 0 && deleted.size === 0 && renamed.size === 0) {
      saveBlob(file, file.name);  // nothing changed: the archive's own bytes
      say("Saved unchanged.");
      return;
    }
    const files = packedFiles();
    core._parex_web_pack_begin();
    for (const f of files) {
      if (!packAdd(f)) {
        say(packProblem(files));
        return;
      }
    }
    if (!core._parex_web_pack_plan()) {
      say(packProblem(files));
      return;
    }
    const parts = [coreBytes(core._parex_web_pack_block(), kBlockSize)];
    files.forEach((f, k) => {
      parts.push(f.blob);
      const padding = core._parex_web_pack_stored_size(k) - f.blob.size;
      if (padding > 0) parts.push(new Uint8Array(padding));
    });
    saveBlob(new Blob(parts, { type: "application/octet-stream" }), file.name);
    say(`Saved ${files.length} files (${readableSize(core._parex_web_pack_length())}).`);
  }

  // --- Preview ------------------------------------------------------------

  // The kind of an entry's bytes, by their first bytes alone: only raster
  // images, sound and video that the browser plays, each under a fixed type,
  // so nothing an archive holds (SVG, HTML) is ever run or laid out as a page.
  function mediaKind(b) {
    const at = (offset, text) => Array.from(text).every((c, k) => b[offset + k] === c.charCodeAt(0));
    if (b.length >= 8 && b[0] === 0x89 && at(1, "PNG\r\n\x1a\n")) return ["img", "image/png"];
    if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return ["img", "image/jpeg"];
    if (at(0, "GIF87a") || at(0, "GIF89a")) return ["img", "image/gif"];
    if (at(0, "RIFF") && at(8, "WEBP")) return ["img", "image/webp"];
    if (at(0, "BM") && b.length >= 26) return ["img", "image/bmp"];
    if (at(0, "RIFF") && at(8, "WAVE")) return ["audio", "audio/wav"];
    if (at(0, "OggS")) return ["audio", "audio/ogg"];
    if (at(0, "fLaC")) return ["audio", "audio/flac"];
    // An MP3 frame: sync, MPEG-1 or 2 layer III, and a bitrate that is not the
    // forbidden 15 (so a run of 0xFF is no sound).
    const frame = b.length >= 3 && b[0] === 0xff && [0xfb, 0xfa, 0xf3, 0xf2].includes(b[1]) &&
      (b[2] >> 4) !== 0xf;
    if (at(0, "ID3") || frame) return ["audio", "audio/mpeg"];
    if (at(4, "ftyp")) return ["video", "video/mp4"];
    if (b.length >= 4 && b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) {
      return ["video", "video/webm"];
    }
    return null;
  }

  function decodeText(bytes) {
    const chosen = $("preview-encoding").value;
    if (chosen !== "auto") return [new TextDecoder(chosen).decode(bytes), chosen];
    try {
      return [new TextDecoder("utf-8", { fatal: true }).decode(bytes), "utf-8"];
    } catch (e) {
      return [new TextDecoder("shift_jis").decode(bytes), "shift_jis"];
    }
  }

  function hexDump(bytes, base) {
    const lines = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const row = bytes.subarray(at, at + 16);
      const codes = Array.from(row, (b) => b.toString(16).padStart(2, "0")).join(" ");
      const text = Array.from(row, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : "."))
        .join("");
      lines.push(`${(base + at).toString(16).padStart(8, "0")}  ${codes.padEnd(47)}  ${text}`);
    }
    return lines.join("\n");
  }

  // The preview reads the entry's head asynchronously, so what it shows
  // lags the click that asked for it. `#preview`'s data-drawn names what is
  // on screen once it is complete ("INDEX MODE", or "none"), and is empty
  // while a drawing is under way: whatever waits for the preview waits for
  // that, not for time.
  let previewToken = 0;
  async function showPreview() {
    const token = ++previewToken;
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    previewUrl = null;
    const body = $("preview-body");
    $("preview").dataset.drawn = "";
    if (current < 0 || current >= entries.length) {
      $("preview-name").textContent = "Preview";
      $("preview-bytes").textContent = "";
      $("preview-note").textContent = "";
      body.replaceChildren();
      $("preview").dataset.drawn = "none";
      return;
    }
    const e = entries[current];
    const blob = replaced.get(current) || entryBlob(current);
    $("preview-name").textContent = e.name || "(no name)";
    $("preview-bytes").textContent = `stored name bytes: ${hex(e.nameBytes).replace(/(..)(?!$)/g, "$1 ")}`;
    const head = new Uint8Array(await blob.slice(0, kPreviewBytes).arrayBuffer());
    if (token !== previewToken) return;
    const kind = mediaKind(head);
    const mediaButton = $("preview-media-button");
    mediaButton.hidden = !kind;
    if (kind) mediaButton.textContent = { img: "Image", audio: "Sound", video: "Video" }[kind[0]];
    let mode = previewMode;
    if (mode === "media" && !kind) mode = "text";
    const note = [];
    if (replaced.has(current)) note.push(`the file that replaces it, ${replaced.get(current).name}`);
    if (mode === "media") {
      previewUrl = URL.createObjectURL(new Blob([blob], { type: kind[1] }));
      const media = document.createElement(kind[0]);
      media.src = previewUrl;
      if (kind[0] !== "img") media.controls = true;
      media.alt = "";
      body.replaceChildren(media);
    } else if (mode === "hex") {
      const shown = head.subarray(0, kHexBytes);
      if (blob.size > shown.length) note.push(`the first ${shown.length} of ${blob.size} bytes`);
      body.replaceChildren(element("pre", hexDump(shown, 0), "hex"));
    } else {
      const [text, encoding] = decodeText(head);
      note.push(encoding === "shift_jis" ? "read as code page 932" : "read as UTF-8");
      if (blob.size > head.length) note.push(`the first ${head.length} of ${blob.size} bytes`);
      body.replaceChildren(element("pre", text));
    }
    $("preview-note").textContent = note.join("; ");
    $("preview").dataset.drawn = `${current} ${mode}`;
  }

  // --- Start --------------------------------------------------------------

  function wire() {
    $("archive").addEventListener("change", (event) => {
      const picked = event.target.files[0];
      // Cleared, so that picking the same file again opens it afresh.
      event.target.value = "";
      if (picked) openArchive(picked);
    });
    document.addEventListener("dragover", onDragOver);
    document.addEventListener("dragleave", (event) => {
      if (event.target === document.documentElement) document.body.classList.remove("dragging");
    });
    document.addEventListener("drop", onDrop);
    $("entries").addEventListener("keydown", onTableKey);
    $("entries").addEventListener("click", onTableClick);
    $("entries").addEventListener("change", onTableChange);
    $("filter").addEventListener("input", applyFilter);
    $("ignore-case").addEventListener("change", applyFilter);
    $("encoding").addEventListener("change", chooseCodePage);
    $("download-all").addEventListener("click", () => downloadZip(entries.map((e) => e.index)));
    $("download-selected").addEventListener("click", () => downloadZip(tickedIndexes()));
    $("save-archive").addEventListener("click", saveArchive);
    $("add-entry").addEventListener("click", addEntry);
    $("show-hashes").addEventListener("change", showChecksums);
    $("zip-go").addEventListener("click", () => zipAnswer && zipAnswer(true));
    $("zip-no").addEventListener("click", () => zipAnswer && zipAnswer(false));
    $("zip-cancel").addEventListener("click", () => zipAbort && zipAbort.abort());
    for (const button of $("preview-modes").querySelectorAll("button[data-mode]")) {
      button.addEventListener("click", () => {
        previewMode = button.dataset.mode;
        showPreview();
      });
    }
    $("preview-encoding").addEventListener("change", () => {
      previewMode = "text";
      showPreview();
    });
  }

  // The module's bytes come from the page's shell (shell.js): fetched when
  // served, from a script of base64 text from file://.
  parexShell.coreBytes().then((bytes) => createParexCore({ wasmBinary: bytes })).then((module) => {
    core = module;
    wire();
    parexShell.onLaunch(openArchive);
    document.body.dataset.ready = "true";
  });
})();
