// Writes the archives that the page's browser tests open, into the folder
// given as its one argument, each made byte by byte by the archive builder:
//
//   example.par  the worked example: ALPHA.TXT and BETA.BIN, 0x800 bytes each
//   many.par     255 entries, a full directory block
//   cp932.par    names in code page 932, one with a second byte 0x5C, one
//                with a byte that is no character
//   past_end.par an entry that runs past the archive's end, then one whose
//                size reads as negative
//   refused.par  names unpacking refuses, and a name that repeats
//   markup.par   names that are markup, and text and an SVG drawing that are
//   media.par    a bitmap image, a sound, a drawing (SVG) and HTML text
//   garbage.txt  a text file, which reads as no archive
//   overrun.par  4096 bytes, its directory alone: 255 entries, each but the
//                last (which reads as negative) 4 MiB past its end, so the
//                guard refuses it
//   option.par   names that a command line would read as options (-c,
//                --force), beside plain ones
//   korean.par   a name in code page 949 and one in UTF-8
//   control.par  names that hold control characters (a newline, a tab, DEL)
//                beside a name Windows refuses
//   big.par      4 GiB less 4 KiB, nearly all of it a hole: two entries just
//                under 2 GiB and a small last one
//   fill.par     text ended by NUL padding, text ended by 0xFF fill, bytes
//                that are no text, UTF-8 text, and an entry of fill alone
//   empty.par    a directory that holds no entry
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace {

using parex::builder::make_record;
using parex::builder::StoredFile;

constexpr std::uint32_t kBlockSize = 4096;

std::string lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + " " + std::to_string(i) + "\n";
  return text;
}

std::string bytes_counting(std::size_t count, unsigned seed) {
  std::string data(count, '\0');
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return data;
}

// A directory of `records` (each made by make_record) padded to the block.
std::string directory(std::vector<std::string> records) {
  std::string block;
  for (const std::string& record : records) block += record;
  block.resize(kBlockSize, '\0');
  return block;
}

std::string example() {
  std::string text = lines("ALPHA: the first entry of the worked example, line", 40);
  text.resize(0x800, '\n');
  return directory({make_record("ALPHA", ".TXT", 0x100), make_record("BETA", ".BIN", 0x180)}) +
         text + bytes_counting(0x800, 3);
}

std::string many() {
  std::vector<StoredFile> files;
  for (int i = 0; i < 255; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%03d", i);
    files.push_back(
        {name, i % 2 ? ".BIN" : ".TXT",
         bytes_counting(16 * static_cast<std::size_t>(i % 5 + 1), static_cast<unsigned>(i))});
  }
  return parex::builder::make_archive(files);
}

std::string cp932() {
  return parex::builder::make_archive({
      {"\x83\x5C\x83\x74\x83\x67", ".TXT",
       "\x83\x5C\x83\x74\x83\x67\x81\x45\x96\x7B\x0A\x0A\x0A\x0A\x0A\x0A"},
      {"\x93\xFA\x96\x7B\x8C\xEA", ".TXT",
       "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67"},
      {"\xB1\xB2\xB3", ".BIN", bytes_counting(32, 1)},
      {"\x80\x58", ".DAT", bytes_counting(16, 2)},
      {"\x95\x5C", "", "table\n"},
  });
}

std::string past_end() {
  // A starts at 0x1000; B's start 0x2000 lies past the end (0x1100), so A
  // runs 0xF00 bytes past it, and B, the last, reads as negative.
  return directory({make_record("A", ".BIN", 0x100), make_record("B", ".BIN", 0x200)}) +
         bytes_counting(0x100, 9);
}

std::string refused() {
  return parex::builder::make_archive({
      {"..", "", bytes_counting(16, 1)},
      {"A\\B", ".TXT", "backslash alone\n"},
      {"CON", ".TXT", "a device on Win\n"},
      {"SAME", ".TXT", "the first SAME\n\n"},
      {"OK", ".TXT", "a plain name...\n"},
      {"SAME", ".TXT", "the last SAME\n"},
  });
}

std::string markup() {
  return parex::builder::make_archive({
      {"<img/src", "=x>", "<img src=x onerror=alert(1)>\n\n\n"},
      {"<b>X</b>", "", "<b>bold?</b>\n\n\n"},
      {"&amp;&lt", ";", "<script>alert(1)</script>\n\n\n\n\n\n"},
  });
}

// A 4x2 bitmap of 24-bit pixels, rows padded to 4 bytes.
std::string bitmap() {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  const std::string pixels = std::string(24, '\x40');
  return "BM" + le(54 + 24, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(4, 4) + le(2, 4) + le(1, 2) +
         le(24, 2) + le(0, 4) + le(24, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) +
         pixels;
}

// A tenth of a second of silence, 8 kHz, 8 bits, mono.
std::string sound() {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  const std::string samples(800, '\x80');
  return "RIFF" + le(36 + 800, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(800, 4) + samples;
}

std::string padded(std::string data) {
  data.resize((data.size() + 15) / 16 * 16, '\n');
  return data;
}

std::string media() {
  return parex::builder::make_archive({
      {"PIXELS", ".BMP", padded(bitmap())},
      {"SILENCE", ".WAV", padded(sound())},
      {"DRAWING", ".SVG",
       padded("<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"><rect width=\"9\" "
              "height=\"9\"/></svg>\n")},
      {"PAGE", ".HTM", "<html><body><script>alert(1)</script></body></html>\n"},
  });
}

std::string overrun() {
  constexpr std::uint32_t kEntryUnits = 4 * 1024 * 1024 / 16;
  std::vector<std::string> records;
  for (std::uint32_t i = 0; i < 255; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "F%03u", i);
    records.push_back(make_record(name, ".BIN", 0x100 + i * kEntryUnits));
  }
  return directory(records);
}

std::string option() {
  return parex::builder::make_archive({
      {"-c", "", "planted as -c\n\n\n"},
      {"README", ".TXT", "read me first..\n"},
      {"--force", "", bytes_counting(32, 5)},
      {"A-B", ".TXT", "a dash inside.\n\n"},
  });
}

std::string fill() {
  return parex::builder::make_archive({
      {"PADDED", ".TXT", "text, then NUL padding\n" + std::string(41, '\0')},
      {"FILLED", ".TXT", "text, then 0xFF fill\n" + std::string(43, '\xFF')},
      {"BINARY", ".DAT", bytes_counting(64, 4)},
      {"UTF8", ".TXT", padded("h\xC3\xA9llo, w\xC3\xB6rld \xE2\x80\x94 UTF-8\n")},
      {"ALLFILL", ".BIN", std::string(32, '\xFF')},
  });
}

std::string garbage() {
  return lines("This is a plain text file, which reads as no archive of this kind at all;", 120);
}

// The big archive: its directory, a few bytes at each entry's start and at
// its end, and a hole everywhere else, so it takes a few blocks of disk.
bool write_big(const std::filesystem::path& path) {
  constexpr std::uint64_t kLength = 0xFFFFF000;
  constexpr std::uint32_t kSecond = 0x7FFF1000;
  constexpr std::uint32_t kTail = 0xFFFE1000;
  const std::string block =
      directory({make_record("BIG1", ".BIN", 0x100), make_record("BIG2", ".BIN", kSecond / 16),
                 make_record("TAIL", ".TXT", kTail / 16)});
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
  const auto put = [&](std::uint64_t at, const std::string& bytes) {
    ok = ok && std::fseek(out, static_cast<long>(at), SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  };
  put(0x1000, "the first big entry begins here\n");
  put(kSecond, "the second big entry begins here\n");
  put(kTail, lines("the small last entry, line", 20));
  ok = std::fclose(out) == 0 && ok;
  std::error_code error;
  std::filesystem::resize_file(path, kLength, error);
  return ok && !error;
}

}  // namespace

// A name in code page 949 (Korean) and one in UTF-8, for the select of the
// names' code page.
std::string korean() {
  return parex::builder::make_archive({
      {"\xC7\xD1\xB1\xDB", ".TXT", std::string(16, 'k')},
      {"\xC3\xA9", ".TXT", std::string(16, 'e')},
  });
}

// Names whose control characters the page draws as visible symbols, on
// one line, beside a name Windows would refuse.
std::string control() {
  return parex::builder::make_archive({
      {"LINE\nTWO", ".TXT", "a newline in its name\n"},
      {"TAB\tX", ".TXT", "a tab in its name\n"},
      {"DEL\x7F", ".BIN", bytes_counting(16, 4)},
      {"AUX", ".TXT", "a device on Win\n"},
  });
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_web_archives FOLDER\n", stderr);
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  const std::vector<std::pair<const char*, std::string>> archives = {
      {"example.par", example()},   {"many.par", many()},         {"cp932.par", cp932()},
      {"past_end.par", past_end()}, {"refused.par", refused()},   {"markup.par", markup()},
      {"media.par", media()},       {"garbage.txt", garbage()},   {"overrun.par", overrun()},
      {"option.par", option()},     {"korean.par", korean()},     {"fill.par", fill()},
      {"control.par", control()},   {"empty.par", directory({})},
  };
  for (const auto& [name, bytes] : archives) {
    if (!parex::builder::write_file((folder / name).string(), bytes)) {
      std::fprintf(stderr, "make_web_archives: cannot write %s\n", name);
      return 1;
    }
  }
  if (!write_big(folder / "big.par")) {
    std::fputs("make_web_archives: cannot write big.par\n", stderr);
    return 1;
  }
  return 0;
}
