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
