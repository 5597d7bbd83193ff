// The platform layer's engine's face, the one place that knows the
// operating system for the engine: file operations on raw handles, folders,
// replacing a whole file, the conversions of names and text between code
// pages, the name rules, digests, threads and the system's reasons for a
// failure. What only the program needs (the terminal, the console, the
// command line) is its other face, terminal.h. This header is the interface
// only; the build picks the files that implement it for the system (see
// CMakeLists.txt; platform_web.cc for the page, whole), and nothing outside
// src/platform/ tests for a system.
#ifndef PAREX_PLATFORM_PLATFORM_H_
#define PAREX_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parex {

/// An open file: a descriptor or a system handle, held as an integer.
struct File {
  std::intptr_t handle;
};

/// The value of a File that is not open.
inline constexpr File kNoFile{-1};

/// Opens an existing file for binary reading without blocking on FIFOs or
/// devices. Returns false, with last_system_error telling why, if it cannot
/// be opened.
bool open_for_reading(const char* path, File* file);

/// Opens in `*file` a handle of its own on the file that the C runtime's
/// descriptor `descriptor` has open (a duplicate: closing either leaves the
/// other open, and the two share the file's position, which read_at leaves
/// alone). Returns false, with last_system_error telling why, if the
/// descriptor is not open.
bool duplicate_descriptor(int descriptor, File* file);

/// A directory that output files are created in: the current directory
/// (kCurrentDirectory), or one opened by open_directory or
/// open_current_directory. Callers hold it and
/// pass it on; only the platform layer knows what its handle stands for.
struct Directory {
  std::intptr_t handle;  ///< the platform layer's own value; -1 for the current directory
  /// False where open_directory or open_current_directory found that a new
  /// file in it takes no access list from it (no POSIX default ACL): then
  /// replace_output need not look at each new file for one. Taken once, when
  /// the directory is opened, as the run's view of the folder.
  bool hands_down_access_list = true;
};

/// The current directory, as a Directory that needs no opening or closing.
inline constexpr Directory kCurrentDirectory{-1};

/// What make_directory did.
enum class DirectoryMade {
  kCreated,  ///< the directory is new
  kExisted,  ///< something of that name exists already (open_directory tells what)
  kFailed,   ///< it cannot be made
};

/// Creates the directory `path` (in the
/// system's byte encoding), one level: its parent must exist. On kFailed,
/// last_system_error tells why.
DirectoryMade make_directory(const char* path);

/// Whether open_directory follows a symbolic link that `path` names.
enum class LinkRule {
  kFollow,  ///< a link the user named leads where the user expects
  kRefuse,  ///< a directory parex just made: a link there is someone else's swap
};

/// Opens the existing directory `path` (in the system's byte encoding) for
/// creating files in it; the Directory stands on its own, without `path`,
/// and where the system allows, the directory cannot be renamed or removed
/// while it is open. Returns false, with last_system_error telling why, if
/// it cannot be opened, is no directory, or is a link that `links` refuses.
bool open_directory(const char* path, LinkRule links, Directory* directory);

/// The current directory for creating files in it, held for the whole run
/// (see open_directory). Returns false if it cannot be had.
bool open_current_directory(Directory* directory);

/// Releases a directory from open_directory or open_current_directory;
/// kCurrentDirectory is left alone.
/// Each opened Directory is closed once, and not used after that.
void close_directory(Directory directory);

/// How a file name handed to open_output and same_file_name is encoded.
enum class NameEncoding {
  kSystem,  ///< bytes in the system's byte encoding, read as its byte-string file calls read them
  kUtf8,    ///< UTF-8 text; a system whose file names are UTF-16 converts it
};

/// make_directory for a path encoded as `encoding` (the library's paths
/// are UTF-8 on Windows).
DirectoryMade make_directory(const char* path, NameEncoding encoding);

/// How a name or a text is encoded that is UTF-8 when `utf8` (the form that
/// --unicode shows), else the system's bytes.
inline constexpr NameEncoding encoding_of(bool utf8) {
  return utf8 ? NameEncoding::kUtf8 : NameEncoding::kSystem;
}

/// open_directory for a path encoded as `encoding`.
bool open_directory(const char* path, LinkRule links, Directory* directory, NameEncoding encoding);

/// What open_output does when `name` already exists.
enum class OutputMode {
  kOpenExisting,  ///< open it (and create it when missing)
  kCreateOnly,    ///< leave it alone and report OutputOpen::kExists
};

/// What open_output did. Only kOpened leaves a file open.
enum class OutputOpen {
  kOpened,      ///< `*file` is open; with kCreateOnly it is a new, empty regular file
  kExists,      ///< kCreateOnly and something of that name exists: nothing was opened or changed
  kLink,        ///< kOpenExisting refused a symbolic link (or other reparse point) under the name
  kNotRegular,  ///< a directory, FIFO, device or socket stands under the name: refused
  kOtherName,   ///< the name reaches a file of another name (a short alias): refused
  kFailed,      ///< it cannot be opened (last_system_error tells why)
};

/// Opens the plain file name `name` (never a path: the caller has checked it)
/// in `directory` for binary writing, creating it when missing but leaving an
/// existing file's bytes alone, without following into a FIFO's wait or
/// making a terminal the controlling one. A symbolic link (or other reparse
/// point) under the name is never followed: kOpenExisting refuses it within
/// the open itself, so no swap between a check and the open can redirect it,
/// and refuses a name that reaches a file of another name (a short alias).
/// With kCreateOnly, anything that already exists under the name (a file, a
/// directory, a link, even one that leads nowhere) is left alone.
OutputOpen open_output(Directory directory, const char* name, NameEncoding encoding,
                       OutputMode mode, File* file);

/// What open_regular_in did.
enum class RegularOpen {
  kOpened,      ///< `*file` is open for reading on the regular file of that name
  kNotRegular,  ///< a symbolic link (or other reparse point), FIFO, device, socket or directory
                ///< stands under the name: nothing was opened, or what was opened is closed
  kFailed,      ///< it cannot be opened (last_system_error tells why)
};

/// Opens the plain file name `name` (never a path: the caller has checked it)
/// in `directory` for binary reading, only as the regular file that
/// unpacking would have written there: a symbolic link under the name is
/// never followed, not even within the open, so no swap between a check and
/// the open can lead it elsewhere; anything but a regular file is refused
/// before it is opened, so a device or FIFO is not even opened; a name that
/// reaches a file of another name (a short alias) opens nothing.
RegularOpen open_regular_in(Directory directory, const char* name, NameEncoding encoding,
                            File* file);

/// True if `a` and `b`, plain file names in one directory, name the same file
/// there (a system whose names ignore case compares them that way).
bool same_file_name(std::string_view a, std::string_view b, NameEncoding encoding);

/// Calls `each(name, context)` for every plain file of `directory`: a
/// regular file, not a folder, a link or a device, its name encoded as
/// `encoding` says (a name that does not convert is left out). Returns
/// false, with last_system_error telling why, if the folder cannot be read.
bool for_each_plain_file(Directory directory, NameEncoding encoding,
                         void (*each)(std::string_view name, void* context), void* context);

/// True if `file` is a regular file (not a directory, FIFO, socket or device).
bool is_regular_file(File file);

/// What tells one file from every other on the system. Taken once by
/// file_facts and compared as often as needed, so a file that every entry's
/// output is compared with (the archive) is asked about once.
struct FileIdentity {
  bool known;               ///< false: the system told nothing, and it equals no file
  std::uint64_t volume;     ///< the volume (device) it lies on; 0 where the system tells none
  std::uint64_t number[2];  ///< its number on that volume
};

/// True if both identities are known and name the same file (an identity
/// whose volume the system did not tell, as Wine's for a standard stream
/// the host opened, is taken to lie on the other's volume).
bool same_identity(const FileIdentity& a, const FileIdentity& b);

/// Removes the regular file `name` (a plain name) in `directory` if it is
/// still the file `identity` tells: one that parex wrote and left unfinished.
/// A link is never followed, and anything else under the name now stays.
/// Returns false if nothing was removed.
bool remove_written_file(Directory directory, const char* name, NameEncoding encoding,
                         const FileIdentity& identity);

/// What one look at an open file tells: what is_regular_file, file_length
/// and same_file would each ask the system for, whether it has other names,
/// and what replace_output keeps of it.
struct FileFacts {
  bool regular;           ///< a regular file (not a directory, FIFO, socket or device)
  bool other_names;       ///< more names than the one it was opened by (hard links)
  std::uint64_t length;   ///< its length in bytes
  FileIdentity identity;  ///< who it is
  std::uint32_t access;   ///< its access bits, where the system keeps them per file (else 0)
  std::uint32_t owner;    ///< its owner's number, where the system keeps one (else 0)
  std::uint32_t group;    ///< its group's number, where the system keeps one (else 0)
};

/// Looks at the open `file` once. Returns false if the system tells nothing.
bool file_facts(File file, FileFacts* facts);

/// True if an existing file that open_output opened keeps its names while it
/// stays open: no program can rename it or remove one of its names, so a
/// name swapped in after the open cannot take its place and what
/// file_facts told of its other names stays true until it is closed. Windows: yes, the
/// open denies delete sharing. POSIX: no, any name may change at any moment,
/// so no check of an open file's names holds.
bool names_stay_while_open();

/// What replace_output did.
enum class Replaced {
  kReplaced,   ///< `*file` holds the new, empty file; the old one is closed
  kNameKept,   ///< the folder lets no name be removed: `*file` is still the old file, open
  kNameTaken,  ///< nothing is open: something took the name again between removal and create
  kFailed,     ///< nothing is open: the removal or the create failed (last_system_error tells why)
};

/// What replace_output could not carry over from the file it replaced to
/// the new one; all false when it kept everything it keeps.
struct NotKept {
  bool access_list;  ///< its access list (a POSIX ACL; on Windows the entries of its DACL that
                     ///< are its own): on POSIX the group then has the rights of the old
                     ///< list's group entry, not of its mask, so no one gains a right
  bool attributes;   ///< one or more of its extended attributes
  int error;         ///< the system's reason for the first that failed (see last_system_error)
};

/// Puts a new, empty regular file in place of the existing regular file
/// `*file` that open_output opened as `name` in `directory`, of which
/// `old` tells what file_facts found: the name is
/// removed and the new file created exclusively, never through a link, so
/// whatever the name has come to stand for in the meantime keeps its bytes.
/// The new file takes the old one's access bits (not set-user-ID or
/// set-group-ID), and its owner and group where the process may give them
/// (as root), where the system keeps them per file; then, before anything
/// is written to it, its access list and extended attributes: on Linux the
/// POSIX ACL, `user.*`, and `security.*` and `trusted.*` where the process
/// may set them, never the file capabilities (`security.capability`), which
/// go as set-user-ID does; on Windows the entries of its DACL that are its
/// own, and whether it takes the folder's. What could not be kept is told
/// in `*not_kept` (read it on kReplaced only). Another POSIX system
/// keeps the access bits alone. kNameKept only where the
/// old file stays open while its name is removed (POSIX), when the folder
/// does not let parex remove names (it may not write the folder, or the
/// folder is sticky and the file someone else's).
Replaced replace_output(Directory directory, const char* name, NameEncoding encoding,
                        const FileFacts& old, File* file, NotKept* not_kept);

/// True if both handles refer to the same file on the same volume (a handle
/// that the system tells no volume of, as Wine's for a standard stream the
/// host opened, is taken to lie on the other's).
bool same_file(File a, File b);

/// Cuts `file` to length 0. Returns false, with last_system_error telling
/// why, on failure.
bool truncate_to_empty(File file);

/// Stores the file's length in bytes into `*length`. Returns false on failure.
bool file_length(File file, std::uint64_t* length);

/// Reads up to `count` bytes at byte `offset` into `buffer`; returns how many
/// were read. Fewer than `count` means the end of the file or a read error;
/// the rest of the buffer is left as it was.
std::size_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t count);

/// Writes all `count` bytes at the file's current position. Returns false as
/// soon as a write fails or stores nothing, with last_system_error telling
/// why (a write that stores nothing without a reason of its own reads as an
/// I/O error); what was stored stays.
bool write_all(File file, const void* buffer, std::size_t count);

/// Where the current position of `file` stands, into `*position`. Returns
/// false if it has none (a pipe, a terminal) or the system tells none.
bool file_position(File file, std::uint64_t* position);

/// What an open file that bytes are written to is, for choosing how they
/// get there.
enum class OutputKind {
  kRegularFile,  ///< a regular file
  kPipe,         ///< a pipe (or FIFO)
  kOther,        ///< anything else: a device (the null device among them), a socket, a terminal
};

/// What kind of file `file` is; kOther where the system tells nothing.
OutputKind output_kind(File file);

/// The size of a memory page, the unit in which the system caches files.
std::size_t memory_page_size();

/// The calls by which the system can move bytes from a file into another file, a
/// pipe or a device by itself, without passing them through this process.
enum class KernelCopy {
  kNone,       ///< none: every byte goes through a block in memory
  kCopyRange,  ///< between two files (copy_file_range on Linux): the cache's pages, or a clone
  kSplice,     ///< from a file into a pipe, handing the pipe the cache's pages (splice)
  kSendFile,   ///< from a file into anything that takes writes (sendfile)
};

/// What kernel_copy did.
struct KernelCopied {
  std::uint64_t bytes;  ///< how many bytes were copied
  bool refused;         ///< none, and the system does not copy so between these two files
                        ///< at all (another file system, a kind of file the call does not
                        ///< serve, a call the system lacks): asking again is no use
};

/// Copies up to `count` bytes from byte `offset` of `source` to the current
/// position of `target` by `copy_call`, inside the system, and moves
/// that position past them. Fewer than `count` bytes means that `source`
/// ended, that the system refused, or that reading or writing failed: the
/// caller copies the rest with read_at and write_all, which tell these apart.
/// A system without the call (every one, for kNone) refuses.
KernelCopied kernel_copy(KernelCopy copy_call, File source, std::uint64_t offset, File target,
                         std::uint64_t count);

/// What the file system that a file lies on does when asked to copy between
/// two of its files.
enum class StorageCopy {
  kNone,          ///< nothing of its own: the system's copy moves every byte through
                  ///< memory, slower than blocks of ours (ext4, tmpfs, ...)
  kSharesBlocks,  ///< the two files share whole blocks, no data moved (Btrfs, XFS with reflink)
  kOnServer,      ///< its server copies, so the data need not travel to this machine and
                  ///< back (NFS, SMB)
};

/// What the file system that `file` lies on does with a copy between its
/// files, told by its type and, where that type may or may not share
/// blocks, by asking it once.
StorageCopy storage_copy(File file);

/// Asks the system to let the pipe `pipe` hold kWidePipeBytes, so that a
/// writer and its reader wake each other once a large piece, not once each
/// few pages. A refusal (a system without the request, a limit of the
/// system's) leaves the pipe as it was.
void widen_pipe(File pipe);

/// What widen_pipe asks a pipe to hold.
inline constexpr std::size_t kWidePipeBytes = 1024 * 1024;

/// Asks the system to start writing `count` bytes of `file` from byte
/// `offset` to the disk now, without waiting for it, so that a flush later
/// finds less to do. A system that cannot be asked does nothing.
void start_write_back(File file, std::uint64_t offset, std::uint64_t count);

/// Closes `file`. Returns false, with last_system_error telling why, if the
/// system reports a failure (a write it had put off); the handle is released
/// in every case.
bool close_file(File file);

/// How the file system that holds `directory` tells whether two names are
/// one file.
enum class NameFolding {
  kExact,    ///< only names of the same bytes are one file
  kSystem,   ///< as same_file_name tells (Windows: case, trailing dots)
  kUnknown,  ///< by rules parex does not know: case may be ignored and short
             ///< aliases made (FAT, exFAT, NTFS, network shares, FUSE and
             ///< case-folding folders on Linux; any folder on another POSIX system)
};

/// How names are compared in `directory`'s file system.
NameFolding name_folding(Directory directory);

/// True if the system's file names are compared without regard to letter
/// case (Windows), so name patterns are too.
bool file_names_ignore_case();

/// The code pages in which names can be read as text (--encoding): code
/// page 932 (Japanese, the default), 936 (simplified Chinese, GBK), 949
/// (Korean, Unified Hangul Code), 950 (traditional Chinese, Big5) and
/// UTF-8.
enum class TextCodePage : std::uint8_t { kCp932, kCp936, kCp949, kCp950, kUtf8 };

/// How many TextCodePage values there are.
inline constexpr std::size_t kTextCodePageCount = 5;

/// True if this system can convert text of `page` to Unicode and back.
bool conversion_available(TextCodePage page);

/// True if this system can convert code page 932 text to Unicode.
inline bool cp932_conversion_available() { return conversion_available(TextCodePage::kCp932); }

/// Longest UTF-8 form of one character.
inline constexpr std::size_t kMaxUtf8CharLength = 4;

/// Converts one character of `page` (`character`: one byte, or a lead byte
/// and its second byte; in UTF-8 one to four bytes) with the system's
/// converter to UTF-8 in `utf8`; stores the length in `*length`. Returns
/// false if the system has no mapping for it or its UTF-8 form does not fit.
bool char_to_utf8(TextCodePage page, std::string_view character, char (&utf8)[kMaxUtf8CharLength],
                  std::size_t* length);

/// char_to_utf8 of code page 932.
inline bool cp932_char_to_utf8(std::string_view cp932, char (&utf8)[kMaxUtf8CharLength],
                               std::size_t* length) {
  return char_to_utf8(TextCodePage::kCp932, cp932, utf8, length);
}

/// True if the system finds no plain file name in `name`, encoded as
/// `encoding`, whatever the directory holds: a name it reads as a path or a
/// device, holds a character it allows in no file name, or one it cannot
/// read at all.
bool is_reserved_name(std::string_view name, NameEncoding encoding);

/// Where the last component of the path `path`, encoded as `encoding`,
/// begins: after its last separator ('/'; on Windows '\\' as well, never
/// the second byte of a two-byte character, and the ':' of a drive), or 0.
std::size_t last_component_offset(std::string_view path, NameEncoding encoding);

/// Converts the UTF-8 text `utf8` into `page` in `bytes` (room for
/// `capacity` bytes) with the system's converter, no character standing in
/// for another; stores the length in `*length`. Returns false if the text is
/// no UTF-8, holds a character that `page` lacks, or does not fit.
bool utf8_to_code_page(TextCodePage page, std::string_view utf8, char* bytes, std::size_t capacity,
                       std::size_t* length);

/// utf8_to_code_page into code page 932.
inline bool utf8_to_cp932(std::string_view utf8, char* cp932, std::size_t capacity,
                          std::size_t* length) {
  return utf8_to_code_page(TextCodePage::kCp932, utf8, cp932, capacity, length);
}

// ---------------------------------------------------------------------------
// Replacing a whole file: a temporary file beside it, flushed to the disk and
// renamed over it only when complete, so no reader ever sees half of it.

/// Opens the existing file `path`, encoded as `encoding`, for binary reading,
/// as open_for_reading does with a path in the system's byte encoding, but a
/// directory opens as well on every system (for is_regular_file to refuse).
bool open_path_for_reading(const char* path, NameEncoding encoding, File* file);

/// Room for a path handed to the platform layer, its terminating 0x00 included.
inline constexpr std::size_t kPathCapacity = 4096 + 32;

/// Room for a temporary file's name, its terminating 0x00 included.
inline constexpr std::size_t kTemporaryNameCapacity = 16;

/// A file made by create_temporary_beside.
struct TemporaryFile {
  File file;                          ///< open for binary writing until the caller closes it
  Directory folder;                   ///< the folder it lies in, held until release_temporary
  char name[kTemporaryNameCapacity];  ///< its name there, 0-terminated ASCII
  NameEncoding encoding;              ///< how the target's path is encoded
};

/// Creates a new, empty regular file for binary writing in the folder of
/// `path` (the folder its last component lies in), under a short name of its
/// own (".parex-" and 8 hexadecimal digits), so it fits wherever the name of
/// `path` fits and lies in the same file system as the file it will replace.
/// It gets the access rights of the file that stands at `path` where the
/// system keeps them per file (a private archive stays private). The create
/// is exclusive: nothing that exists is opened. The folder is held from here
/// on: names created, renamed and removed in it land in the folder that was
/// opened. Returns false, with last_system_error telling why, if it fails;
/// then nothing is held.
bool create_temporary_beside(const char* path, NameEncoding encoding, TemporaryFile* temporary);

/// Gives the new `file` what the regular file `old` that it is to replace
/// keeps per file: its access bits (not set-user-ID or set-group-ID), its
/// owner and group where the process may give them (as root), and its
/// access list where the system keeps one (on Linux, the POSIX ACL; on
/// Windows, the discretionary one), as an edited archive keeps them. What
/// cannot be given stays as made: no failure.
void take_owner_of(File old, File file);

// ---------------------------------------------------------------------------
// Digests from the system's own crypto library (libcrypto on POSIX systems,
// CNG's BCrypt on Windows): well kept, and fast where the processor helps.

/// The digests the system computes.
enum class DigestAlgorithm { kSha256, kSha1, kMd5 };

/// The longest digest, in bytes (SHA-256's).
inline constexpr std::size_t kMaxDigestSize = 32;

/// A digest being computed: the system's state, held from begin_digest to
/// end_digest.
struct Digester {
  std::uintptr_t state[2];
};

/// Starts a digest of `algorithm`. Returns false if the system cannot
/// compute it; then nothing is held.
bool begin_digest(DigestAlgorithm algorithm, Digester* digester);

/// After begin_digest failed: the name of the system's crypto library if
/// it could not be loaded (where it is loaded when a digest is first asked
/// for), else empty (the library is there and refused the digest).
std::string_view digest_library_not_loaded();

/// Adds `count` bytes at `bytes` to the digest.
void add_to_digest(Digester* digester, const void* bytes, std::size_t count);

/// Ends the digest, lets go of its state and writes it into `digest`;
/// returns its length in bytes (0 if the system failed).
std::size_t end_digest(Digester* digester, unsigned char (&digest)[kMaxDigestSize]);

/// Writes everything written to `file` through to the disk. Returns false,
/// with last_system_error telling why, if the system reports a failure.
bool flush_to_disk(File file);

/// Renames the closed temporary file to `path` (the one it was created
/// beside), replacing the file that stands there in one step, and writes the
/// rename through to the disk where the system can. Returns false, with
/// last_system_error telling why, if the rename fails.
bool rename_over(const TemporaryFile& temporary, const char* path);

/// Removes the closed temporary file. Returns false if it cannot.
bool remove_temporary(const TemporaryFile& temporary);

/// Lets go of the folder that create_temporary_beside holds, once, after the
/// rename or the removal.
void release_temporary(const TemporaryFile& temporary);

/// A thread that start_thread started.
struct Thread {
  std::uintptr_t handle;
};

/// Starts a thread that calls `run(context)`. Returns false, with
/// last_system_error telling why, if the system starts none.
bool start_thread(void (*run)(void*), void* context, Thread* thread);

/// Waits for `thread` to return from its function, and lets go of it.
void join_thread(Thread thread);

/// The system's number for why the last failed call failed: errno, or the
/// thread's last error on Windows. Platform calls that fail leave it set.
int last_system_error();

/// The errno value that tells what the system's number `error` (from
/// last_system_error) tells: `error` itself where the system's numbers are
/// errno values, the C runtime's counterpart of the code on Windows (EIO for
/// one it has none for).
int errno_value(int error);

/// True if `error`, from last_system_error after an open, says that nothing
/// stands at the path: no file of that name, or a folder on the way that is
/// missing or no folder.
bool is_missing_file_error(int error);

/// Writes the system's text for `error` from last_system_error, in English
/// where the system has it and encoded as `encoding`, into `text` (room for
/// `capacity` bytes, terminating 0x00 included), without a line end or a
/// closing period; returns its length.
std::size_t system_error_text(int error, NameEncoding encoding, char* text, std::size_t capacity);

}  // namespace parex

#endif  // PAREX_PLATFORM_PLATFORM_H_
