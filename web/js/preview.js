// The preview of the current entry: text, hexadecimal, or an image, a sound
// or a video where its first bytes say so. Nothing an archive holds (SVG,
// HTML) is ever run or laid out as a page.
import { $, element } from "./dom.js";
import { entryBlob } from "./entry_bytes.js";
import { visibleName } from "./format.js";
import { state } from "./state.js";
import { words } from "./strings.js";

const kPreviewBytes = 64 * 1024;
const kHexBytes = 4096;

// The kind of an entry's bytes, by their first bytes alone: only raster
// images, sound and video that the browser plays, each under a fixed type.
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

// The bytes at the end of `bytes` that are fill: a run of 0xFF (what
// unpacking writes past the archive's end, or a medium's erased bytes) or
// of 0x00 (padding); {count, byte}, count 0 where there is none.
function trailingFill(bytes) {
  const last = bytes.length > 0 ? bytes[bytes.length - 1] : -1;
  if (last !== 0x00 && last !== 0xff) return { count: 0, byte: "" };
  let at = bytes.length;
  while (at > 0 && bytes[at - 1] === last) at -= 1;
  return { count: bytes.length - at, byte: last === 0xff ? "0xFF" : "0x00" };
}

// What of the head read is content, and the fill at the entry's end: in
// sight where the head is the whole entry; else, of the archive's own bytes,
// the 0xFF that unpacking writes past the archive's end, known from the
// core's figures (a replacement's end stays unseen).
// `cut` says whether the content stops inside what the entry holds.
function splitFill(e, replacement, head, cut) {
  if (!cut) {
    const fill = trailingFill(head);
    return { fill, content: head.subarray(0, head.length - fill.count), cut: false };
  }
  if (replacement || e.pastEnd === 0) return { fill: { count: 0 }, content: head, cut: true };
  return { fill: { count: e.pastEnd, byte: "0xFF" }, content: head.subarray(0, e.inFile),
           cut: e.inFile > head.length };
}

// `bytes` as text in `label`, or null where they are none: a byte that is
// no character there, or controls that no text holds (beyond tabs, line
// and page breaks). `cut` says the bytes stop inside the entry, where a
// character may be cut too.
function asText(bytes, label, cut) {
  let text;
  try {
    text = new TextDecoder(label, { fatal: true }).decode(bytes, { stream: cut });
  } catch (e) {
    return null;
  }
  return /[\x00-\x08\x0e-\x1a\x1c-\x1f\x7f]/.test(text) ? null : text;
}

// What the bytes are, which decides the first view: "media" (an image, a
// sound, a video), "text" (UTF-8, else code page 932) or "hex" (other).
function firstView(kind, bytes, cut) {
  if (kind) return "media";
  if (bytes.length === 0) return "text";
  return asText(bytes, "utf-8", cut) !== null || asText(bytes, "shift_jis", cut) !== null
    ? "text" : "hex";
}

// The text of `bytes` in the encoding chosen, or UTF-8 where they are
// that, else code page 932.
function decodeText(bytes, cut) {
  const chosen = $("preview-encoding").value;
  if (chosen !== "auto") return [new TextDecoder(chosen).decode(bytes), chosen];
  try {
    return [new TextDecoder("utf-8", { fatal: true }).decode(bytes, { stream: cut }), "utf-8"];
  } catch (e) {
    return [new TextDecoder("shift_jis").decode(bytes, { stream: cut }), "shift_jis"];
  }
}

// The view of the current entry: the one the user chose for it, or what
// its bytes call for.
export function chooseView(mode) {
  state.preview = { index: state.current, mode };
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

let previewUrl = null;
let previewToken = 0;

// Draws the current entry in the state's mode. The entry's head is read
// asynchronously, so what the preview shows lags the click that asked for
// it: `#preview`'s data-drawn names what is on screen once it is complete
// ("INDEX MODE", or "none"), and is empty while a drawing is under way, so
// whatever waits for the preview waits for that, not for time.
export async function showPreview() {
  const token = ++previewToken;
  if (previewUrl) URL.revokeObjectURL(previewUrl);
  previewUrl = null;
  const body = $("preview-body");
  const current = state.current;
  $("preview").dataset.drawn = "";
  if (current < 0 || current >= state.entries.length) {
    $("preview-name").textContent = words.labels.previewTitle;
    $("preview-bytes").textContent = "";
    $("preview-note").textContent = "";
    body.replaceChildren();
    $("preview").dataset.drawn = "none";
    return;
  }
  const e = state.entries[current];
  const replacement = state.replaced.get(current);
  const blob = replacement || entryBlob(current);
  $("preview-name").textContent = e.name ? visibleName(e.name) : words.noName;
  $("preview-bytes").textContent =
    words.storedNameBytes(e.nameBytes.replace(/(..)(?!$)/g, "$1 "));
  const head = new Uint8Array(await blob.slice(0, kPreviewBytes).arrayBuffer());
  if (token !== previewToken) return;
  const kind = mediaKind(head);
  const mediaButton = $("preview-media-button");
  mediaButton.hidden = !kind;
  if (kind) mediaButton.textContent = words.mediaButton[kind[0]];
  // Fill at the end is told as such, not drawn as characters.
  const cut = blob.size > head.length;
  const { fill, content, cut: contentCut } = splitFill(e, replacement, head, cut);
  const chosen = state.preview.index === current ? state.preview.mode : null;
  let mode = chosen || firstView(kind, content, contentCut);
  if (mode === "media" && !kind) mode = "text";
  const note = [];
  if (replacement) note.push(words.theReplacement(replacement.name));
  if (fill.count > 0) note.push(words.fill(fill.count, fill.byte));
  if (mode === "media") {
    previewUrl = URL.createObjectURL(new Blob([blob], { type: kind[1] }));
    const media = document.createElement(kind[0]);
    media.src = previewUrl;
    if (kind[0] !== "img") media.controls = true;
    media.alt = "";
    body.replaceChildren(media);
  } else if (mode === "hex") {
    if (!chosen) note.push(words.noText);
    const shown = head.subarray(0, kHexBytes);
    if (blob.size > shown.length) note.push(words.firstBytes(shown.length, blob.size));
    body.replaceChildren(element("pre", hexDump(shown, 0), "hex"));
  } else {
    const [text, encoding] = decodeText(content, contentCut);
    if (content.length > 0) note.push(words.readAs(encoding));
    if (cut) note.push(words.firstBytes(head.length, blob.size));
    body.replaceChildren(element("pre", text));
  }
  $("preview-note").textContent = note.join("; ");
  $("preview").dataset.drawn = `${current} ${mode}`;
}
