// Every word the page shows, in one place: the fixed labels that
// index.html marks (set from here as the page starts) and what the scripts
// write, figures coming in as arguments, already formatted. Another
// language is another such table.

// What the page says of a name that a later command line would read as an
// option (the core's rule, readsAsOption).
const kReadsAsOption = 'begins with "-", which a command line would read as an option';

export const words = {
  // The labels that stand in index.html, each set by its data-words,
  // data-words-label (aria-label), data-words-placeholder or data-words-title.
  labels: {
    lead: "Open an archive to see, preview, take out and repack its entries. " +
      "Nothing leaves this computer: the page reads the file where it lies.",
    openArchive: "Open an archive",
    dropHint: "or drop it anywhere on the page",
    filter: "Filter",
    ignoreCase: "ignore case, as Windows does",
    namesIn: "Names in",
    cp932: "code page 932 (Japanese)",
    cp949: "code page 949 (Korean)",
    utf8: "UTF-8",
    downloadAll: "Download all as zip",
    downloadTicked: "Download ticked as zip",
    saveArchive: "Save archive",
    showHashes: "show SHA-256 checksums",
    zipGo: "Write the zip",
    zipNo: "Don't write it",
    zipCancel: "Cancel the zip",
    addFile: "Add a file",
    addAs: "as",
    add: "Add",
    headName: "Name",
    headStart: "Start",
    headSize: "Size",
    headActions: "Take out / replace / delete / rename",
    headFindings: "Findings",
    keys: "Keys in the table: ↑ ↓ Home End Page\u00a0Up/Down move, Space ticks, Enter downloads the entry.",
      viewText: "Text",
    previewAuto: "UTF-8, else code page 932",
    previewCp932: "code page 932",
    viewHex: "Hex",
    archiveArea: "The archive",
    toolsArea: "What to do with the entries",
    filterPlaceholder: "*.TXT  A*",
    addNamePlaceholder: "NAME.EXT",
    entriesTable: "Entries",
    selectAll: "Tick every entry shown",
    headIndexTitle: "Back to the directory's order",
    textEncoding: "Text encoding",
  },

  // Opening
  unreadableFolderOrGone: "it is a folder, or it was moved or deleted after it was chosen",
  unreadableRefused: "the system would not let it be read, or it changed after it was chosen",
  isFolder: "it is a folder",
  cannotOpen: (name, why, open) => `Cannot open "${name}": ${why}.` + (open ? ` ${open} stays open.` : ""),
  // The guard's verdict: how many times its length the entries add up to
  // (readableTimes), the bytes against the length, in readable units.
  guard: (times, bytes, length) =>
    `its entries add up to ${times} its length (${bytes} against ${length})`,
  notAnArchive: (guard) => `Not an archive of this kind: ${guard}. ` +
    'Nothing is taken out of it unless "Unpack anyway" is ticked.',
  times: (figure) => `${figure} times`,
  timesOver: (count, scale, over) => `${over ? "over " : ""}${count} ${scale} times`,
  largeNumbers: [[1e9, "billion"], [1e6, "million"], [1e3, "thousand"]],
  unpackAnyway: (bytes) => `Unpack anyway: this writes ${bytes}`,
  summary: (name, size, count, problems) =>
    `${name}: ${size}, ${count} ${count === 1 ? "entry" : "entries"}, ` +
    (problems === 0 ? "no problems" : `${problems} problem${problems === 1 ? "" : "s"} found`),
  filterCount: (shown, all) => `${shown} of ${all} entries`,
  noEntries: "This archive holds no entries.",

  // Units
  bytes: (n) => `${n} bytes`,
  units: ["bytes", "KiB", "MiB", "GiB"],
  unitSymbols: ["B", "KiB", "MiB", "GiB"],
  exactSize: (bytes, directory) => `${bytes} bytes; the directory gives 0x${directory}`,
  newSize: (bytes, file) => `${bytes} bytes, from ${file}`,
  hexStart: (hex) => `0x${hex}`,

  // The table
  tick: (name) => `Tick ${name}`,
  replace: (name) => `Replace ${name}`,
  download: "Download",
  delete: "Delete",
  keep: "Keep",
  rename: "Rename",
  renameOk: "OK",
  newNameFor: (name) => `New name for ${name}`,
  windowsRefuses: "Windows would refuse this name",
  replacedBy: (file, size) => `replaced by ${file} (${size})`,
  renamedTo: (name) => `renamed ${name}`,
  deletedOnSave: "deleted when the archive is saved",
  addedFrom: (file) => `added from ${file}`,
  addedIndex: "+",
  hashButton: (size) => `Hash ${size}`,
  hashLater: "larger than 64 MiB: read whole when asked ",

  // Changes, and taking them back
  undo: (what) => `Undo ${what}`,
  undone: (what) => `Undone: ${what}.`,
  changeReplace: (name) => `the replacement of ${name}`,
  changeDelete: (name) => `the deletion of ${name}`,
  changeKeep: (name) => `keeping ${name}`,
  changeRename: (name) => `the new name of ${name}`,
  changeAdd: (name) => `adding ${name}`,
  cannotReplace: (file, name, why) => `"${file}" cannot replace ${name}: ${why}.`,
  willReplace: (name, file) => `${name} will be replaced by ${file} when the archive is saved.`,
  willDelete: (name) => `${name} will be deleted when the archive is saved.`,
  stays: (name) => `${name} stays.`,
  onlyAscii: (text) => `"${text}": only a name of printable ASCII characters can be given here.`,
  willRename: (name, text) => `${name} will be renamed ${text} when the archive is saved.`,
  pickFirst: "Pick a file to add first.",
  noForm: (text, page) => `"${text}": a character of this name has no form in ${page}.`,
  willAdd: (text) => `${text} will be added when the archive is saved.`,

  // Saving
  savedUnchanged: "Saved unchanged.",
  cannotSave: (name, why) => `Cannot save: "${name}": ${why}.`,
  saved: (count, size) => `Saved ${count} files (${size}).`,

  // Taking out
  notTakenOut: (name, why) => `"${name}" is not taken out: ${why}. ` +
    'Tick "Unpack anyway" to take it out all the same.',
  itReadsAsOption: `it ${kReadsAsOption}`,
  noZipRefused: (why) => `No zip written: ${why}. Tick "Unpack anyway" to write it all the same.`,
  zipUnderWay: "A zip is under way: answer or cancel it first.",
  leftOutNameRefused: "unpacking would refuse its name",
  leftOutReplaced: "a later entry of the same name replaces it",
  leftOutReadsAsOption: `${kReadsAsOption}; "Unpack anyway" puts it in`,
  leftOut: (name, why) => `${name}: ${why}`,
  leftOutCount: (n) => (n ? `; ${n} left out, listed below.` : "."),
  nothingToZip: "Nothing to put into a zip.",
  zipTooLarge: (size, limit) => `No zip written: it would be ${size}, and this browser cannot ` +
    `write a file as it goes, so the page builds no zip over ${limit} ` +
    "in its memory. Tick fewer entries, or use a browser that offers to save a file as it is written.",
  noZip: "No zip written.",
  noZipBecause: (why) => `No zip written: ${why}`,
  noZipFailed: (why) => `No zip written: ${why}.`,
  zipWriting: (count, size, leftOut) => `Writing a zip of ${count} entries, ${size}${leftOut}`,
  zipWritten: (count, leftOut) => `Zip of ${count} entries written${leftOut}`,
  zipQuestion: (size, times) => `This zip will be ${size}` +
    (times === null ? "" : `, ${times} times the archive's length`) + ". Write it?",
  zipProgress: (done, total) => `Writing the zip: ${done} of ${total}`,
  zipCancelled: "Zip cancelled; nothing was saved.",

  // The preview
  noName: "(no name)",
  storedNameBytes: (hex) => `stored name bytes: ${hex}`,
  mediaButton: { img: "Image", audio: "Sound", video: "Video" },
  theReplacement: (file) => `the file that replaces it, ${file}`,
  firstBytes: (shown, all) => `the first ${shown} of ${all} bytes`,
  readAs: (encoding) => (encoding === "shift_jis" ? "read as code page 932" : "read as UTF-8"),
  fill: (count, byte) => `${count} bytes of fill (${byte})`,
  noText: "bytes that read as no text, shown in hexadecimal",
};
