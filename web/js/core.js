// The core's binding: the program's own pure sources compiled to
// WebAssembly (parex_core.js, its door src/wasm/parex_web.cc). The page
// hands it the directory block and takes the whole table back as one JSON
// text; names, patterns and stored names go over as bytes.

const utf8 = new TextDecoder("utf-8");
const encoder = new TextEncoder();

// The calls the page makes of the core, once loadCore has loaded it.
export let core = null;

export async function loadCore() {
  // The module's bytes come from the page's shell (shell.js): fetched when
  // served, from a script of base64 text from file://.
  /* global createParexCore, parexShell */
  const m = await createParexCore({ wasmBinary: await parexShell.coreBytes() });
  const text = (pointer, length) => utf8.decode(m.HEAPU8.subarray(pointer, pointer + length));
  const json = (pointer) => JSON.parse(text(pointer, m._parex_web_json_length()));
  const bytes = (pointer, length) => m.HEAPU8.slice(pointer, pointer + length);

  // Puts `data` where the core takes text; false if it does not fit.
  const toCore = (data) => {
    if (data.length > m._parex_web_text_capacity()) return false;
    m.HEAPU8.set(data, m._parex_web_text());
    return true;
  };

  const constants = json(m._parex_web_constants());
  let blockLength = 0;
  let archiveLength = 0;

  // The table of the archive whose start the core holds: entries numbered
  // in directory order.
  const scan = () => {
    m._parex_web_open(blockLength, archiveLength);
    const table = json(m._parex_web_table());
    table.entries.forEach((e, index) => { e.index = index; });
    return table;
  };

  core = {
    // How many bytes of an archive's start a scan takes.
    blockSize: constants.blockSize,

    // Where a zip holds an entry, by the door's names (inZip, nameRefused,
    // replaced, readsAsOption), and the code pages' numbers by the names
    // --encoding takes.
    zipPlace: constants.zipPlace,
    codePages: Object.keys(constants.codePage),

    // Reads names in code page `name` from the next scan on.
    setCodePage(name) {
      m._parex_web_set_code_page(constants.codePage[name]);
    },

    // Scans `block`, the start of an archive of `length` bytes.
    open(block, length) {
      m.HEAPU8.set(block, m._parex_web_block());
      blockLength = block.length;
      archiveLength = length;
      return scan();
    },

    // Scans the same block again (after the names' code page changed).
    rescan: scan,

    // The indexes of the `count` entries that the filter `pattern` takes;
    // null where the patterns do not fit the core's room.
    filter(pattern, ignoreCase, count) {
      const data = encoder.encode(pattern);
      if (!toCore(data)) return null;
      m._parex_web_filter(data.length, ignoreCase);
      const taken = new Set();
      for (let i = 0; i < count; i++) if (m._parex_web_filter_takes(i)) taken.add(i);
      return taken;
    },

    // A new archive laid out as -c lays it out; each call false, with
    // problem() telling why, where the packer refuses.
    pack: {
      begin: () => m._parex_web_pack_begin(),
      add: (name, size) => toCore(name) && Boolean(m._parex_web_pack_add(name.length, size)),
      keep: (index, size, name) => toCore(name || new Uint8Array(0)) &&
        Boolean(m._parex_web_pack_keep(index, size, Boolean(name), name ? name.length : 0)),
      plan: () => Boolean(m._parex_web_pack_plan()),
      problem: () => ({
        file: m._parex_web_pack_problem_file(),
        why: text(m._parex_web_pack_problem(), m._parex_web_pack_problem_length()),
      }),
      block: () => bytes(m._parex_web_pack_block(), constants.blockSize),
      storedSize: (k) => m._parex_web_pack_stored_size(k),
      length: () => m._parex_web_pack_length(),
    },
  };
}
