// The page's one state: the open archive as the core found it, and what
// the user has done to it. The table, the summary and the preview are drawn
// from it alone; nothing is kept in the DOM that is not drawn from here.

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
  preview: { mode: "text" },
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

// The entries the table shows, in the order it shows them.
export function shownIndexes() {
  return state.entries.map((e) => e.index).filter(isShown);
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

// What the bytes of entry `index` are at the next save: its replacement,
// or null for its own.
export function replacementOf(index) {
  return state.replaced.get(index) || null;
}
