// An entry's bytes as unpacking writes them, and handing a Blob to the
// browser as a download.
import { state } from "./state.js";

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
export function entryBlob(i) {
  const e = state.entries[i];
  return new Blob([state.file.slice(e.start, e.start + e.inFile), pastEndBlob(e.pastEnd)],
                  { type: "application/octet-stream" });
}

// How many bytes unpacking writes for entry `e`.
export function entryLength(e) {
  return e.inFile + e.pastEnd;
}

export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
