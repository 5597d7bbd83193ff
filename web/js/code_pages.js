// The names' code pages the page offers (the select beside the filter), by
// the names parex --encoding takes, each read by the browser's decoder of
// that label; the core numbers them (parex_web_constants). Only those whose
// decoder gives the program's character for every code are offered:
// measured in Chromium against iconv, shift_jis and euc-kr do (shift_jis but
// for 0x80, a C1 control the core refuses either way), gbk and big5 do not
// (they read thousands of codes that iconv's CP936 and CP950 refuse), so 936
// and 950 are the program's alone.
const kDecoderLabel = { "cp932": "shift_jis", "cp949": "euc-kr", "utf-8": "utf-8" };

const utf8Encoder = new TextEncoder();
const encoders = new Map();  // label -> Map of character -> its bytes

// The encoder of a double-byte code page, built by decoding every code of
// it once (the page ships no table); the first code of a character wins.
function encoderOf(label) {
  if (encoders.has(label)) return encoders.get(label);
  const decoder = new TextDecoder(label, { fatal: true });
  const table = new Map();
  const add = (bytes) => {
    let text;
    try {
      text = decoder.decode(bytes);
    } catch (e) {
      return;
    }
    if ([...text].length === 1 && !table.has(text)) table.set(text, bytes);
  };
  for (let a = 0x80; a <= 0xff; a++) add(new Uint8Array([a]));
  for (let a = 0x81; a <= 0xfe; a++) {
    for (let b = 0x40; b <= 0xfe; b++) add(new Uint8Array([a, b]));
  }
  encoders.set(label, table);
  return table;
}

// `text` in code page `page` (a name --encoding takes), or null where a
// character has no form there.
export function encodeName(text, page) {
  const label = kDecoderLabel[page];
  if (label === "utf-8") return utf8Encoder.encode(text);
  const table = encoderOf(label);
  const parts = [];
  for (const c of text) {
    if (c.codePointAt(0) < 0x80) parts.push(c.codePointAt(0));
    else if (table.has(c)) parts.push(...table.get(c));
    else return null;
  }
  return new Uint8Array(parts);
}
