/*
 * Prepares folders and files for the tested program, launches it and puts expected and actual
 * results into forms that can be compared. The fixture keeps a root folder with a work folder
 * inside: the program runs in work, and root is handed to the process as its capture folder. Names
 * given in the program's code page go through host_name(), so put(), get() and path() agree on one
 * host file, while the UTF-8 variants use the name as it is. run() combines the settings with a
 * RunOptions into a Process and passes it to run_process(). The settings also decide how the free
 * functions shape text.
 */
#include "e2e_harness.h"

#include <iconv.h>
#include <stdlib.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace parex::e2e {

const std::string kCannotOpen =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\x0A";
const std::string kWriteFailed =
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x2E\x0A";
const std::string kCannotOpenUtf8 =
    "\u30D5\u30A1\u30A4\u30EB\u304C\u30AA\u30FC\u30D7\u30F3"
    "\u3067\u304D\u307E\u305B\u3093.\n";
const std::string kWriteFailedUtf8 =
    "\u66F8\u304D\u8FBC\u307F\u306B\u5931\u6557\u3057\u307E\u3057\u305F.\n";

Args with(Args args, const std::string& last) {
  args.push_back(last);
  return args;
}

std::string where(const Args& args) {
  std::string joined;
  // The last word is followed by a space too: the arguments x and "a b" give "[x] [a b] ".
  for (const std::string& word : args) joined += "[" + word + "] ";
  return joined;
}

std::string listing_line(const std::string& shown, std::size_t bytes, std::uint32_t start,
                         std::uint32_t size) {
  std::ostringstream line;
  // Pads by the name's length in the archive, not by that of `shown`, so a 5-byte name gets 9
  // spaces even if it is displayed with more bytes. `bytes` must not exceed 14, as the unsigned
  // subtraction would wrap. std::hex stays in force for both numbers, but setw covers only the
  // next one and has to be repeated; 0x1f comes out as six spaces and "1f".
  line << shown << std::string(14 - bytes, ' ') << " start=" << std::hex << std::setw(8) << start
       << " size=" << std::setw(8) << size << "\n";
  return line.str();
}

std::string listing_line(const std::string& name, std::uint32_t start, std::uint32_t size) {
  return listing_line(name, name.size(), start, size);
}

namespace {

// The characters of `bytes` that a console host drawing with control
// sequences shows: the sequences and spaces left out.
std::string shown_characters(const std::string& bytes) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Stops on the final byte, which the for loop's own increment then skips: ESC [ 2 J followed
      // by "a b" leaves "ab". A sequence cut off by the end of the text is dropped whole.
      i += 2;  // parameter bytes, up to the final byte 0x40 to 0x7E
      while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E)) ++i;
    } else if (bytes[i] != ' ') {
      shown += bytes[i];
    }
  }
  return shown;
}

}  // namespace

std::string text(std::string s) {
  if (!settings().crlf) return s;
  std::string out;
  // Expects bare newlines: text that already has "\r\n" would come out as "\r\r\n", so apply this
  // only once.
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool exact_program_name() { return settings().command_prefix.empty(); }

bool windows_target() { return settings().windows; }

std::string host_name(const std::string& name, const std::string& code_page) {
  if (code_page.empty()) return name;
  const iconv_t convert = ::iconv_open("UTF-8", code_page.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no conversion from " << code_page;
    return name;
  }
  std::string in = name;
  // Leaves four bytes of room for each input byte, plus four. iconv lowers out_left as it writes,
  // so a 3-byte name that becomes 9 bytes leaves 7 of 16, and the resize below cuts the string to
  // 9.
  std::string out(4 * name.size() + 4, '\0');
  char* in_bytes = in.data();
  char* out_bytes = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t result = ::iconv(convert, &in_bytes, &in_left, &out_bytes, &out_left);
  ::iconv_close(convert);
  // Not fatal: on invalid input the test fails, but the part converted so far is still returned.
  EXPECT_NE(result, static_cast<std::size_t>(-1)) << "not " << code_page << ": " << name;
  out.resize(out.size() - out_left);
  return out;
}

std::string host_argument(const std::string& bytes) {
  return host_name(bytes, settings().name_code_page);
}

std::string on_screen(const std::string& bytes) {
  return windows_target() ? shown_characters(bytes) : bytes;
}

std::string printable_ascii_only(std::string bytes) {
  for (char& c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Works byte by byte, so a two-byte character becomes two question marks and the length stays
    // the same. A carriage return is replaced as well.
    if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) c = '?';
  }
  return bytes;
}

bool renew_scratch_folder(const std::string& prefix, fs::path* root, fs::path* work) {
  remove_scratch_folder(*root, *work);
  // Cleared before anything can fail, so that after a failed mkdtemp a later removal finds empty
  // paths and does nothing.
  root->clear();
  work->clear();
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X characters inside `pattern` itself, which is why the root is taken from
  // it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *root = pattern;
  *work = *root / "work";
  std::error_code error;
  return fs::create_directory(*work, error);
}

void remove_scratch_folder(const fs::path& root, const fs::path& work) {
  std::error_code ignored;
  // Has to come before remove_all, which cannot delete entries from a folder without write access.
  if (!work.empty()) fs::permissions(work, fs::perms::owner_all, fs::perm_options::add, ignored);
  if (!root.empty()) fs::remove_all(root, ignored);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

void expect_files(const fs::path& folder, const std::map<std::string, std::string>& want) {
  std::vector<std::string> want_names;
  for (const auto& [name, bytes] : want) want_names.push_back(name);
  // The map's keys are already in the order that names_in() sorts by, so the two lists compare
  // directly.
  EXPECT_EQ(names_in(folder), want_names);
  for (const auto& [name, bytes] : want) {
    std::string got;
    // A missing file has already failed the comparison of names above.
    if (!read_file((folder / name).string(), &got)) continue;
    // Comparing inside EXPECT_TRUE keeps the contents, possibly binary, out of the failure
    // message.
    EXPECT_TRUE(got == bytes) << name << " holds " << got.size() << " bytes, not the "
                              << bytes.size() << " expected";
  }
}

void E2E::SetUp() {
  // A fatal failure here skips the test body, but TearDown still runs, with both folder paths
  // empty.
  ASSERT_FALSE(settings().command.empty()) << "PAREX_COMMAND is not set";
  wine_traps_.prefix = settings().wine_prefix;
  ASSERT_TRUE(fresh_scratch());
}

void E2E::TearDown() {
  restore_wine_devices(&wine_traps_);
  remove_scratch_folder(root_, work_);
}

bool E2E::fresh_scratch() { return renew_scratch_folder("parex-e2e", &root_, &work_); }

std::string E2E::path(const std::string& name) const {
  return (work_ / host_name(name, settings().name_code_page)).string();
}

std::string E2E::utf8_path(const std::string& name) const { return (work_ / name).string(); }

void E2E::put(const std::string& name, const std::string& bytes) {
  // Ends only this helper on failure; the calling test goes on unless it checks for fatal
  // failures.
  ASSERT_TRUE(write_file(path(name), bytes));
}

std::string E2E::get(const std::string& name) const { return get_at(path(name)); }

void E2E::put_utf8(const std::string& name, const std::string& bytes) {
  ASSERT_TRUE(write_file(utf8_path(name), bytes));
}

std::string E2E::get_utf8(const std::string& name) const { return get_at(utf8_path(name)); }

std::string E2E::get_at(const std::string& host_path) const {
  std::string bytes;
  // ASSERT_TRUE cannot be used in a function that returns a value, so the test fails but continues
  // with whatever was read.
  EXPECT_TRUE(read_file(host_path, &bytes)) << host_path;
  return bytes;
}

std::vector<std::string> E2E::listing() const { return names_in(work_); }

Outcome E2E::run(const std::vector<std::string>& args, const RunOptions& options) {
  const Settings& given = settings();
  const bool direct = given.command_prefix.empty();
  const std::string command = options.command ? *options.command : given.command;
  Process process{.argv = given.command_prefix, .folder = work_, .capture = root_};
  // A replaced program name applies only to a direct start. With a command prefix, this element
  // tells the prefix what to launch: prefix "wine", command "p.exe" and argument "a" give wine,
  // p.exe, a, and the file executed is "wine".
  process.argv.push_back(direct && options.program_name ? *options.program_name : command);
  process.argv.insert(process.argv.end(), args.begin(), args.end());
  process.file = direct ? command : process.argv[0];
  process.terminal = options.terminal;
  process.errors_on_terminal = options.errors_on_terminal;
  process.terminal_input = options.terminal_input;
  process.type_key_after = options.type_key_after;
  process.closed_output = options.closed_output;
  process.closed_streams = options.closed_streams;
  process.closed_standard_output = options.closed_standard_output;
  process.output_into = options.output_into;
  process.merged_streams = options.merged_streams;
  process.file_size_limit = options.file_size_limit;
  process.stack_limit = options.stack_limit;
  process.environment = options.environment;
  process.user = options.user;
  // The program itself makes writes past the limit fail with EFBIG rather
  // than end it; an emulator in front of it may not, so it gets the signal
  // ignored from here.
  process.ignore_file_size_signal = options.file_size_limit && !direct;
  // Wine's loader (without a preloader, as Debian ships it) sits at a fixed
  // address, and the kernel starts its heap at a random place up to 1 GiB
  // above it. Now and then that heap covers the address where Wine must map
  // its shared user data, and the program dies before it starts: status 1,
  // nothing written (Wine's "failed to map the shared user data", hidden by
  // WINEDEBUG=-all). Without randomization the heap starts right after the
  // loader, far below that address.
  process.fixed_address_layout = !direct;
  // Must follow the assignment of process.environment above, which would discard this entry.
  if (options.locale) process.environment.emplace_back("LC_ALL", *options.locale);
  return run_process(process);
}

bool E2E::trap_device(const std::string& device, const std::string& name,
                      std::optional<fs::path>* trap) {
  // A true result with `*trap` still empty means that the case needs no redirection.
  trap->reset();
  if (!windows_target() || device.empty()) return true;
  *trap = trap_wine_device(&wine_traps_, device);
  if (*trap) return true;
  if (settings().require_windows_tests) {
    ADD_FAILURE() << "the device of " << name << " cannot be redirected to a file";
  } else {
    std::cout << "not fed, its device cannot be redirected: " << name << "\n";
  }
  return false;
}

}  // namespace parex::e2e
