// Figures and bytes as the page writes them.
import { words } from "./strings.js";

export function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function bytesOfHex(text) {
  const bytes = new Uint8Array(text.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(text.substr(2 * i, 2), 16);
  return bytes;
}

export function readableSize(n) {
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < words.units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? words.bytes(n) : `${value.toFixed(value < 10 ? 2 : 1)} ${words.units[unit]}`;
}

// Start and size as the listing line shows them: lower-case hexadecimal,
// the size as its 32 bits.
export function listingHex(n) {
  return (n >>> 0).toString(16).padStart(8, " ");
}

// A count of bytes as bytes, and in readable units when they differ.
export function bytesAndReadable(n) {
  const bytes = words.bytes(n.toLocaleString("en-US"));
  return n < 1024 ? bytes : `${bytes} (${readableSize(n)})`;
}

// A name as the page draws it: each control character as its visible
// symbol (U+2400 to U+241F for C0, U+2421 for DEL), and what would break
// the line (NEL, the line and paragraph separators) as U+2424, so that a
// name holding a newline or a tab stays on one line and shows it.
export function visibleName(text) {
  return text.replace(/[\x00-\x1f\x7f\x85\u2028\u2029]/g, (c) => {
    const code = c.charCodeAt(0);
    if (code < 0x20) return String.fromCharCode(0x2400 + code);
    return code === 0x7f ? "\u2421" : "\u2424";
  });
}
