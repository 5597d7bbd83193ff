// The parex page. Every figure and finding comes from the program's own
// core, compiled to WebAssembly: the scan, -t's findings, the --include
// matcher and the layout of -c. The page reads the archive's bytes where
// the core says, keeps what the user does in one state (state.js), draws
// the table and the preview from it, and puts together what the user takes
// out or saves. Bundled, with its modules, into the one classic script
// app.js, so that the page also runs from file://.
import { encodeName } from "./code_pages.js";
import { core, loadCore } from "./core.js";
import { $, applyLabels, element, say } from "./dom.js";
import { entryBlob, entryLength } from "./entry_bytes.js";
import { bytesAndReadable, guardWords, hex, readableSize, visibleName } from "./format.js";
import { drawIcons } from "./icons.js";
import { chooseView, showPreview } from "./preview.js";
import { saveArchive } from "./repack.js";
import {
  change, forgetChanges, keepCurrentShown, nextSort, shownIndexes, startArchive, state, takeTable,
  undo,
} from "./state.js";
import { setLanguage, startingLanguage, words } from "./strings.js";
import {
  findingsOf, kHashAtOnceLimit, markCurrent, renderEntryRow, renderSelectAll, renderShown,
  renderTable, renderTicks, rowOf, showChecksumColumn, closeMenu, openMenuOf,
} from "./table.js";
import {
  answerQuestion, cancelZip, downloadEntry, downloadZip, dropQuestion, unreadableReason,
} from "./zipping.js";

// --- What the page shows of the archive ------------------------------------

function renderSummary() {
  const table = state.table;
  const findings = findingsOf(table);
  // The guard's judgement is the archive's last finding when it refuses;
  // the verdict gives it in the page's words.
  $("verdict").textContent = table.refused ? words.notAnArchive(guardWords(table)) : "";
  // The page's force: shown where unpacking would refuse something.
  $("force-row").hidden = !table.refused && !state.entries.some((e) => e.readsAsOption);
  $("force-text").textContent = words.unpackAnyway(bytesAndReadable(table.unpackingWrites));
  $("force").checked = state.force;
  $("archive-problems").replaceChildren(
    ...findings.slice(0, table.refused ? findings.length - 1 : findings.length)
      .map((text) => element("li", text)));
  const problems = findings.length + state.entries.reduce((n, e) => n + e.findings.length, 0);
  $("summary").textContent =
    words.summary(state.file.name, readableSize(state.file.size), state.entries.length, problems);
}

function renderFilterCount() {
  const shown = shownIndexes().length;
  const all = state.entries.length;
  $("filter-count").textContent = shown === all ? "" : words.filterCount(shown, all);
}

// The undo button: what it takes back, shown while there is a change to undo.
function renderUndo() {
  const last = state.history[state.history.length - 1];
  $("undo").hidden = !last;
  $("undo").textContent = last ? words.undo(last.what) : "";
}

// Draws the whole page from the state.
function render() {
  renderUndo();
  renderSummary();
  $("filter").value = state.filter.text;
  $("ignore-case").checked = state.filter.ignoreCase;
  renderTable();
  renderFilterCount();
  $("tools").hidden = false;
  $("empty-how").hidden = true;
  $("workspace").hidden = false;
}

// --- The page's language ----------------------------------------------------

const kLanguageKey = "parex-language";

// The language chosen before, if the browser keeps it (a page from file://
// may not be let to).
function storedLanguage() {
  try {
    return localStorage.getItem(kLanguageKey);
  } catch (error) {
    return null;
  }
}

// Writes the fixed labels of index.html in the language chosen.
function translatePage() {
  document.documentElement.lang = words.lang;
  applyLabels(words.labels);
  $("language").value = words.lang;
}

// Shows the page in `lang` ("en" or "ja"), the archive open drawn again in
// it; `remember` keeps the choice for the next visit.
function chooseLanguage(lang, remember) {
  setLanguage(lang);
  if (remember) {
    try {
      localStorage.setItem(kLanguageKey, lang);
    } catch (error) {
      // Not kept: the page still shows the language chosen.
    }
  }
  translatePage();
  if (state.file) {
    render();
    markCurrent(false);
  }
  showPreview();
}

// Where a range of ticks starts (Shift with a click or an arrow): the row
// made current without Shift last.
let rangeAnchor = -1;

// Makes entry `index` the current one and previews it.
function select(index, focus, extending = false) {
  if (!extending || rangeAnchor < 0) rangeAnchor = extending ? state.current : index;
  state.current = index;
  markCurrent(focus);
  showPreview();
}

// --- Opening an archive -----------------------------------------------------

// Opens `picked` as the archive. Its directory block is read first: a file
// that cannot be read leaves the page as it was (the archive open before
// stays open, its table and its changes), with one line saying why.
async function openArchive(picked, isFolder = false) {
  let block = null;
  let problem = isFolder ? words.isFolder : "";
  if (!problem) {
    try {
      // Only the directory block: the entries' bytes are read when asked for.
      block = new Uint8Array(await picked.slice(0, core.blockSize).arrayBuffer());
    } catch (error) {
      problem = unreadableReason(error);
    }
  }
  if (problem) {
    $("open-problem").textContent =
      words.cannotOpen(picked.name, problem, state.file ? state.file.name : "");
    // How many files could not be opened: tells a watcher one more failed.
    document.body.dataset.openFailed = String(Number(document.body.dataset.openFailed || 0) + 1);
    return;
  }
  dropQuestion();
  closePreview(false);
  rangeAnchor = -1;
  startArchive(picked, core.open(block, picked.size));
  $("open-problem").textContent = "";
  $("left-out").replaceChildren();
  say("");
  refilter();
  keepCurrentShown();
  render();
  select(state.current, false);
  if ($("show-hashes").checked) showChecksums();
  // How many archives this page has opened: tells a watcher one more is shown.
  document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
}

function chooseCodePage() {
  core.setCodePage($("encoding").value);
  if (!state.file) return;
  takeTable(core.rescan());
  refilter();
  keepCurrentShown();
  render();
  select(state.current, false);
}

// --- The filter ---------------------------------------------------------------

// The entries the state's filter takes, asked of the core's matcher.
function refilter() {
  const { text, ignoreCase } = state.filter;
  if (text.trim() === "") {
    state.taken = null;
    return;
  }
  const taken = core.filter(text, ignoreCase, state.entries.length);
  // Patterns too long for the core's room leave the filter as it was.
  if (taken) state.taken = taken;
}

function applyFilter() {
  state.filter.text = $("filter").value;
  state.filter.ignoreCase = $("ignore-case").checked;
  refilter();
  renderShown();
  renderFilterCount();
  const before = state.current;
  keepCurrentShown();
  if (state.current !== before) select(state.current, false);
}

// --- Changes for the next save ----------------------------------------------

// Draws the table again after a change (a change may move a row, sorted by
// size); ticks, the filter, the sort and the current row stay as the state
// holds them.
function changed() {
  renderTable();
  renderUndo();
  markCurrent(false);
  showPreview();
}

function undoChange() {
  const what = undo();
  if (what === null) return;
  state.renaming = -1;
  changed();
  say(words.undone(what));
}

function save() {
  if (saveArchive()) {
    forgetChanges();
    renderUndo();
  }
}

// Takes `picked` in place of entry `i` at the next save, if it can be read.
async function replaceEntry(i, picked, isFolder = false) {
  let problem = isFolder ? words.isFolder : "";
  if (!problem) {
    try {
      await picked.slice(0, 1).arrayBuffer();
    } catch (error) {
      problem = unreadableReason(error);
    }
  }
  const name = state.entries[i].name;
  if (problem) {
    say(words.cannotReplace(picked.name, name, problem));
    return;
  }
  change(words.changeReplace(name), () => state.replaced.set(i, picked));
  changed();
  say(words.willReplace(name, picked.name));
}

// Marks entry `i` to be left out of the next save, or takes it back.
function toggleDeleted(i) {
  const name = state.entries[i].name;
  if (state.deleted.has(i)) change(words.changeKeep(name), () => state.deleted.delete(i));
  else change(words.changeDelete(name), () => state.deleted.add(i));
  changed();
  say(state.deleted.has(i) ? words.willDelete(name) : words.stays(name));
}

// Shows the new name's box in entry i's row.
function askRename(i) {
  if (state.renaming === i) return;
  const before = state.renaming;
  state.renaming = i;
  if (before >= 0) renderEntryRow(before);
  renderEntryRow(i);
  markCurrent(false);
  rowOf(i).querySelector('[data-action="rename-name"]').focus();
}

// Takes the name in entry i's box as its name at the next save; the save
// checks it as -c checks a name, and that no other entry holds it.
function renameEntry(i) {
  const box = rowOf(i).querySelector('[data-action="rename-name"]');
  if (!box) return;
  const text = box.value;
  // Names are stored as code page 932 bytes; only ASCII is the same there.
  if (!/^[\x21-\x7e]+$/.test(text)) {
    say(words.onlyAscii(text));
    return;
  }
  const name = state.entries[i].name;
  change(words.changeRename(name), () => state.renamed.set(i, new TextEncoder().encode(text)));
  state.renaming = -1;
  changed();
  say(words.willRename(name, text));
}

function addEntry() {
  const picked = $("add-file").files[0];
  if (!picked) {
    say(words.pickFirst);
    return;
  }
  const text = $("add-name").value || picked.name;
  // Names are stored as their bytes in the chosen code page.
  const name = encodeName(text, $("encoding").value);
  if (name === null) {
    say(words.noForm(text, $("encoding").value));
    return;
  }
  change(words.changeAdd(text), () => { state.added = [...state.added, { name, file: picked }]; });
  $("add-file").value = "";
  $("add-name").value = "";
  $("add-file-name").textContent = words.labels.addNoFile;
  changed();
  say(words.willAdd(text));
}

// --- Checksums ----------------------------------------------------------------

async function hashEntry(i) {
  const bytes = await entryBlob(i).arrayBuffer();
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  state.hashes.set(i, hex(digest));
  renderEntryRow(i);
  markCurrent(false);
}

// Shows or hides the checksum column; shown, it hashes every entry up to
// kHashAtOnceLimit, one after another. #entry-table's data-hashed tells a
// watcher when they are all taken.
async function showChecksums() {
  const shown = $("show-hashes").checked;
  showChecksumColumn(shown);
  if (!shown) return;
  $("entry-table").dataset.hashed = "";
  for (const e of state.entries) {
    if (!state.hashes.has(e.index) && entryLength(e) <= kHashAtOnceLimit) await hashEntry(e.index);
  }
  $("entry-table").dataset.hashed = "true";
}

// --- The table's keys, clicks and drops --------------------------------------

function toggleTick(i) {
  if (state.ticked.has(i)) state.ticked.delete(i);
  else state.ticked.add(i);
  renderTicks();
}

// The head's tick: ticks every row the filter shows, or unticks them.
function selectAll() {
  const shown = shownIndexes();
  const every = shown.every((i) => state.ticked.has(i));
  for (const i of shown) {
    if (every) state.ticked.delete(i);
    else state.ticked.add(i);
  }
  renderTicks();
}

// A click on a column's head sorts by it (see nextSort); the current row
// and the ticks stay.
function onHeadClick(event) {
  const head = event.target.closest("th[data-sort]");
  if (!head) return;
  state.sort = nextSort(head.dataset.sort);
  renderTable();
  markCurrent(false);
}

// Ticks every row shown from entry `from` to entry `to`, both included, in
// the order the table shows them.
function tickRange(from, to) {
  const rows = shownIndexes();
  let a = rows.indexOf(from);
  let b = rows.indexOf(to);
  if (a < 0) a = b;
  if (a > b) [a, b] = [b, a];
  for (const i of rows.slice(a, b + 1)) state.ticked.add(i);
  renderTicks();
}

// Ticks every entry the filter shows (Ctrl+A in the table).
function tickAll() {
  for (const i of shownIndexes()) state.ticked.add(i);
  renderTicks();
  say(words.ticked(state.ticked.size));
}

// --- Narrow screens: the preview over the list --------------------------------

// Where the preview does not fit beside the list (style.css's breakpoint),
// it opens over it, with the rest of the page out of reach until "Back".
const narrow = window.matchMedia("(max-width: 60rem)");
const kBelowPreview = ["header.masthead", "section.opening", "#summary-area", "#tools", ".table-wrap"];

function setBelowPreviewInert(inert) {
  for (const selector of kBelowPreview) document.querySelector(selector).inert = inert;
}

function openPreview() {
  if (!narrow.matches) return;
  document.body.dataset.previewOpen = "true";
  setBelowPreviewInert(true);
  $("preview-back").focus();
}

// Closes the preview over the list; `focus` puts the keyboard back on the
// current row.
function closePreview(focus = true) {
  if (document.body.dataset.previewOpen !== "true") return;
  delete document.body.dataset.previewOpen;
  setBelowPreviewInert(false);
  if (focus) markCurrent(true);
}

// --- A row's buttons by keyboard --------------------------------------------

// The row's controls that show (the menu's on a narrow screen, while open).
function rowControls(row) {
  return Array.from(row.querySelectorAll("button, input:not([type=file])"))
    .filter((c) => c.getClientRects().length > 0);
}

// Arrows go through a row's controls, Escape goes back to the row (and
// closes its menu).
function onControlKey(event) {
  const row = event.target.closest("tr[data-index]");
  if (!row || event.target === row || event.target.dataset.action === "rename-name") return;
  const controls = rowControls(row);
  const at = controls.indexOf(event.target);
  if (event.key === "ArrowRight" && at + 1 < controls.length) controls[at + 1].focus();
  else if (event.key === "ArrowLeft") (at > 0 ? controls[at - 1] : row).focus();
  else if (event.key === "Escape") {
    closeMenu();
    row.focus();
  }
  else return;
  event.preventDefault();
  event.stopPropagation();
}

function onTableKey(event) {
  const row = event.target.closest("tr[data-index]");
  if (!row || event.target !== row) return;
  const rows = shownIndexes();
  const index = Number(row.dataset.index);
  const at = rows.indexOf(index);
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "a") {
    tickAll();
    event.preventDefault();
    return;
  }
  let next = -1;
  switch (event.key) {
    case "ArrowDown": next = Math.min(at + 1, rows.length - 1); break;
    case "ArrowUp": next = Math.max(at - 1, 0); break;
    case "Home": next = 0; break;
    case "End": next = rows.length - 1; break;
    case "PageDown": next = Math.min(at + 10, rows.length - 1); break;
    case "PageUp": next = Math.max(at - 10, 0); break;
    case " ":
      toggleTick(Number(row.dataset.index));
      event.preventDefault();
      return;
    case "Enter":
      downloadEntry(index);
      event.preventDefault();
      return;
    case "Delete":
      toggleDeleted(index);
      event.preventDefault();
      return;
    case "F2":
      askRename(index);
      event.preventDefault();
      return;
    case "ArrowRight": {
      const controls = rowControls(row);
      if (controls.length > 0) controls[0].focus();
      event.preventDefault();
      return;
    }
    default:
      return;
  }
  event.preventDefault();
  if (next < 0) return;
  const extending = event.shiftKey && (event.key === "ArrowDown" || event.key === "ArrowUp");
  select(rows[next], true, extending);
  if (extending) tickRange(rangeAnchor, rows[next]);
}

function onTableClick(event) {
  const row = event.target.closest("tr[data-index]");
  if (!row) return;
  const index = Number(row.dataset.index);
  const control = event.target.closest("button, input");
  const action = control ? control.dataset.action : undefined;
  const onRow = !control;
  // Moved first, so that a change drawn after it keeps the row current.
  if (index !== state.current) select(index, onRow, event.shiftKey);
  if (event.shiftKey && (onRow || action === "tick")) tickRange(rangeAnchor, index);
  else if (onRow) openPreview();
  if (action && action !== "menu") closeMenu();
  if (action === "download") downloadEntry(index);
  if (action === "choose-replacement") row.querySelector('[data-action="replace"]').click();
  if (action === "delete") toggleDeleted(index);
  if (action === "rename") askRename(index);
  if (action === "rename-ok") renameEntry(index);
  if (action === "hash") hashEntry(index);
  if (action === "preview") openPreview();
  if (action === "menu") {
    // One menu open at a time: another row's closes.
    const wasOpen = row.classList.contains("menu-open");
    closeMenu();
    if (!wasOpen) {
      openMenuOf(index);
      row.classList.add("menu-open");
      control.setAttribute("aria-expanded", "true");
    }
  }
}

function onTableChange(event) {
  const row = event.target.closest("tr[data-index]");
  if (!row) return;
  const index = Number(row.dataset.index);
  if (event.target.dataset.action === "tick") {
    if (event.target.checked) state.ticked.add(index);
    else state.ticked.delete(index);
    renderSelectAll();
  }
  if (event.target.dataset.action === "replace") {
    const picked = event.target.files[0];
    if (picked) replaceEntry(index, picked);
  }
}

function onTableKeyInBox(event) {
  if (event.target.dataset.action !== "rename-name") return;
  const index = Number(event.target.closest("tr").dataset.index);
  if (event.key === "Enter") {
    renameEntry(index);
    if (state.renaming < 0) markCurrent(true);
  }
  if (event.key === "Escape") {
    state.renaming = -1;
    renderEntryRow(index);
    markCurrent(true);
  }
  event.stopPropagation();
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
  if (row && state.file) {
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

// --- Start ----------------------------------------------------------------------

function wire() {
  // The page's own buttons open the hidden file inputs they stand for.
  for (const opener of document.querySelectorAll("button[data-picks]")) {
    opener.addEventListener("click", () => $(opener.dataset.picks).click());
  }
  $("add-file").addEventListener("change", () => {
    const picked = $("add-file").files[0];
    $("add-file-name").textContent = picked ? visibleName(picked.name) : words.labels.addNoFile;
  });
  $("language").addEventListener("change", () => chooseLanguage($("language").value, true));
  // A click outside the row whose menu is open closes it.
  document.addEventListener("click", (event) => {
    const row = event.target.closest && event.target.closest("tr.menu-open");
    if (!row) closeMenu();
  });
  $("preview-back").addEventListener("click", () => closePreview());
  $("preview").addEventListener("keydown", (event) => {
    if (event.key === "Escape") closePreview();
  });
  narrow.addEventListener("change", () => { if (!narrow.matches) closePreview(false); });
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
  $("entries").addEventListener("keydown", onTableKeyInBox, true);
  $("entries").addEventListener("keydown", onControlKey);
  $("entries").addEventListener("keydown", onTableKey);
  $("entries").addEventListener("click", onTableClick);
  $("entries").addEventListener("change", onTableChange);
  $("filter").addEventListener("input", applyFilter);
  $("ignore-case").addEventListener("change", applyFilter);
  $("encoding").addEventListener("change", chooseCodePage);
  $("force").addEventListener("change", () => { state.force = $("force").checked; });
  $("download-all").addEventListener("click", () => downloadZip(state.entries.map((e) => e.index)));
  $("download-selected").addEventListener("click",
    () => downloadZip(state.entries.map((e) => e.index).filter((i) => state.ticked.has(i))));
  $("save-archive").addEventListener("click", save);
  $("undo").addEventListener("click", undoChange);
  $("select-all").addEventListener("change", selectAll);
  document.querySelector("#entry-table thead").addEventListener("click", onHeadClick);
  // Ctrl+Z (Cmd+Z) undoes the last change, but where a box takes text.
  document.addEventListener("keydown", (event) => {
    const typing = event.target.matches && event.target.matches("input[type=text], input[type=search]");
    if ((event.ctrlKey || event.metaKey) && event.key === "z" && !typing && state.history.length) {
      event.preventDefault();
      undoChange();
    }
  });
  $("add-entry").addEventListener("click", addEntry);
  $("show-hashes").addEventListener("change", showChecksums);
  $("zip-go").addEventListener("click", () => answerQuestion(true));
  $("zip-no").addEventListener("click", () => answerQuestion(false));
  $("zip-cancel").addEventListener("click", cancelZip);
  for (const modeButton of $("preview-modes").querySelectorAll("button[data-mode]")) {
    modeButton.addEventListener("click", () => {
      chooseView(modeButton.dataset.mode);
      showPreview();
    });
  }
  $("preview-encoding").addEventListener("change", () => {
    chooseView("text");
    showPreview();
  });
}

drawIcons(document);
chooseLanguage(startingLanguage(storedLanguage(), navigator.languages || [navigator.language]), false);
loadCore().then(() => {
  wire();
  /* global parexShell */
  parexShell.onLaunch(openArchive);
  document.body.dataset.ready = "true";
});
