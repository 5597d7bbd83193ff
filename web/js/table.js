// The table of entries, drawn from the state alone: a row per entry in
// directory order, then the files added. The rows carry the page's
// contract (data-index, data-name-bytes, data-start, data-size,
// data-problems) for whoever reads the page.
import { $, button, element } from "./dom.js";
import { entryLength } from "./entry_bytes.js";
import { readableSize, sizeParts, visibleName } from "./format.js";
import { icon } from "./icons.js";
import { isShown, orderedEntries, shownIndexes, sizeOf, state } from "./state.js";
import { words } from "./strings.js";

const utf8 = new TextDecoder("utf-8");

// crypto.subtle digests a whole buffer at once: entries up to this size are
// hashed when the column is shown, larger ones when their button asks.
export const kHashAtOnceLimit = 64 * 1024 * 1024;

// The findings of an entry (or of the archive) in the page's language: in
// Japanese, the Japanese of the core's catalogue (po/ja.po), as parex.exe
// shows them to a Japanese user.
export function findingsOf(item) {
  return words.lang === "ja" ? item.findingsJa : item.findings;
}

// A cell of the grid (the roles stay when a narrow screen lays rows out
// as blocks, which drops a table's own).
function cell(text, className) {
  const node = element("td", text, className);
  node.setAttribute("role", "gridcell");
  return node;
}

// The name as drawn (control characters as their symbols); cut short on a
// narrow screen, so the whole of it is its title too.
function nameText(text) {
  const shown = visibleName(text);
  const node = element("span", shown, "name-text mono");
  node.title = shown;
  return node;
}

function renderName(e) {
  const name = cell(undefined, "name");
  name.append(nameText(e.name));
  if (e.windowsRefuses) name.append(element("span", words.windowsRefuses, "badge windows"));
  const replacement = state.replaced.get(e.index);
  if (replacement) {
    name.append(element("span", words.replacedBy(replacement.name, readableSize(replacement.size)),
                        "badge changed replaced"));
  }
  if (state.renamed.has(e.index)) {
    name.append(element("span", words.renamedTo(utf8.decode(state.renamed.get(e.index))),
                        "badge changed renamed"));
  }
  if (state.deleted.has(e.index)) {
    name.append(element("span", words.deletedOnSave, "badge changed deleted"));
  }
  return name;
}

// An action of a row: an icon button named with its entry.
function actionButton(iconName, label, action, className) {
  const node = button(undefined, action);
  // The short word shows in a narrow screen's menu; wide, the icon alone.
  node.append(icon(iconName), element("span", words.actionWord[iconName], "label"));
  node.setAttribute("aria-label", label);
  node.title = label;
  node.tabIndex = -1;
  if (className) node.className = className;
  return node;
}

// The entry whose menu of actions is open on a narrow screen (-1: none);
// wide, every action shows on its row and the menu button does not.
let openMenu = -1;

export function openMenuOf(index) {
  openMenu = index;
}

// Closes the open menu of actions, if any (an action taken from it, or a
// click elsewhere).
export function closeMenu() {
  if (openMenu < 0) return;
  const row = rowOf(openMenu);
  openMenu = -1;
  if (!row) return;
  row.classList.remove("menu-open");
  row.querySelector('[data-action="menu"]').setAttribute("aria-expanded", "false");
}

function renderActions(e) {
  const actions = cell(undefined, "actions");
  const name = visibleName(e.name);
  const listId = `actions-${e.index}`;
  const menu = actionButton("menu", words.actionsOf(name), "menu", "menu-button");
  menu.setAttribute("aria-expanded", String(openMenu === e.index));
  menu.setAttribute("aria-controls", listId);
  const list = element("div", undefined, "action-list");
  list.id = listId;
  // The native file input is hidden; its button, named, opens it.
  const replace = document.createElement("input");
  replace.type = "file";
  replace.hidden = true;
  replace.dataset.action = "replace";
  replace.setAttribute("aria-label", words.replaceFile(name));
  const deleted = state.deleted.has(e.index);
  list.append(actionButton("download", words.download(name), "download"),
              actionButton("replace", words.replace(name), "choose-replacement"), replace,
              actionButton(deleted ? "keep" : "delete",
                           deleted ? words.keep(name) : words.delete(name), "delete"),
              actionButton("rename", words.rename(name), "rename"),
              actionButton("preview", words.previewOf(name), "preview", "narrow-only"));
  actions.append(menu, list);
  if (state.renaming === e.index) {
    const box = document.createElement("input");
    box.type = "text";
    box.maxLength = 12;
    box.spellcheck = false;
    box.dataset.action = "rename-name";
    box.setAttribute("aria-label", words.newNameFor(name));
    box.value = state.renamed.has(e.index) ? utf8.decode(state.renamed.get(e.index)) : e.name;
    const ok = button(words.renameOkShort, "rename-ok");
    ok.setAttribute("aria-label", words.renameOk(name));
    const form = element("div", undefined, "rename-box");
    form.append(box, ok);
    actions.append(form);
  }
  return actions;
}

// The checksum cell: the SHA-256 of the bytes unpacking writes, once
// taken; an entry over kHashAtOnceLimit waits for its button, as it must be
// read into memory whole.
function renderChecksum(e) {
  const sum = cell(undefined, "checksum mono");
  sum.hidden = !$("show-hashes").checked;
  const taken = state.hashes.get(e.index);
  if (taken) {
    sum.textContent = taken;
  } else if (entryLength(e) > kHashAtOnceLimit) {
    const ask = button(words.hashButton(readableSize(entryLength(e))), "hash");
    ask.tabIndex = -1;
    sum.append(element("span", words.hashLater, "hint"), ask);
  }
  return sum;
}

// Where the entry starts, in hexadecimal marked as such.
function renderStart(e) {
  return cell(words.hexStart(e.start.toString(16)), "num start");
}

// The bytes the entry holds at the next save (its replacement's, when it
// has one), in readable units that line up down the column; the exact
// figure, and the directory's own, in its title.
function renderSize(e) {
  const size = cell(undefined, "num size");
  const replacement = state.replaced.get(e.index);
  const bytes = sizeOf(e);
  const { figure, unit } = sizeParts(bytes);
  size.append(element("span", figure, "figure"), " ", element("span", unit, "unit"));
  const exact = bytes.toLocaleString("en-US");
  size.title = replacement ? words.newSize(exact, replacement.name)
    : words.exactSize(exact, (e.size >>> 0).toString(16));
  if (replacement) size.classList.add("changed");
  return size;
}

function renderFindings(e) {
  const place = cell(undefined, "findings");
  const findings = findingsOf(e);
  if (findings.length > 0) {
    const list = element("ul");
    list.append(...findings.map((text) => element("li", text)));
    place.append(list);
  }
  return place;
}

export function renderRow(e) {
  const row = document.createElement("tr");
  row.dataset.index = String(e.index);
  row.dataset.nameBytes = e.nameBytes;
  row.dataset.start = String(e.start);
  row.dataset.size = String(e.size);
  row.dataset.problems = String(e.findings.length);
  // Its finding says why (-t's); the mark tells the page's refusals apart.
  if (e.readsAsOption) row.dataset.readsAsOption = "true";
  if (state.deleted.has(e.index)) row.dataset.deleted = "true";
  if (state.hashes.has(e.index)) row.dataset.sha256 = state.hashes.get(e.index);
  if (e.findings.length > 0) row.classList.add("has-problems");
  row.hidden = !isShown(e.index);
  if (openMenu === e.index) row.classList.add("menu-open");
  const isCurrent = e.index === state.current;
  row.tabIndex = isCurrent ? 0 : -1;
  row.setAttribute("role", "row");
  row.setAttribute("aria-selected", String(isCurrent));
  row.setAttribute("aria-label", words.rowLabel(visibleName(e.name), readableSize(sizeOf(e))));

  const tick = cell(undefined, "tick");
  const box = document.createElement("input");
  box.type = "checkbox";
  box.dataset.action = "tick";
  box.tabIndex = -1;
  box.checked = state.ticked.has(e.index);
  box.setAttribute("aria-label", words.tick(visibleName(e.name)));
  tick.append(box);

  row.append(tick, cell(String(e.index), "num index"), renderName(e), renderStart(e),
             renderSize(e), renderActions(e), renderChecksum(e), renderFindings(e));
  return row;
}

// A file added for the next save: shown below the entries, not one of them.
function renderAddedRow(a) {
  const row = document.createElement("tr");
  row.className = "added";
  row.setAttribute("role", "row");
  const name = cell(undefined, "name");
  name.append(nameText(utf8.decode(a.name)));
  name.append(element("span", words.addedFrom(a.file.name), "badge changed"));
  const checksum = cell(undefined, "checksum");
  checksum.hidden = !$("show-hashes").checked;
  const size = cell(undefined, "num size");
  const { figure, unit } = sizeParts(a.file.size);
  size.append(element("span", figure, "figure"), " ", element("span", unit, "unit"));
  size.title = words.newSize(a.file.size.toLocaleString("en-US"), a.file.name);
  row.append(cell(undefined, "tick"), cell(words.addedIndex, "num index"), name,
             cell(undefined, "start"), size, cell(undefined, "actions"), checksum,
             cell(undefined, "findings"));
  return row;
}

export function rowOf(index) {
  return $("entries").querySelector(`tr[data-index="${index}"]`);
}

// Where the focus was in the table, to put it back on the row drawn anew:
// the row itself, or one of its controls (by its action).
function focusInTable() {
  const active = document.activeElement;
  const row = active && active.closest && active.closest("#entries tr[data-index]");
  if (!row) return null;
  return { index: Number(row.dataset.index), action: active === row ? null : active.dataset.action };
}

function restoreFocus(focus) {
  if (!focus) return;
  const row = rowOf(focus.index);
  if (!row) return;
  const control = focus.action && row.querySelector(`[data-action="${focus.action}"]`);
  (control || row).focus();
}

// The column heads: which one the rows are sorted by, and which way.
function renderSortHeads() {
  for (const head of document.querySelectorAll("#entry-table th[data-sort]")) {
    const key = head.dataset.sort;
    const sorted = state.sort ? state.sort.key === key : key === "index";
    if (!sorted) head.removeAttribute("aria-sort");
    else head.setAttribute("aria-sort", state.sort && state.sort.descending ? "descending" : "ascending");
  }
}

// The head's tick: set when every row shown is ticked, half set when some are.
export function renderSelectAll() {
  const shown = shownIndexes();
  const ticked = shown.filter((i) => state.ticked.has(i)).length;
  $("select-all").checked = shown.length > 0 && ticked === shown.length;
  $("select-all").indeterminate = ticked > 0 && ticked < shown.length;
}

// The ticks of the rows, as the state holds them.
export function renderTicks() {
  for (const row of $("entries").querySelectorAll("tr[data-index]")) {
    row.querySelector('[data-action="tick"]').checked = state.ticked.has(Number(row.dataset.index));
  }
  renderSelectAll();
}

// Draws every row from the state, in the order it sorts them; an archive
// of no entries says so in place of the table.
export function renderTable() {
  const focus = focusInTable();
  const rows = orderedEntries().map(renderRow);
  for (const a of state.added) rows.push(renderAddedRow(a));
  $("entries").replaceChildren(...rows);
  const empty = state.entries.length === 0 && state.added.length === 0;
  $("entry-table").hidden = empty;
  $("no-entries").hidden = !empty;
  $("no-entries").textContent = empty ? words.noEntries : "";
  renderSortHeads();
  renderSelectAll();
  restoreFocus(focus);
}

// Draws entry `index`'s row again from the state.
export function renderEntryRow(index) {
  const old = rowOf(index);
  if (!old) return;
  const focus = focusInTable();
  old.replaceWith(renderRow(state.entries[index]));
  restoreFocus(focus);
}

// Marks the current row: the one row the keyboard reaches (one stop for
// Tab); `focus` moves the keyboard there.
export function markCurrent(focus) {
  for (const row of $("entries").querySelectorAll('tr[aria-selected="true"]')) {
    row.setAttribute("aria-selected", "false");
    row.tabIndex = -1;
  }
  const row = rowOf(state.current);
  if (!row) return;
  row.setAttribute("aria-selected", "true");
  row.tabIndex = 0;
  if (focus) row.focus();
  row.scrollIntoView({ block: "nearest" });
}

export function showChecksumColumn(shown) {
  for (const cell of document.querySelectorAll("#entry-table .checksum")) cell.hidden = !shown;
}

// Shows the rows the filter takes and hides the others, as the state says.
export function renderShown() {
  for (const row of $("entries").querySelectorAll("tr[data-index]")) {
    row.hidden = !isShown(Number(row.dataset.index));
  }
  renderSelectAll();
}
