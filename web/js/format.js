// Figures and bytes as the page writes them.
import { words } from "./strings.js";

export function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// `n` bytes in the largest unit that leaves a figure of at least 1: the
// figure and the unit's number (0: bytes, 1: KiB, ...).
function scaled(n) {
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < words.units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return { value, unit };
}

export function readableSize(n) {
  const { value, unit } = scaled(n);
  return unit === 0 ? words.bytes(n) : `${value.toFixed(value < 10 ? 2 : 1)} ${words.units[unit]}`;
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

// A size for the table's column: the figure and its unit apart, so that a
// column of them lines up (the figure right, its tenths under each other,
// the unit left): "928", "B" or "2.6", "KiB".
export function sizeParts(n) {
  const { value, unit } = scaled(n);
  // A count of bytes has no tenths; it stands as far left as one that has.
  const figure = unit === 0 ? `${n}  ` : value.toFixed(1);
  return { figure, unit: words.unitSymbols[unit] };
}

// How many times its length an archive's entries add up to, as a person
// reads it: the tenths while they matter, then whole times, then in
// thousands, millions or billions ("over 5 million times").
export function readableTimes(whole, tenths) {
  if (whole < 100) return words.times(`${whole}.${tenths}`);
  for (const [scale, name] of words.largeNumbers) {
    if (whole >= scale) {
      const count = Math.floor(whole / scale);
      return words.timesOver(count, name, whole > count * scale || tenths > 0);
    }
  }
  return words.times(String(whole));
}

// The guard's verdict on the archive, from the core's figures.
export function guardWords(table) {
  const [whole, tenths, bytes, length] = table.guardFigures;
  return words.guard(readableTimes(whole, tenths), readableSize(bytes), readableSize(length));
}
