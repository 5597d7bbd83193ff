// Saving the archive again: what the program's edits write (parex -u,
// --delete, --rename), laid out by the core's packer, the data from the
// open archive and the files the user gave.
import { core } from "./core.js";
import { say } from "./dom.js";
import { entryBlob, saveBlob } from "./entry_bytes.js";
import { readableSize } from "./format.js";
import { hasChanges, state } from "./state.js";
import { words } from "./strings.js";

const utf8 = new TextDecoder("utf-8");

// The stored files of the new archive: each entry's replacement or the
// bytes unpacking writes for it, then the files added. Each keeps its
// entry: its own name as it stands (repeated, or refused by unpacking, as
// an edit keeps one), or the one it is renamed.
function packedFiles() {
  const files = state.entries.filter((e) => !state.deleted.has(e.index)).map((e) => {
    const name = state.renamed.get(e.index) || null;
    return { entry: e.index, name, shown: name ? utf8.decode(name) : e.name,
             blob: state.replaced.get(e.index) || entryBlob(e.index) };
  });
  for (const a of state.added) files.push({ name: a.name, shown: utf8.decode(a.name), blob: a.file });
  return files;
}

function packAdd(f) {
  if (f.entry === undefined) return core.pack.add(f.name, f.blob.size);
  return core.pack.keep(f.entry, f.blob.size, f.name);
}

function packProblem(files) {
  const { file, why } = core.pack.problem();
  return words.cannotSave(file < files.length ? files[file].shown : "", why);
}

// Saved with nothing changed, the archive comes back as its own bytes,
// whatever its layout. True when it was saved.
export function saveArchive() {
  if (!hasChanges()) {
    saveBlob(state.file, state.file.name);
    say(words.savedUnchanged);
    return true;
  }
  const files = packedFiles();
  core.pack.begin();
  for (const f of files) {
    if (!packAdd(f)) {
      say(packProblem(files));
      return false;
    }
  }
  if (!core.pack.plan()) {
    say(packProblem(files));
    return false;
  }
  const parts = [core.pack.block()];
  files.forEach((f, k) => {
    parts.push(f.blob);
    const padding = core.pack.storedSize(k) - f.blob.size;
    if (padding > 0) parts.push(new Uint8Array(padding));
  });
  saveBlob(new Blob(parts, { type: "application/octet-stream" }), state.file.name);
  say(words.saved(files.length, readableSize(core.pack.length())));
  return true;
}
