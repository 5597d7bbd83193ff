// The page's door into the core, compiled to WebAssembly: the scan of a
// directory block the page has read, the findings of --test, the matcher of
// --include, what unpacking would write for each entry and the layout of
// -c, all from the program's own pure sources. It reads and writes no file:
// the page reads the block and each entry's slice itself and hands over the
// bytes, and builds what it saves from the figures given here.
//
// One archive and one repack are held at a time, in static storage, as the
// program holds its run's state; every function is called from the page's
// one thread. Texts go out as a pointer and a length into that storage,
// valid until the next call that changes it. Figures that may pass 2^31 go
// out as doubles, which hold every integer below 2^53 exactly.
#include <emscripten/emscripten.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "archive/archive.h"
#include "archive/layout.h"
#include "library/archive_start.h"
#include "library/findings.h"
#include "library/names.h"
#include "library/pack_rules.h"
#include "library/patterns.h"
#include "library/unicode_names.h"
#include "library/utf8.h"
#include "platform/japanese_catalogue.h"
#include "platform/platform.h"
#include "platform/windows_names.h"

namespace parex {

namespace {

// Whether a zip of the archive holds an entry; the page compares with these
// by their names in parex_web_constants, so the values live here alone.
enum ZipPlace : int {
  kInZip = 0,          ///< under its decoded name
  kNameRefused = 1,    ///< unpacking with --unicode would refuse the name
  kReplaced = 2,       ///< a later entry of the same name replaces its file
  kReadsAsOption = 3,  ///< under its decoded name, but only when forced: it reads as an option
};

// What the page shows and does for one entry.
struct WebEntry {
  ArchiveEntry entry;
  ShownName decoded;       ///< the name decoded from the chosen code page, as the page shows it
  Findings findings;       ///< what --test finds, by the stored bytes as the Linux build reads them
  bool windows_refuses;    ///< a name the Linux build creates, in which Windows finds no plain one
  bool reads_as_option;    ///< a later command line would read the name as an option
  ZipPlace zip;            ///< whether a zip of the archive holds it, or why not
  std::uint64_t in_file;   ///< bytes unpacking copies from the archive
  std::uint64_t past_end;  ///< bytes after them that unpacking writes as 0xFF
};

// The archive the page has open.
struct WebArchive {
  ArchiveStart start;
  WebEntry entries[kMaxEntries];
  std::size_t count;
  Findings findings;       ///< what --test finds of the archive as a whole
  bool refused;            ///< the garbage guard refuses to unpack it
  TextCodePage code_page;  ///< what names are read as (the select beside the filter)
};

WebArchive archive;

// Room for the text the page hands over: a filter's patterns, a stored name.
constexpr std::size_t kTextCapacity = 4096;
char text_in[kTextCapacity];

// The Japanese of the finding that parex_web_finding_japanese or
// parex_web_archive_finding_japanese gave last.
char japanese_text[kUsersFindingCapacity];
std::size_t japanese_length;

// Composes finding `k` of `findings` from the catalogue's form of its
// format (its English where the catalogue has none) into japanese_text.
const char* japanese_finding(const Findings& findings, std::size_t k) {
  japanese_length = 0;
  if (k >= findings.count) return "";
  const FindingWords& words = findings.words[k];
  const std::string_view japanese = catalogue_japanese(words.format);
  // Each form of the catalogue is a whole literal, followed by a 0x00.
  const char* format = japanese.empty() ? words.format : japanese.data();
  japanese_length = word_finding(words, format, japanese_text, sizeof japanese_text);
  return japanese_text;
}

// The filter box: its patterns point into a copy of the text they came from.
Selection selection;
char pattern_text[kTextCapacity];

// A new archive being laid out as -c lays it out.
struct WebPack {
  std::uint64_t sizes[kMaxEntries];
  DirectoryRecord records[kMaxEntries];
  ShownName shown[kMaxEntries];
  std::size_t count;
  LayoutPlan plan;
  unsigned char block[kDirectoryBlockSize];
  std::string_view problem;   ///< the last refusal's text
  std::size_t problem_file;   ///< which file it is about
  bool renamed[kMaxEntries];  ///< its name is one the user gave an entry: no other may hold it
};

WebPack pack;

// The UTF-8 name as Windows reads it (UTF-16), for its own name rules; a
// byte that is no character stands as U+FFFD, as the decoder gives it.
bool windows_refuses(std::string_view utf8) {
  char16_t units[2 * kMaxShownNameLength];
  std::size_t count = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Char c = utf8_char_at(utf8, at);
    const std::uint32_t scalar = c.length == 0 ? 0xFFFD : c.scalar;
    at += c.length == 0 ? 1 : c.length;
    if (scalar >= 0x10000) {
      units[count++] = static_cast<char16_t>(0xD800 + ((scalar - 0x10000) >> 10));
      units[count++] = static_cast<char16_t>(0xDC00 + ((scalar - 0x10000) & 0x3FF));
    } else {
      units[count++] = static_cast<char16_t>(scalar);
    }
  }
  return is_reserved_windows_name({units, count});
}

bool may_go_in_zip(ZipPlace place) { return place == kInZip || place == kReadsAsOption; }

// Which entries a zip of the archive holds: those that unpacking with
// --unicode (the zip's names are UTF-8) would create (a name that reads as
// an option only when forced, as unpacking creates it only then), and of a
// name that repeats only the last, whose file unpacking leaves standing.
void mark_zip_entries() {
  for (std::size_t i = 0; i < archive.count; ++i) {
    WebEntry& e = archive.entries[i];
    e.zip = !is_creatable_name({e.entry, e.decoded, true}) ? kNameRefused
            : e.reads_as_option                            ? kReadsAsOption
                                                           : kInZip;
  }
  for (std::size_t i = 0; i < archive.count; ++i) {
    WebEntry& e = archive.entries[i];
    for (std::size_t j = i + 1; may_go_in_zip(e.zip) && j < archive.count; ++j) {
      const WebEntry& later = archive.entries[j];
      if (may_go_in_zip(later.zip) &&
          same_file_name(shown_name_text(later.decoded), shown_name_text(e.decoded),
                         NameEncoding::kUtf8)) {
        e.zip = kReplaced;
      }
    }
  }
}

const WebEntry* entry_at(std::size_t index) {
  return index < archive.count ? &archive.entries[index] : nullptr;
}

// --- The table as JSON ------------------------------------------------------
// The page takes the whole table in one call, as one JSON text, rather than
// a figure at a time: what a row shows is then read in one place.

// JSON being written into fixed storage. Its room (kMostTableJson) is the
// most a table can take; were it ever short, the text would end early and
// the page's JSON.parse fail aloud rather than show a table cut short.
struct JsonOut {
  char* bytes;
  std::size_t capacity;
  std::size_t length;
};

void put(JsonOut* out, std::string_view text) {
  if (out->length + text.size() > out->capacity) {
    out->length = out->capacity;  // full: nothing more is written
    return;
  }
  std::memcpy(out->bytes + out->length, text.data(), text.size());
  out->length += text.size();
}

// At most kMostEscaped bytes for each byte of a string (a control as a
// six-character escape).
constexpr std::size_t kMostEscaped = 6;

// `text` as a JSON string: quotes, backslashes and controls escaped; other
// bytes as they are (the page decodes the whole as UTF-8).
void put_string(JsonOut* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  put(out, "\"");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      const char escaped[] = {'\\', c};
      put(out, {escaped, 2});
    } else if (byte < 0x20) {
      const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      put(out, {escaped, sizeof escaped});
    } else {
      put(out, {&c, 1});
    }
  }
  put(out, "\"");
}

// A figure: every one the page is given lies below 2^53, which a JSON
// number holds exactly.
void put_number(JsonOut* out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  put(out, {digits, static_cast<std::size_t>(end - digits)});
}

void put_key(JsonOut* out, std::string_view key) {
  put_string(out, key);
  put(out, ":");
}

void put_hex(JsonOut* out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  put(out, "\"");
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char pair[] = {kHex[byte >> 4], kHex[byte & 0xF]};
    put(out, {pair, 2});
  }
  put(out, "\"");
}

// The findings in English under `key`, and in the catalogue's Japanese
// under `key` and "Ja".
void put_findings(JsonOut* out, std::string_view key, std::string_view japanese_key,
                  const Findings& findings, std::size_t count) {
  put_key(out, key);
  put(out, "[");
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) put(out, ",");
    put_string(out, finding_text(findings, k));
  }
  put(out, "],");
  put_key(out, japanese_key);
  put(out, "[");
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) put(out, ",");
    const char* text = japanese_finding(findings, k);
    put_string(out, {text, japanese_length});
  }
  put(out, "]");
}

// The most one row takes: its keys and figures, its stored name in hex, its
// decoded name and its findings in both languages, each byte escaped.
constexpr std::size_t kMostRowJson =
    512 + 2 * kMaxNameLength + kMostEscaped * kMaxShownNameLength +
    kMaxFindings * kMostEscaped * (kMaxFindingLength + kUsersFindingCapacity);
// The whole table: every row and the archive's findings.
constexpr std::size_t kMostTableJson =
    1024 + kMaxEntries * kMostRowJson +
    kMaxArchiveFindings * kMostEscaped * (kMaxFindingLength + kUsersFindingCapacity);

char json_text[kMostTableJson];
std::size_t json_length;

void put_row(JsonOut* out, const WebEntry& e) {
  put(out, "{");
  put_key(out, "nameBytes");
  put_hex(out, entry_name(e.entry));
  put(out, ",");
  put_key(out, "name");
  put_string(out, shown_name_text(e.decoded));
  put(out, ",");
  put_key(out, "start");
  put_number(out, e.entry.start);
  put(out, ",");
  // The size as the directory gives it, signed as --json shows it.
  put_key(out, "size");
  put_number(out, e.entry.size);
  put(out, ",");
  // Bytes unpacking copies from the archive, then those it writes as 0xFF.
  put_key(out, "inFile");
  put_number(out, static_cast<long long>(e.in_file));
  put(out, ",");
  put_key(out, "pastEnd");
  put_number(out, static_cast<long long>(e.past_end));
  put(out, ",");
  put_findings(out, "findings", "findingsJa", e.findings, e.findings.count);
  put(out, ",");
  put_key(out, "windowsRefuses");
  put(out, e.windows_refuses ? "true," : "false,");
  // Unpacking refuses such a name unless forced (name_reads_as_option).
  put_key(out, "readsAsOption");
  put(out, e.reads_as_option ? "true," : "false,");
  put_key(out, "zipPlace");
  put_number(out, e.zip);
  put(out, "}");
}

void put_table(JsonOut* out) {
  put(out, "{");
  // The guard's verdict (the archive's last finding when it refuses) and
  // its figures, which the page words its own way: the multiple's whole
  // part and tenths (rounded up, as -t gives them), the bytes and the
  // archive's length.
  put_key(out, "refused");
  put(out, archive.refused ? "true," : "false,");
  put_key(out, "guardFigures");
  put(out, "[");
  const FindingWords guard = guard_words(archive.start, GuardWording::kPage);
  for (std::size_t k = 0; k < kMaxFigures; ++k) {
    if (k > 0) put(out, ",");
    put_number(out, static_cast<long long>(guard.figures[k]));
  }
  put(out, "],");
  // What the page's "unpack anyway" writes: every entry, 0xFF past the end.
  put_key(out, "unpackingWrites");
  put_number(out, static_cast<long long>(bytes_unpacking_writes(archive.start)));
  put(out, ",");
  put_findings(out, "findings", "findingsJa", archive.findings, archive.findings.count);
  put(out, ",");
  put_key(out, "entries");
  put(out, "[");
  for (std::size_t i = 0; i < archive.count; ++i) {
    if (i > 0) put(out, ",");
    put_row(out, archive.entries[i]);
  }
  put(out, "]}");
}

void put_constants(JsonOut* out) {
  put(out, "{");
  // How much of an archive's start the page reads for a scan.
  put_key(out, "blockSize");
  put_number(out, static_cast<long long>(kDirectoryBlockSize));
  put(out, ",");
  put_key(out, "zipPlace");
  put(out, "{");
  static constexpr struct {
    std::string_view name;
    ZipPlace place;
  } kPlaces[] = {{"inZip", kInZip},
                 {"nameRefused", kNameRefused},
                 {"replaced", kReplaced},
                 {"readsAsOption", kReadsAsOption}};
  for (std::size_t k = 0; k < std::size(kPlaces); ++k) {
    if (k > 0) put(out, ",");
    put_key(out, kPlaces[k].name);
    put_number(out, kPlaces[k].place);
  }
  put(out, "},");
  // The names' code pages the page offers, by the names --encoding takes.
  put_key(out, "codePage");
  put(out, "{");
  static constexpr struct {
    std::string_view name;
    TextCodePage page;
  } kPages[] = {{"cp932", TextCodePage::kCp932},
                {"cp949", TextCodePage::kCp949},
                {"utf-8", TextCodePage::kUtf8}};
  for (std::size_t k = 0; k < std::size(kPages); ++k) {
    if (k > 0) put(out, ",");
    put_key(out, kPages[k].name);
    put_number(out, static_cast<long long>(kPages[k].page));
  }
  put(out, "}}");
}

}  // namespace

}  // namespace parex

using parex::archive;
using parex::pack;

extern "C" {

// --- The archive ----------------------------------------------------------

/// Where the page puts the bytes it read from the archive's start (up to 4096).
EMSCRIPTEN_KEEPALIVE unsigned char* parex_web_block() { return archive.start.block; }

/// Where the page puts text (UTF-8) for the calls that take some.
EMSCRIPTEN_KEEPALIVE char* parex_web_text() { return parex::text_in; }

/// Room at parex_web_text.
EMSCRIPTEN_KEEPALIVE std::size_t parex_web_text_capacity() { return parex::kTextCapacity; }

/// Reads names as text of the code page numbered `page` as TextCodePage
/// numbers them (0: code page 932) from the next parex_web_open on; false,
/// and nothing changed, for a number that names none.
EMSCRIPTEN_KEEPALIVE bool parex_web_set_code_page(unsigned page) {
  if (page >= parex::kTextCodePageCount) return false;
  archive.code_page = static_cast<parex::TextCodePage>(page);
  return true;
}

/// Scans the `block_size` bytes at parex_web_block, read from the start of
/// an archive of `length` bytes, as -t does; returns the count of entries.
EMSCRIPTEN_KEEPALIVE std::size_t parex_web_open(std::size_t block_size, double length) {
  archive.start.block_size =
      block_size < parex::kDirectoryBlockSize ? block_size : parex::kDirectoryBlockSize;
  archive.start.length = static_cast<std::uint64_t>(length);
  archive.count = 0;
  archive.refused = parex::writes_more_than_it_holds(archive.start);
  parex::find_archive_problems(archive.start, &archive.findings);
  static parex::NamesSeen seen;
  seen.count = 0;
  parex::DirectoryScan scan = parex::begin_scan(archive.start);
  parex::ArchiveEntry entry;
  while (parex::read_directory(&scan, &entry)) {
    parex::WebEntry& e = archive.entries[archive.count++];
    e.entry = entry;
    parex::decode_name(parex::entry_name(entry), archive.code_page, &e.decoded);
    const parex::ShownEntry shown = parex::show_entry(entry, false);
    parex::find_problems(shown, archive.start.length, &seen, &e.findings);
    // Marked where the Linux build creates the name and Windows would not.
    e.windows_refuses = parex::is_creatable_name(shown) &&
                        parex::windows_refuses(parex::shown_name_text(e.decoded));
    e.reads_as_option = parex::name_reads_as_option(parex::entry_name(entry));
    e.past_end = parex::bytes_past_end(entry, archive.start.length);
    e.in_file = entry.size > 0 ? static_cast<std::uint64_t>(entry.size) - e.past_end : 0;
  }
  parex::mark_zip_entries();
  return archive.count;
}

/// The table of the archive that parex_web_open scanned, as one JSON
/// object (its length at parex_web_json_length), valid until the next call
/// that writes JSON: the guard's verdict and its figures, what unpacking
/// every entry writes, the archive's own findings and each entry's row,
/// every finding in English and in the catalogue's Japanese.
EMSCRIPTEN_KEEPALIVE const char* parex_web_table() {
  parex::JsonOut out{parex::json_text, sizeof parex::json_text, 0};
  parex::put_table(&out);
  parex::json_length = out.length;
  return parex::json_text;
}

/// The values the page compares what the door hands over with, as one
/// JSON object (its length at parex_web_json_length): the zip places and
/// the code pages' numbers, so that each has its one home here.
EMSCRIPTEN_KEEPALIVE const char* parex_web_constants() {
  parex::JsonOut out{parex::json_text, sizeof parex::json_text, 0};
  parex::put_constants(&out);
  parex::json_length = out.length;
  return parex::json_text;
}

/// The length of the JSON that parex_web_table or parex_web_constants gave.
EMSCRIPTEN_KEEPALIVE std::size_t parex_web_json_length() { return parex::json_length; }

// --- The filter box --------------------------------------------------------

/// Takes the `length` bytes at parex_web_text as the filter: patterns
/// separated by spaces (which no stored name holds), each an --include
/// matched against the decoded names as under --unicode; letter case as
/// the Linux build compares names, or ignored as on Windows.
EMSCRIPTEN_KEEPALIVE void parex_web_filter(std::size_t length, bool ignore_case) {
  const std::size_t kept = length < parex::kTextCapacity ? length : parex::kTextCapacity;
  std::memcpy(parex::pattern_text, parex::text_in, kept);
  parex::selection = {};
  parex::set_selection_rules(&parex::selection, {parex::NameForm::kUtf8, ignore_case});
  const std::string_view text(parex::pattern_text, kept);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n", at);
    if (begin == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    parex::add_include(&parex::selection, text.substr(begin, end - begin));
    at = end;
  }
}

/// True if the filter takes entry `i`.
EMSCRIPTEN_KEEPALIVE bool parex_web_filter_takes(std::size_t i) {
  const parex::WebEntry* e = parex::entry_at(i);
  return e && parex::is_selected(&parex::selection, parex::shown_name_text(e->decoded));
}

// --- A new archive, laid out as -c lays it out -----------------------------

EMSCRIPTEN_KEEPALIVE void parex_web_pack_begin() {
  pack.count = 0;
  pack.problem = {};
}

/// Adds a file of `size` bytes under the stored name of the `length` bytes
/// at parex_web_text, checked as -c checks it (no --unicode). False, with
/// the refusal's text at parex_web_pack_problem, if it cannot be stored.
EMSCRIPTEN_KEEPALIVE bool parex_web_pack_add(std::size_t length, double size) {
  pack.problem_file = pack.count;
  if (pack.count == parex::kMaxEntries) {
    pack.problem = parex::layout_problem(parex::LayoutStatus::kTooManyFiles);
    return false;
  }
  const std::string_view name(parex::text_in, length < parex::kTextCapacity ? length : 0);
  const std::size_t k = pack.count;
  pack.problem =
      parex::check_stored_name(name, false, {pack.shown, k}, &pack.records[k], &pack.shown[k]);
  if (!pack.problem.empty()) return false;
  pack.sizes[k] = static_cast<std::uint64_t>(size);
  pack.renamed[k] = false;
  ++pack.count;
  return true;
}

/// Adds entry `i` of the open archive, `size` bytes as unpacking gives
/// them, as an edit keeps it: under its own name, unchecked (a repeated
/// name, one that unpacking refuses), or with `renamed` under the stored
/// name of the `length` bytes at parex_web_text, which must be one -c
/// stores and that no other file of the new archive holds (checked by
/// parex_web_pack_plan). False, with the refusal at parex_web_pack_problem,
/// if it cannot be stored.
EMSCRIPTEN_KEEPALIVE bool parex_web_pack_keep(std::size_t i, double size, bool renamed,
                                              std::size_t length) {
  const parex::WebEntry* e = parex::entry_at(i);
  pack.problem_file = pack.count;
  if (e == nullptr) return false;
  if (pack.count == parex::kMaxEntries) {
    pack.problem = parex::layout_problem(parex::LayoutStatus::kTooManyFiles);
    return false;
  }
  const std::size_t k = pack.count;
  if (renamed) {
    const std::string_view name(parex::text_in, length < parex::kTextCapacity ? length : 0);
    pack.problem = parex::check_stored_name(name, false, {}, &pack.records[k], &pack.shown[k]);
    if (!pack.problem.empty()) return false;
  } else {
    const parex::DirectoryRecord own =
        parex::load_record(archive.start.block + i * parex::kRecordSize);
    parex::keep_stored_name(parex::entry_name(e->entry), own, false, &pack.records[k],
                            &pack.shown[k]);
  }
  pack.sizes[k] = static_cast<std::uint64_t>(size);
  pack.renamed[k] = renamed;
  ++pack.count;
  return true;
}

/// Plans the layout of the files added and encodes its directory block.
/// False, with the refusal at parex_web_pack_problem, if they do not fit.
EMSCRIPTEN_KEEPALIVE bool parex_web_pack_plan() {
  for (std::size_t k = 0; k < pack.count; ++k) {
    if (pack.renamed[k] &&
        parex::held_by_another({pack.shown, pack.count}, k, false) < pack.count) {
      pack.problem = parex::kNameHeldText;
      pack.problem_file = k;
      return false;
    }
  }
  const parex::LayoutResult result = parex::plan_layout({pack.sizes, pack.count}, &pack.plan);
  if (result.status != parex::LayoutStatus::kPlanned) {
    pack.problem = parex::layout_problem(result.status);
    pack.problem_file = result.file;
    return false;
  }
  parex::encode_directory(pack.plan, {pack.records, pack.count}, pack.block);
  return true;
}

EMSCRIPTEN_KEEPALIVE const char* parex_web_pack_problem() { return pack.problem.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t parex_web_pack_problem_length() { return pack.problem.size(); }
/// The file the last refusal is about.
EMSCRIPTEN_KEEPALIVE std::size_t parex_web_pack_problem_file() { return pack.problem_file; }

/// The planned archive's directory block (4096 bytes).
EMSCRIPTEN_KEEPALIVE const unsigned char* parex_web_pack_block() { return pack.block; }
/// Where file `k`'s data begin, and the bytes stored for it (its own, then
/// zeros up to the next file's start).
EMSCRIPTEN_KEEPALIVE double parex_web_pack_start(std::size_t k) {
  return static_cast<double>(pack.plan.starts[k]);
}
EMSCRIPTEN_KEEPALIVE double parex_web_pack_stored_size(std::size_t k) {
  return static_cast<double>(parex::stored_size(pack.plan, k));
}
EMSCRIPTEN_KEEPALIVE double parex_web_pack_length() {
  return static_cast<double>(pack.plan.length);
}

}  // extern "C"
