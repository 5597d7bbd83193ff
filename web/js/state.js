// The page's one state: the open archive as the core found it, and what
// the user has done to it. The table, the summary and the preview are drawn
// from it alone: nothing of the rows is kept in the DOM that is not drawn
// from here (the settings' own controls, such as the names' code page and
// the checksum column, hold their values themselves).

export const state = {
  file: null,          // the open archive (a File: read in slices, never whole)
  table: null,         // the core's table: the guard's verdict, the archive's findings
  entries: [],         // the core's row of each entry, in directory order (its index)
  ticked: new Set(),   // entry indexes ticked for a zip
  replaced: new Map(), // entry index -> the File that takes its place at the next save
  added: [],           // files added at the next save: {name: stored bytes, file: File}
  deleted: new Set(),  // entry indexes left out of the next save
  renamed: new Map(),  // entry index -> the stored name (bytes) it takes
  current: -1,         // the entry the preview shows and the keyboard is on
  filter: { text: "", ignoreCase: false },
  taken: null,         // the entry indexes the filter takes (null: every one)
  renaming: -1,        // the entry whose new name is being typed
  hashes: new Map(),   // entry index -> its SHA-256 (hex), once taken
  force: false,        // "unpack anyway", for the archive open
  sort: null,          // {key: "name", "start" or "size", descending}; null: directory order
  history: [],         // the changes made since opening or saving, each {what, before}
  // The view of the preview that the user chose for one entry; any other
  // entry opens in the view its bytes call for.
  preview: { index: -1, mode: null },
};

// A new archive: everything done to the one before is dropped, its filter
// too; the ways the user reads names (code page, letter case) stay.
export function startArchive(file, table) {
  state.file = file;
  state.ticked.clear();
  state.replaced.clear();
  state.added = [];
  state.deleted.clear();
  state.renamed.clear();
  state.hashes.clear();
  state.filter.text = "";
  state.taken = null;
  state.renaming = -1;
  state.force = false;
  state.sort = null;
  state.history = [];
  state.preview = { index: -1, mode: null };
  takeTable(table);
  state.current = -1;
}

// The table scanned again (the names read in another code page): the same
// entries, so what was done to them stays.
export function takeTable(table) {
  state.table = table;
  state.entries = table.entries;
}

export function isShown(index) {
  return state.taken === null || state.taken.has(index);
}

// How many bytes entry `e` will hold when saved: its replacement's, or
// what unpacking writes for it.
export function sizeOf(e) {
  const replacement = state.replaced.get(e.index);
  return replacement ? replacement.size : e.inFile + e.pastEnd;
}

const collator = new Intl.Collator(undefined, { numeric: true });
const kSortKeys = {
  name: (a, b) => collator.compare(a.name, b.name),
  start: (a, b) => a.start - b.start,
  size: (a, b) => sizeOf(a) - sizeOf(b),
};

export function isSortKey(key) {
  return Object.hasOwn(kSortKeys, key);
}

// Every entry in the order the table shows them: by the sort's column
// (entries alike in it by directory order), or in directory order.
export function orderedEntries() {
  if (!state.sort) return state.entries;
  const compare = kSortKeys[state.sort.key];
  const sign = state.sort.descending ? -1 : 1;
  return state.entries.slice().sort((a, b) => sign * compare(a, b) || a.index - b.index);
}

// A click on a column's head: ascending, then descending, then back to
// directory order; "index" goes back to directory order at once.
export function nextSort(key) {
  if (!isSortKey(key)) return null;
  if (!state.sort || state.sort.key !== key) return { key, descending: false };
  return state.sort.descending ? null : { key, descending: true };
}

// The entries the table shows, in the order it shows them.
export function shownIndexes() {
  return orderedEntries().map((e) => e.index).filter(isShown);
}

// --- Changes, and taking them back ---------------------------------------------

function snapshot() {
  return {
    replaced: new Map(state.replaced),
    added: state.added.slice(),
    deleted: new Set(state.deleted),
    renamed: new Map(state.renamed),
  };
}

// Makes a change to what the next save writes, remembered so that it can
// be undone (`what` says which, for the undo button).
export function change(what, make) {
  const before = snapshot();
  make();
  state.history.push({ what, before });
}

// Takes the last change back; returns what it was, or null when there is
// none. Ticks, the filter, the sort and the current row stay.
export function undo() {
  const last = state.history.pop();
  if (!last) return null;
  Object.assign(state, last.before);
  return last.what;
}

// Saved: the changes stay made, and can no longer be undone.
export function forgetChanges() {
  state.history = [];
}

export function hasChanges() {
  return state.replaced.size > 0 || state.added.length > 0 || state.deleted.size > 0 ||
    state.renamed.size > 0;
}

// The current row stays where it is while the filter shows it; else it is
// the first row shown (and stays where it was when the filter shows none).
export function keepCurrentShown() {
  if (state.current >= 0 && isShown(state.current)) return;
  const shown = shownIndexes();
  if (shown.length > 0) state.current = shown[0];
}
