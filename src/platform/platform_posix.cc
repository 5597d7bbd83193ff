// POSIX implementation of the platform layer's engine's face (platform.h),
// everything but the kernel's own copies and early write-back (those come
// from platform_linux.cc on Linux and from kernel_copy_none.cc on other
// POSIX systems) and the digests (digest_libcrypto.cc; see CMakeLists.txt).
// The terminal's face is terminal_posix.cc's.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_calls.h"

namespace parex {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The C library's name of each TextCodePage.
constexpr const char* kIconvNames[kTextCodePageCount] = {"CP932", "CP936", "CP949", "CP950",
                                                         "UTF-8"};

// The converters of the C library between each code page and UTF-8, one
// way, opened on a thread's first use of each and kept for its life (so a
// character costs no opening), closed when the thread ends. A converter
// keeps its state between calls, so no two threads may use one at once:
// each thread has its own.
struct Converters {
  iconv_t converters[kTextCodePageCount];
  bool opened[kTextCodePageCount];
};

// A thread's converters, both ways. Plain storage closed by a key's
// destructor, not by a C++ destructor: libparex links no C++ runtime
// (docs/library.md), whose thread-exit hook that would need.
struct ThreadConverters {
  Converters decoders;
  Converters encoders;
  bool closed_at_exit;  ///< the key's destructor will close them
};

thread_local ThreadConverters thread_converters{};
pthread_key_t converters_key;
pthread_once_t converters_key_once = PTHREAD_ONCE_INIT;
bool converters_key_made = false;

void close_converters(Converters* held) {
  for (std::size_t i = 0; i < kTextCodePageCount; ++i) {
    if (held->opened[i] && held->converters[i] != kNoConverter) ::iconv_close(held->converters[i]);
    held->opened[i] = false;
  }
}

void close_thread_converters(void* held) {
  auto* converters = static_cast<ThreadConverters*>(held);
  close_converters(&converters->decoders);
  close_converters(&converters->encoders);
}

void make_converters_key() {
  converters_key_made = ::pthread_key_create(&converters_key, close_thread_converters) == 0;
}

// The converter of `held` for `page`, opened (from `from` into `to`) on its
// first use; the thread's first one also arranges for all to be closed at
// its end.
iconv_t converter(Converters* held, TextCodePage page, const char* to, const char* from) {
  ThreadConverters& thread = thread_converters;
  if (!thread.closed_at_exit) {
    ::pthread_once(&converters_key_once, make_converters_key);
    thread.closed_at_exit =
        converters_key_made && ::pthread_setspecific(converters_key, &thread) == 0;
  }
  const auto i = static_cast<std::size_t>(page);
  if (!held->opened[i]) {
    held->converters[i] = ::iconv_open(to, from);
    held->opened[i] = true;
  }
  return held->converters[i];
}

// The converter from `page` to UTF-8.
iconv_t decoder(TextCodePage page) {
  return converter(&thread_converters.decoders, page, "UTF-8",
                   kIconvNames[static_cast<std::size_t>(page)]);
}

// The converter from UTF-8 to `page`. Without a "//TRANSLIT" suffix it
// makes no best fit: a character that the code page lacks fails the
// conversion.
iconv_t encoder(TextCodePage page) {
  return converter(&thread_converters.encoders, page, kIconvNames[static_cast<std::size_t>(page)],
                   "UTF-8");
}

// Whether open_fd takes non-blocking mode off again after the open.
enum class Blocking {
  kRestore,  ///< the file is read or written as it is opened
  kLeave,    ///< only a regular file is ever written through it, which ignores the mode
};

// Opens `path` relative to the directory `directory_fd` (AT_FDCWD for the
// current one). On failure returns false with errno telling why.
bool open_fd(int directory_fd, const char* path, int flags, File* file,
             Blocking blocking = Blocking::kRestore) {
  const int fd = retry_on_interrupt([&] {
    return ::openat(directory_fd, path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  });
  if (fd < 0) return false;
  // Non-blocking mode only guarded the open; regular files ignore it, and the
  // callers refuse everything else. It is the only status flag asked for, so
  // clearing them all clears just that one, without a call to read them.
  if (blocking == Blocking::kRestore && ::fcntl(fd, F_SETFL, 0) < 0) {
    ::close(fd);
    return false;
  }
  file->handle = fd;
  return true;
}

bool stat_of(File file, struct stat* info) { return ::fstat(fd_of(file), info) == 0; }

}  // namespace

bool open_for_reading(const char* path, File* file) {
  return open_fd(AT_FDCWD, path, O_RDONLY, file);
}

bool duplicate_descriptor(int descriptor, File* file) {
  // Not handed on to programs the caller starts, as every file parex opens.
  const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return false;
  file->handle = duplicate;
  return true;
}

DirectoryMade make_directory(const char* path) {
  return make_directory(path, NameEncoding::kSystem);
}

// Paths are bytes here: both encodings reach the system unchanged.
DirectoryMade make_directory(const char* path, NameEncoding) {
  if (::mkdir(path, 0777) == 0) return DirectoryMade::kCreated;
  // Another process may create it at the same moment; either way it exists.
  return errno == EEXIST ? DirectoryMade::kExisted : DirectoryMade::kFailed;
}

bool open_directory(const char* path, LinkRule links, Directory* directory) {
  return open_directory(path, links, directory, NameEncoding::kSystem);
}

bool open_directory(const char* path, LinkRule links, Directory* directory, NameEncoding) {
  // The handle is the directory's descriptor. POSIX has no way to keep a
  // directory from being renamed, but names created relative to the
  // descriptor land in it wherever it goes.
  const int no_follow = links == LinkRule::kRefuse ? O_NOFOLLOW : 0;
  const int fd = retry_on_interrupt(
      [&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow); });
  if (fd < 0) return false;
  *directory = Directory{fd, hands_down_access_list(fd)};
  return true;
}

bool open_current_directory(Directory* directory) {
  // The current directory is held by the process already: names relative to
  // it land in it wherever it is renamed to.
  *directory = Directory{kCurrentDirectory.handle, hands_down_access_list(AT_FDCWD)};
  return true;
}

void close_directory(Directory directory) {
  if (directory.handle != kCurrentDirectory.handle) ::close(descriptor_of(directory));
}

// File names are bytes here: both encodings reach the system unchanged.
OutputOpen open_output(Directory directory, const char* name, NameEncoding, OutputMode mode,
                       File* file) {
  // Relative to the directory's descriptor, so the name lands in the
  // directory that was checked, wherever its path leads meanwhile.
  const int directory_fd = descriptor_of(directory);
  if (mode == OutputMode::kOpenExisting) {
    // Something other than a regular file, a link included, is refused
    // before it is opened: opening a device for writing can act on the
    // device by itself. O_NOFOLLOW refuses a link within the open too, so a
    // link swapped in meanwhile leads nowhere; anything else swapped in is
    // opened without blocking and without cutting, and the caller checks
    // what it opened.
    struct stat info;
    if (::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
      return S_ISLNK(info.st_mode) ? OutputOpen::kLink : OutputOpen::kNotRegular;
    }
    // The caller writes through it only once it has found a regular file,
    // so non-blocking mode may stay: a call saved for each existing file.
    if (open_fd(directory_fd, name, O_WRONLY | O_CREAT | O_NOFOLLOW, file, Blocking::kLeave)) {
      return OutputOpen::kOpened;
    }
    // O_NOFOLLOW fails so on a link swapped in after the look.
    return errno == ELOOP ? OutputOpen::kLink : OutputOpen::kFailed;
  }
  // O_EXCL also refuses a symbolic link, even one that leads nowhere. An
  // exclusive create never opens a FIFO or a device, so unlike open_fd it
  // needs no non-blocking guard to take off again.
  const int fd = retry_on_interrupt([&] {
    return ::openat(directory_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  });
  if (fd < 0) return errno == EEXIST ? OutputOpen::kExists : OutputOpen::kFailed;
  file->handle = fd;
  return OutputOpen::kOpened;
}

RegularOpen open_regular_in(Directory directory, const char* name, NameEncoding, File* file) {
  // Looked at first, without following a link: opening a device for reading
  // can act on the device by itself. O_NOFOLLOW then refuses a link swapped
  // in meanwhile within the open, and anything else swapped in is opened
  // without blocking and refused by what the descriptor is.
  const int directory_fd = descriptor_of(directory);
  struct stat info;
  if (::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return RegularOpen::kFailed;
  if (!S_ISREG(info.st_mode)) return RegularOpen::kNotRegular;
  if (!open_fd(directory_fd, name, O_RDONLY | O_NOFOLLOW, file)) {
    return errno == ELOOP ? RegularOpen::kNotRegular : RegularOpen::kFailed;
  }
  if (is_regular_file(*file)) return RegularOpen::kOpened;
  ::close(fd_of(*file));
  return RegularOpen::kNotRegular;
}

namespace {

// Who the file `info` tells of is, as file_facts tells it.
FileIdentity identity_of(const struct stat& info) {
  return {
      true, static_cast<std::uint64_t>(info.st_dev), {static_cast<std::uint64_t>(info.st_ino), 0}};
}

}  // namespace

bool remove_written_file(Directory directory, const char* name, NameEncoding,
                         const FileIdentity& identity) {
  // Looked at without opening it: the file may have taken a mode that no
  // one may read (an old file's, 0200), and a link is never followed.
  const int directory_fd = descriptor_of(directory);
  struct stat info;
  if (::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      !same_identity(identity_of(info), identity)) {
    return false;
  }
  // POSIX removes names, not files: between the look and the removal only
  // someone who may remove the name anyway can put another file under it.
  return ::unlinkat(directory_fd, name, 0) == 0;
}

bool same_file_name(std::string_view a, std::string_view b, NameEncoding) { return a == b; }

bool for_each_plain_file(Directory directory, NameEncoding,
                         void (*each)(std::string_view name, void* context), void* context) {
  const int fd = retry_on_interrupt(
      [&] { return ::openat(descriptor_of(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return false;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  for (const dirent* item; (item = ::readdir(folder)) != nullptr;) {
    struct stat info;
    if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      each(item->d_name, context);
    }
  }
  ::closedir(folder);
  return true;
}

bool is_regular_file(File file) {
  struct stat info;
  return stat_of(file, &info) && S_ISREG(info.st_mode);
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.number[0] == b.number[0] &&
         a.number[1] == b.number[1];
}

bool file_facts(File file, FileFacts* facts) {
  struct stat info;
  if (!stat_of(file, &info)) return false;
  facts->regular = S_ISREG(info.st_mode);
  facts->other_names = info.st_nlink > 1;
  facts->length = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
  facts->identity = identity_of(info);
  facts->access = static_cast<std::uint32_t>(info.st_mode & 07777);
  facts->owner = static_cast<std::uint32_t>(info.st_uid);
  facts->group = static_cast<std::uint32_t>(info.st_gid);
  return true;
}

bool names_stay_while_open() { return false; }

namespace {

// True if the process runs as root, which alone may give a file away.
// Asked each time: a value kept in a function's static would need the C++
// runtime's guard, which libparex does without (docs/library.md).
bool running_as_root() { return ::geteuid() == 0; }

// The access bits that a file replacing one of access bits `bits` is
// created with. Set-user-ID and set-group-ID are never among them: the
// bytes are the archive's now. Root makes the file with a group that may
// not be the old one before it gives the file back to the old owner and
// group, so until then the group gets no more than everyone does: no one
// opens the file meanwhile to read later what only the old group may.
mode_t creation_bits(mode_t bits) {
  if (!running_as_root()) return bits;
  const mode_t everyone = (bits & 07) * 011;  // the others' bits, in the group's place too
  return (bits & 0707) | (bits & everyone & 070);
}

// Gives the new file `fd` the owner and group of `old`, the file it
// replaces, where the process may (as root; any other user's new file stays
// its own), and then its access bits `bits`, each only where the file was
// not made so already. The owner goes first, since a change of owner may
// clear mode bits. Where the file system keeps no owners or modes (FAT),
// the calls fail and the file stays as it was made: the entry is unpacked
// all the same, as writing in place would have done there.
void take_owner_and_mode(int fd, const FileFacts& old, mode_t bits) {
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  const auto uid = static_cast<uid_t>(old.owner);
  const auto gid = static_cast<gid_t>(old.group);
  const bool give_away = running_as_root() && (!known || made.st_uid != uid || made.st_gid != gid);
  if (give_away && ::fchown(fd, uid, gid) != 0) {
    // Nothing to undo: the file stays root's, as made.
  }
  if (!known || (made.st_mode & 0777) != bits) ::fchmod(fd, bits);
}

}  // namespace

unsigned bits_before_attributes(unsigned bits, const OldAttributes& old) {
  if (old.told && !old.access_list) return bits;
  // With an ACL the group's bits are its mask: the most that any entry but
  // the owner's and the others' gives. The owning group has its own entry
  // within that mask.
  const unsigned group = old.told ? (old.group_bits << 3) & bits : 0;
  return (bits & ~070u) | group;
}

void take_owner_of(File old, File file) {
  FileFacts facts{};
  if (!file_facts(old, &facts)) return;
  // As replace_output keeps a replaced file's: no more rights than the old
  // file gave until its ACL stands, then its ACL and extended attributes.
  OldAttributes attributes;
  read_attributes(fd_of(old), &attributes);
  const auto bits = static_cast<mode_t>(bits_before_attributes(facts.access & 0777, attributes));
  take_owner_and_mode(fd_of(file), facts, bits);
  NotKept not_kept;
  // The temporary file's folder may have handed it an ACL that the old file
  // did not have: taken off.
  carry_attributes(fd_of(old), fd_of(file), attributes, true, &not_kept);
  release_attributes(&attributes);
}

Replaced replace_output(Directory directory, const char* name, NameEncoding, const FileFacts& old,
                        File* file, NotKept* not_kept) {
  *not_kept = NotKept{};
  const int directory_fd = descriptor_of(directory);
  const int old_fd = fd_of(*file);
  // The name may stand for another file by now (a rename in between):
  // removing it changes no file's bytes, and the exclusive create below
  // writes only into a file that no one else has had. A name already gone
  // is no obstacle.
  if (::unlinkat(directory_fd, name, 0) != 0 && errno != ENOENT) {
    if (errno == EACCES || errno == EPERM) return Replaced::kNameKept;
    ::close(old_fd);
    return Replaced::kFailed;
  }
  // The new file is made with no more rights than the old one gave anyone,
  // and gets the old one's ACL before a byte is written to it: no one can
  // open it meanwhile for what they could not do before. The old file stays
  // open until the new one holds what it had besides its bytes; one that
  // has nothing more is closed before the new one is made, so that the
  // system frees its place first (over 255 files of 4 KiB no difference in
  // time showed either way: bench/README.md).
  OldAttributes attributes;
  read_attributes(old_fd, &attributes);
  const auto bits = static_cast<mode_t>(bits_before_attributes(old.access & 0777, attributes));
  int held_fd = old_fd;
  if (attributes.told && attributes.length == 0) {
    ::close(old_fd);
    held_fd = -1;
  }
  // O_EXCL refuses a name taken again in between, a link included.
  const int fd = retry_on_interrupt([&] {
    return ::openat(directory_fd, name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    creation_bits(bits));
  });
  const int error = errno;
  if (fd >= 0) {
    take_owner_and_mode(fd, old, bits);
    carry_attributes(held_fd, fd, attributes, directory.hands_down_access_list, not_kept);
  }
  release_attributes(&attributes);
  if (held_fd >= 0) ::close(held_fd);
  if (fd < 0) {
    errno = error;
    return error == EEXIST ? Replaced::kNameTaken : Replaced::kFailed;
  }
  file->handle = fd;
  return Replaced::kReplaced;
}

bool same_file(File a, File b) {
  struct stat info_a, info_b;
  return stat_of(a, &info_a) && stat_of(b, &info_b) && info_a.st_dev == info_b.st_dev &&
         info_a.st_ino == info_b.st_ino;
}

bool truncate_to_empty(File file) {
  return retry_on_interrupt([&] { return ::ftruncate(fd_of(file), 0); }) == 0;
}

bool file_length(File file, std::uint64_t* length) {
  struct stat info;
  if (!stat_of(file, &info) || info.st_size < 0) return false;
  *length = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool file_position(File file, std::uint64_t* position) {
  const off_t at = ::lseek(fd_of(file), 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<std::uint64_t>(at);
  return true;
}

OutputKind output_kind(File file) {
  struct stat info;
  if (!stat_of(file, &info)) return OutputKind::kOther;
  if (S_ISREG(info.st_mode)) return OutputKind::kRegularFile;
  return S_ISFIFO(info.st_mode) ? OutputKind::kPipe : OutputKind::kOther;
}

std::size_t memory_page_size() {
  // The C library keeps it from the process's start: asking costs no call
  // of the system.
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = retry_on_interrupt([&] {
      return ::pread(fd_of(file), static_cast<char*>(buffer) + done, count - done,
                     static_cast<off_t>(offset + done));
    });
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool write_all(File file, const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t put = retry_on_interrupt([&] { return ::write(fd_of(file), bytes, count); });
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

bool close_file(File file) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  return ::close(fd_of(file)) == 0;
}

bool file_names_ignore_case() { return false; }

bool conversion_available(TextCodePage page) {
  return decoder(page) != kNoConverter && encoder(page) != kNoConverter;
}

bool char_to_utf8(TextCodePage page, std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                  std::size_t* length) {
  const iconv_t converter = decoder(page);
  if (converter == kNoConverter || character.empty() || character.size() > kMaxUtf8CharLength) {
    return false;
  }
  char input[kMaxUtf8CharLength];
  character.copy(input, character.size());
  char* in = input;
  std::size_t in_left = character.size();
  char* out = utf8;
  std::size_t out_left = sizeof utf8;
  // These code pages keep no shift state, but a failed call may leave some.
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = ::iconv(converter, &in, &in_left, &out, &out_left);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
  *length = sizeof utf8 - out_left;
  return *length > 0;
}

std::size_t last_component_offset(std::string_view path, NameEncoding) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool utf8_to_code_page(TextCodePage page, std::string_view utf8, char* bytes, std::size_t capacity,
                       std::size_t* length) {
  const iconv_t converter = encoder(page);
  if (converter == kNoConverter) return false;
  // iconv takes its input as non-const; it does not change it.
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out = bytes;
  std::size_t out_left = capacity;
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // A count of irreversible conversions above 0 is a stand-in character too.
  const std::size_t result = ::iconv(converter, &in, &in_left, &out, &out_left);
  if (result != 0 || in_left != 0) return false;
  *length = capacity - out_left;
  return true;
}

bool is_reserved_name(std::string_view, NameEncoding) { return false; }

// ---------------------------------------------------------------------------
// Replacing a whole file. Names are bytes here: both encodings pass unchanged.

namespace {

// How many names create_temporary_beside tries before it gives up.
constexpr int kTemporaryAttempts = 100;

// A number that differs between processes, calls and attempts, for the
// temporary file's name. Uniqueness comes from the exclusive create; this
// only makes a clash unlikely.
std::uint32_t temporary_salt(int attempt) {
  // Counted across the threads of the process, so no two calls share a count.
  static std::atomic<std::uint32_t> calls = 0;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u;
  mixed ^= static_cast<std::uint64_t>(now.tv_nsec) + (std::uint64_t{++calls} << 32);
  mixed += static_cast<std::uint64_t>(attempt) * 0xBF58476D1CE4E5B9u;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 29));
}

// Gives the new file `fd` the access bits of the file `name` in `folder_fd`
// that it is to replace, if one is there: a private archive stays private.
// Returns false, with errno telling why, if they cannot be set.
bool keeps_mode_of(int folder_fd, const char* name, int fd) {
  struct stat old;
  if (::fstatat(folder_fd, name, &old, 0) != 0 || !S_ISREG(old.st_mode)) return true;
  return ::fchmod(fd, old.st_mode & 0777) == 0;
}

// A folder held only to name files in it. Where the system has O_PATH the
// folder need not be readable, just as creating a file by its whole path
// needs no right to list the folder.
#ifdef O_PATH
constexpr int kFolderOnly = O_PATH;
#else
constexpr int kFolderOnly = O_RDONLY;
#endif

// Opens the folder that holds the last component of `path`: what comes
// before that component ("/" itself for a name at the root), or the current
// directory when the path has no slash. Returns its descriptor, or -1 with
// errno telling why.
int open_folder_of(const char* path) {
  const std::string_view whole = path;
  const std::size_t name = last_component_offset(whole, NameEncoding::kSystem);
  if (name == 0) {
    return retry_on_interrupt([] { return ::open(".", kFolderOnly | O_DIRECTORY | O_CLOEXEC); });
  }
  // The folder's path, its last slash kept, is shorter than the whole one.
  char folder[kPathCapacity];
  if (name >= sizeof folder) {
    errno = ENAMETOOLONG;
    return -1;
  }
  whole.copy(folder, name);
  folder[name] = '\0';
  return retry_on_interrupt(
      [&] { return ::open(folder, kFolderOnly | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
}

// The name of the last component of `path`, where the rename puts the file.
const char* last_name_of(const char* path) {
  return path + last_component_offset(path, NameEncoding::kSystem);
}

// Writes the folder `folder_fd` through to the disk, so that a rename in it
// survives a crash. Where the folder cannot be read or flushed the rename
// stands all the same, left to the system's own write-back.
void flush_folder(int folder_fd) {
  const int fd = retry_on_interrupt(
      [&] { return ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return;
  retry_on_interrupt([&] { return ::fsync(fd); });
  ::close(fd);
}

// Creates a new file of a name of its own in `folder_fd`, with the access
// bits of the file at `path`; false with errno telling why.
bool create_in_folder(int folder_fd, const char* path, TemporaryFile* temporary) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::snprintf(temporary->name, sizeof temporary->name, ".parex-%08x",
                  static_cast<unsigned>(temporary_salt(attempt)));
    const int fd = retry_on_interrupt([&] {
      return ::openat(folder_fd, temporary->name,
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    });
    if (fd >= 0) {
      if (keeps_mode_of(folder_fd, last_name_of(path), fd)) {
        temporary->file.handle = fd;
        return true;
      }
      const int error = errno;
      ::close(fd);
      ::unlinkat(folder_fd, temporary->name, 0);
      errno = error;
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool open_path_for_reading(const char* path, NameEncoding, File* file) {
  return open_for_reading(path, file);
}

bool create_temporary_beside(const char* path, NameEncoding encoding, TemporaryFile* temporary) {
  const int folder_fd = open_folder_of(path);
  if (folder_fd < 0) return false;
  if (!create_in_folder(folder_fd, path, temporary)) {
    const int error = errno;
    ::close(folder_fd);
    errno = error;
    return false;
  }
  temporary->folder = Directory{folder_fd};
  temporary->encoding = encoding;
  return true;
}

bool flush_to_disk(File file) {
  return retry_on_interrupt([&] { return ::fsync(fd_of(file)); }) == 0;
}

bool rename_over(const TemporaryFile& temporary, const char* path) {
  // Both names relative to the folder that was opened: the file stays in it
  // wherever the folder's path leads meanwhile, and no path grows longer than
  // the one given.
  const int folder_fd = descriptor_of(temporary.folder);
  if (::renameat(folder_fd, temporary.name, folder_fd, last_name_of(path)) != 0) return false;
  flush_folder(folder_fd);
  return true;
}

bool remove_temporary(const TemporaryFile& temporary) {
  return ::unlinkat(descriptor_of(temporary.folder), temporary.name, 0) == 0;
}

void release_temporary(const TemporaryFile& temporary) { close_directory(temporary.folder); }

int last_system_error() { return errno; }

int errno_value(int error) { return error; }

bool is_missing_file_error(int error) { return error == ENOENT || error == ENOTDIR; }

std::size_t system_error_text(int error, NameEncoding, char* text, std::size_t capacity) {
  // The program never sets a locale, so the C library's texts are English.
  const int written = std::snprintf(text, capacity, "%s", std::strerror(error));
  if (written < 0 || capacity == 0) return 0;
  return std::min(static_cast<std::size_t>(written), capacity - 1);
}

namespace {

// What a new thread calls: pthread's shape of function around ours.
struct ThreadStart {
  void (*run)(void*);
  void* context;
};

void* run_thread(void* start) {
  const ThreadStart given = *static_cast<ThreadStart*>(start);
  std::free(start);
  given.run(given.context);
  return nullptr;
}

}  // namespace

bool start_thread(void (*run)(void*), void* context, Thread* thread) {
  // malloc, not new: libparex links no C++ runtime (docs/library.md).
  auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
  if (start == nullptr) {
    errno = ENOMEM;
    return false;
  }
  *start = ThreadStart{run, context};
  pthread_t started;
  const int error = pthread_create(&started, nullptr, run_thread, start);
  if (error != 0) {
    std::free(start);
    errno = error;
    return false;
  }
  // pthread_t is a number on some systems and a pointer on others.
  static_assert(sizeof started <= sizeof thread->handle);
  thread->handle = 0;
  std::memcpy(&thread->handle, &started, sizeof started);
  return true;
}

void join_thread(Thread thread) {
  pthread_t started;
  std::memcpy(&started, &thread.handle, sizeof started);
  pthread_join(started, nullptr);
}

}  // namespace parex
