// Every word the page shows, in English and in Japanese, in one place: the
// fixed labels that index.html marks (set from here as the page starts, and
// again when the language changes) and what the scripts write, figures
// coming in as arguments, already formatted. The findings are not here:
// their Japanese is the program's catalogue (po/ja.po), which the core
// carries. `words` is the chosen language's table; setLanguage swaps it in
// place, so whoever holds `words` reads the language chosen now.

// What the page says of a name that a later command line would read as an
// option (the core's rule, readsAsOption).
const kReadsAsOption = 'begins with "-", which a command line would read as an option';
const kReadsAsOptionJa = "「-」で始まり、コマンドラインがオプションと読んでしまいます";

const en = {
  lang: "en",
  // The labels that stand in index.html, each set by its data-words,
  // data-words-label (aria-label), data-words-placeholder or data-words-title.
  labels: {
    language: "Language",
    lead: "Open an archive to see, preview, take out and repack its entries. " +
      "Nothing leaves this computer: the page reads the file where it lies.",
    openArchive: "Open an archive",
    dropHint: "or drop it anywhere on the page",
    emptyHow: "Pick an archive with the button above, or drop one on this page. " +
      "Only its directory is read until you preview or take out an entry.",
    filter: "Filter",
    filterHint: "Wildcards * ? [...]; several patterns separated by spaces",
    ignoreCase: "ignore case, as Windows does",
    namesIn: "Names in",
    cp932: "code page 932 (Japanese)",
    cp949: "code page 949 (Korean)",
    utf8: "UTF-8",
    toolbar: "Entries",
    downloadAll: "Download all as zip",
    downloadTicked: "Download ticked as zip",
    saveArchive: "Save archive",
    showHashes: "show SHA-256 checksums",
    zipGo: "Write the zip",
    zipNo: "Don't write it",
    zipCancel: "Cancel the zip",
    addFile: "Add a file",
    addFilePick: "Pick a file to add",
    addNoFile: "no file picked",
    addAs: "as",
    add: "Add",
    headName: "Name",
    headStart: "Start",
    headSize: "Size",
    headActions: "Actions",
    headFindings: "Findings",
    keys: "Keys in the table: ↑ ↓ Home End Page Up/Down move; Shift with ↑ ↓ ticks a range; " +
      "Space ticks; Ctrl+A ticks all; Enter downloads; Delete deletes; F2 renames; " +
      "→ ← go through the row's buttons, Escape back to the row; Ctrl+Z undoes.",
    viewText: "Text",
    previewAuto: "UTF-8, else code page 932",
    previewCp932: "code page 932",
    viewHex: "Hex",
    previewTitle: "Preview",
    previewModes: "Show the entry as",
    back: "Back to the list",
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

  // The table: a row's name for a screen reader, its actions each named
  // with its entry, the short word of each in a narrow screen's menu.
  rowLabel: (name, size) => `${name}, ${size}`,
  tick: (name) => `Tick ${name}`,
  download: (name) => `Download ${name}`,
  replace: (name) => `Replace ${name}`,
  replaceFile: (name) => `File to replace ${name}`,
  delete: (name) => `Delete ${name}`,
  keep: (name) => `Keep ${name}`,
  rename: (name) => `Rename ${name}`,
  previewOf: (name) => `Preview ${name}`,
  actionsOf: (name) => `Actions for ${name}`,
  actionWord: { download: "Download", replace: "Replace", delete: "Delete", keep: "Keep",
                rename: "Rename", preview: "Preview", menu: "Actions" },
  // Each holds its short word: what a button shows is in its name.
  renameOk: (name) => `OK, rename ${name}`,
  renameOkShort: "OK",
  newNameFor: (name) => `New name for ${name}`,
  windowsRefuses: "Windows would refuse this name",
  replacedBy: (file, size) => `replaced by ${file} (${size})`,
  renamedTo: (name) => `renamed ${name}`,
  deletedOnSave: "deleted when the archive is saved",
  addedFrom: (file) => `added from ${file}`,
  addedIndex: "+",
  hashButton: (size) => `Hash ${size}`,
  hashLater: "larger than 64 MiB: read whole when asked ",
  ticked: (count) => `${count} ticked.`,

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

const ja = {
  lang: "ja",
  labels: {
    language: "言語",
    lead: "書庫を開いて、項目を見る、プレビューする、取り出す、作り直すことができます。" +
      "何もこのコンピューターの外に出ません。ページはファイルをその場で読みます。",
    openArchive: "書庫を開く",
    dropHint: "またはページのどこかにドロップ",
    emptyHow: "上のボタンで書庫を選ぶか、このページにドロップしてください。" +
      "項目をプレビューするか取り出すまで、読むのはディレクトリーだけです。",
    filter: "絞り込み",
    filterHint: "ワイルドカード * ? [...]。空白で区切って複数のパターン",
    ignoreCase: "Windows のように大文字と小文字を区別しない",
    namesIn: "名前の文字コード",
    cp932: "コードページ 932（日本語）",
    cp949: "コードページ 949（韓国語）",
    utf8: "UTF-8",
    toolbar: "項目",
    downloadAll: "すべてを zip でダウンロード",
    downloadTicked: "印を付けたものを zip でダウンロード",
    saveArchive: "書庫を保存",
    showHashes: "SHA-256 チェックサムを表示",
    zipGo: "zip を書く",
    zipNo: "書かない",
    zipCancel: "zip を取り消す",
    addFile: "ファイルを追加",
    addFilePick: "追加するファイルを選ぶ",
    addNoFile: "ファイル未選択",
    addAs: "名前",
    add: "追加",
    headName: "名前",
    headStart: "開始",
    headSize: "サイズ",
    headActions: "操作",
    headFindings: "検出事項",
    keys: "表のキー: ↑ ↓ Home End Page Up/Down で移動、Shift と ↑ ↓ で範囲に印、" +
      "Space で印、Ctrl+A ですべてに印、Enter でダウンロード、Delete で削除、F2 で名前の変更、" +
      "→ ← で行のボタンを巡り、Escape で行に戻る、Ctrl+Z で元に戻す。",
    viewText: "テキスト",
    previewAuto: "UTF-8、それ以外はコードページ 932",
    previewCp932: "コードページ 932",
    viewHex: "16 進",
    previewTitle: "プレビュー",
    previewModes: "項目の表示方法",
    back: "一覧に戻る",
    archiveArea: "書庫",
    toolsArea: "項目の操作",
    filterPlaceholder: "*.TXT  A*",
    addNamePlaceholder: "NAME.EXT",
    entriesTable: "項目",
    selectAll: "表示中のすべての項目に印",
    headIndexTitle: "ディレクトリーの順に戻す",
    textEncoding: "テキストの文字コード",
  },

  unreadableFolderOrGone: "フォルダーか、選んだ後に移動または削除されました",
  unreadableRefused: "システムが読み取りを許さないか、選んだ後に変わりました",
  isFolder: "フォルダーです",
  cannotOpen: (name, why, open) => `「${name}」を開けません: ${why}。` +
    (open ? `${open} は開いたままです。` : ""),
  guard: (times, bytes, length) => `項目の合計が書庫の長さの${times}です（${length} に対して ${bytes}）`,
  notAnArchive: (guard) => `この種類の書庫ではありません: ${guard}。` +
    "「それでも展開する」に印を付けない限り、何も取り出しません。",
  times: (figure) => ` ${figure} 倍`,
  timesOver: (count, scale, over) => ` ${count}${scale}倍${over ? "超" : ""}`,
  largeNumbers: [[1e8, "億"], [1e4, "万"], [1e3, "千"]],
  unpackAnyway: (bytes) => `それでも展開する: ${bytes} を書き出します`,
  summary: (name, size, count, problems) => `${name}: ${size}、${count} 項目、` +
    (problems === 0 ? "問題なし" : `問題 ${problems} 件`),
  filterCount: (shown, all) => `${all} 項目中 ${shown} 項目`,
  noEntries: "この書庫には項目がありません。",

  bytes: (n) => `${n} バイト`,
  units: ["バイト", "KiB", "MiB", "GiB"],
  unitSymbols: ["B", "KiB", "MiB", "GiB"],
  exactSize: (bytes, directory) => `${bytes} バイト。ディレクトリーの値は 0x${directory}`,
  newSize: (bytes, file) => `${bytes} バイト、${file} から`,
  hexStart: (hex) => `0x${hex}`,

  rowLabel: (name, size) => `${name}、${size}`,
  tick: (name) => `${name} に印を付ける`,
  download: (name) => `${name} をダウンロード`,
  replace: (name) => `${name} を置き換え`,
  replaceFile: (name) => `${name} と置き換えるファイル`,
  delete: (name) => `${name} を削除`,
  keep: (name) => `${name} を残す`,
  rename: (name) => `${name} の名前を変更`,
  previewOf: (name) => `${name} をプレビュー`,
  actionsOf: (name) => `${name} の操作`,
  actionWord: { download: "ダウンロード", replace: "置き換え", delete: "削除", keep: "残す",
                rename: "名前を変更", preview: "プレビュー", menu: "操作" },
  renameOk: (name) => `${name} の名前を決定`,
  renameOkShort: "決定",
  newNameFor: (name) => `${name} の新しい名前`,
  windowsRefuses: "Windows はこの名前を拒みます",
  replacedBy: (file, size) => `${file}（${size}）で置き換え`,
  renamedTo: (name) => `${name} に名前を変更`,
  deletedOnSave: "書庫の保存時に削除",
  addedFrom: (file) => `${file} から追加`,
  addedIndex: "+",
  hashButton: (size) => `${size} のハッシュを取る`,
  hashLater: "64 MiB を超えるため、求められたときに全体を読みます ",
  ticked: (count) => `${count} 項目に印。`,

  undo: (what) => `${what}を元に戻す`,
  undone: (what) => `元に戻しました: ${what}。`,
  changeReplace: (name) => `${name} の置き換え`,
  changeDelete: (name) => `${name} の削除`,
  changeKeep: (name) => `${name} を残すこと`,
  changeRename: (name) => `${name} の新しい名前`,
  changeAdd: (name) => `${name} の追加`,
  cannotReplace: (file, name, why) => `「${file}」で ${name} を置き換えられません: ${why}。`,
  willReplace: (name, file) => `書庫の保存時に ${name} を ${file} で置き換えます。`,
  willDelete: (name) => `書庫の保存時に ${name} を削除します。`,
  stays: (name) => `${name} を残します。`,
  onlyAscii: (text) => `「${text}」: ここでは印字可能な ASCII 文字の名前だけを付けられます。`,
  willRename: (name, text) => `書庫の保存時に ${name} の名前を ${text} にします。`,
  pickFirst: "先に追加するファイルを選んでください。",
  noForm: (text, page) => `「${text}」: この名前のある文字は ${page} に形がありません。`,
  willAdd: (text) => `書庫の保存時に ${text} を追加します。`,

  savedUnchanged: "変更せずに保存しました。",
  cannotSave: (name, why) => `保存できません: 「${name}」: ${why}。`,
  saved: (count, size) => `${count} ファイルを保存しました（${size}）。`,

  notTakenOut: (name, why) => `「${name}」は取り出しません: ${why}。` +
    "それでも取り出すには「それでも展開する」に印を付けてください。",
  itReadsAsOption: kReadsAsOptionJa,
  noZipRefused: (why) => `zip を書きません: ${why}。` +
    "それでも書くには「それでも展開する」に印を付けてください。",
  zipUnderWay: "zip を作成中です。先に答えるか取り消してください。",
  leftOutNameRefused: "展開はこの名前を拒みます",
  leftOutReplaced: "同じ名前の後の項目がこれを置き換えます",
  leftOutReadsAsOption: `${kReadsAsOptionJa}。「それでも展開する」で入ります`,
  leftOut: (name, why) => `${name}: ${why}`,
  leftOutCount: (n) => (n ? `。${n} 項目を除き、下に挙げます。` : "。"),
  nothingToZip: "zip に入れるものがありません。",
  zipTooLarge: (size, limit) => `zip を書きません: ${size} になり、このブラウザーは書きながら` +
    `ファイルに保存できないため、${limit} を超える zip をメモリーでは作りません。` +
    "印を減らすか、書きながら保存できるブラウザーを使ってください。",
  noZip: "zip を書きませんでした。",
  noZipBecause: (why) => `zip を書きません: ${why}`,
  noZipFailed: (why) => `zip を書きません: ${why}。`,
  zipWriting: (count, size, leftOut) => `${count} 項目の zip を書いています、${size}${leftOut}`,
  zipWritten: (count, leftOut) => `${count} 項目の zip を書きました${leftOut}`,
  zipQuestion: (size, times) => `この zip は ${size}` +
    (times === null ? "" : `、書庫の長さの ${times} 倍`) + "になります。書きますか？",
  zipProgress: (done, total) => `zip を書いています: ${total} 中 ${done}`,
  zipCancelled: "zip を取り消しました。何も保存していません。",

  noName: "（名前なし）",
  storedNameBytes: (hex) => `格納された名前のバイト: ${hex}`,
  mediaButton: { img: "画像", audio: "音声", video: "動画" },
  theReplacement: (file) => `置き換えるファイル ${file}`,
  firstBytes: (shown, all) => `${all} バイト中の最初の ${shown} バイト`,
  readAs: (encoding) => (encoding === "shift_jis" ? "コードページ 932 として読みました" : "UTF-8 として読みました"),
  fill: (count, byte) => `${count} バイトの埋め草（${byte}）`,
  noText: "テキストとして読めないバイトのため、16 進で表示",
};

export const languages = { en, ja };

export const words = { ...en };

// Makes `lang` ("en" or "ja") the language of every word from now on.
export function setLanguage(lang) {
  Object.assign(words, languages[lang] || en);
}

// The language to start in: the one chosen before, else the browser's
// first language that the page has, else English.
export function startingLanguage(stored, browserLanguages) {
  if (Object.hasOwn(languages, stored || "")) return stored;
  for (const tag of browserLanguages) {
    const primary = String(tag).toLowerCase().split("-")[0];
    if (Object.hasOwn(languages, primary)) return primary;
  }
  return "en";
}
