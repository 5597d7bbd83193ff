// parex-mount ARCHIVE MOUNTPOINT: the archive as a read-only folder,
// through FUSE (Linux only: docs/mount.md). Each file of the folder is one
// that unpacking the archive would leave, read from the archive at the
// offset asked, so nothing is unpacked ahead. The name rules, the bytes and
// the lines about names are the engine's and the program's; this file only
// answers the kernel's calls with them.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "extractor/options.h"
#include "extractor/report.h"
#include "library/archive_file.h"
#include "library/entry_file.h"
#include "library/findings.h"
#include "mount/mount_table.h"
#include "platform/platform.h"

namespace parex {
namespace {

constexpr std::string_view kMountProgram = "parex-mount";

constexpr std::string_view kUsage =
    "Usage: parex-mount [-f] [-o OPTIONS] ARCHIVE MOUNTPOINT\n"
    "Shows ARCHIVE as a read-only folder at MOUNTPOINT until `fusermount3 -u MOUNTPOINT`.\n"
    "  -f            stay in the foreground\n"
    "  -o raw        name the files by their stored bytes, not their Unicode form (-U)\n"
    "  -o OPTIONS    other options, passed to FUSE (parex-mount -h lists them)\n";

constexpr std::string_view kNoConversion =
    "parex-mount: this system cannot convert code page 932 names; -o raw names the files by "
    "their bytes\n";

// What the command line gives; ARCHIVE is taken off FUSE's arguments,
// MOUNTPOINT and every option but raw are left to FUSE.
struct MountOptions {
  const char* archive = nullptr;
  int operands = 0;
  int raw = 0;
  int help = 0;
  int version = 0;
};

// The mounted archive, for the whole life of the process: read from
// FUSE's threads at once, changed by none after the mount.
struct MountedArchive {
  File file = kNoFile;
  std::uint64_t length = 0;
  struct stat archive_stat {};
  MountTable table;
};

MountedArchive mounted;

const fuse_opt kMountOptionSpecs[] = {
    {"raw", offsetof(MountOptions, raw), 1},           {"-h", offsetof(MountOptions, help), 1},
    {"--help", offsetof(MountOptions, help), 1},       {"-V", offsetof(MountOptions, version), 1},
    {"--version", offsetof(MountOptions, version), 1}, FUSE_OPT_END};

// Takes the first operand as ARCHIVE; the next (MOUNTPOINT) stays for FUSE.
int take_operand(void* data, const char* arg, int key, fuse_args*) {
  auto* options = static_cast<MountOptions*>(data);
  if (key != FUSE_OPT_KEY_NONOPT) return 1;
  if (options->operands++ == 0) {
    options->archive = arg;
    return 0;
  }
  return 1;
}

// The file of the folder that `path` names ("/NAME"), or the table's count
// where none is.
std::size_t file_at(const char* path) {
  if (path[0] != '/') return mounted.table.file_count;
  return find_mounted_file(mounted.table, path + 1);
}

std::uint64_t file_size(const ShownEntry& file) {
  return file.entry.size > 0 ? static_cast<std::uint64_t>(file.entry.size) : 0;
}

// Every file and the folder carry the archive's times and owner: they are
// its bytes.
void fill_common(struct stat* st) {
  st->st_uid = mounted.archive_stat.st_uid;
  st->st_gid = mounted.archive_stat.st_gid;
  st->st_atim = mounted.archive_stat.st_atim;
  st->st_mtim = mounted.archive_stat.st_mtim;
  st->st_ctim = mounted.archive_stat.st_ctim;
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*) {
  *st = {};
  fill_common(st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  const std::size_t k = file_at(path);
  if (k == mounted.table.file_count) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_ino = k + 2;
  st->st_size = static_cast<off_t>(file_size(mounted.table.files[k]));
  st->st_blksize = 4096;
  st->st_blocks = (st->st_size + 511) / 512;
  return 0;
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  for (std::size_t k = 0; k < mounted.table.file_count; ++k) {
    if (fill(buffer, mounted.table.files[k].shown.bytes, nullptr, 0, fuse_fill_dir_flags{}) != 0) {
      break;
    }
  }
  return 0;
}

int open_file(const char* path, fuse_file_info* info) {
  const std::size_t k = file_at(path);
  if (k == mounted.table.file_count) return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  info->fh = k;
  // The bytes never change while mounted: what the kernel keeps of them
  // from an earlier open stays good.
  info->keep_cache = 1;
  return 0;
}

int read_file(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
  if (offset < 0) return -EINVAL;
  const ArchiveEntry& entry = mounted.table.files[info->fh].entry;
  // Below 2^31, as every entry's size.
  return static_cast<int>(
      read_entry_at({mounted.file}, entry, static_cast<std::uint64_t>(offset), buffer, size));
}

int folder_facts(const char*, struct statvfs* facts) {
  *facts = {};
  facts->f_bsize = 4096;
  facts->f_frsize = 4096;
  facts->f_blocks = (mounted.length + 4095) / 4096;
  facts->f_files = mounted.table.file_count;
  facts->f_namemax = kMaxShownNameLength;
  return 0;
}

void* start_mount(fuse_conn_info*, fuse_config* config) {
  // Nothing in the folder ever changes: the kernel may keep names,
  // attributes and bytes for as long as it likes.
  config->kernel_cache = 1;
  config->entry_timeout = 86400;
  config->attr_timeout = 86400;
  config->negative_timeout = 86400;
  config->use_ino = 1;
  return nullptr;
}

fuse_operations mount_operations() {
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.readdir = read_folder;
  operations.open = open_file;
  operations.read = read_file;
  operations.statfs = folder_facts;
  operations.init = start_mount;
  return operations;
}

// Opens the archive at `path` and makes its table, as unpacking it would
// go: refused when it cannot be opened, or reads as no archive. Writes
// the line that says why, or one for each entry left out.
bool open_mounted_archive(const char* path, bool unicode) {
  Failure why{};
  if (!open_archive(path, &mounted.file, &why)) {
    write_quoted_line(stderr, kMountProgram, TextForm::kArgument, false, path, why.what, why.error);
    return false;
  }
  ArchiveStart start{};
  read_archive_start(mounted.file, &start);
  mounted.length = start.length;
  if (writes_more_than_it_holds(start)) {
    char what[kGuardTextCapacity];
    const std::size_t length = word_guard(start, GuardWording::kPage, what, sizeof what);
    write_quoted_line(stderr, kMountProgram, TextForm::kArgument, false, path, {what, length});
    return false;
  }
  // The folder's own facts, which the engine has no use for.
  if (stat(path, &mounted.archive_stat) != 0) mounted.archive_stat = {};
  static ArchiveEntry entries[kMaxEntries];
  DirectoryScan scan = begin_scan(start);
  std::size_t count = 0;
  while (count < kMaxEntries && read_directory(&scan, &entries[count])) ++count;
  make_mount_table(entries, count, unicode, &mounted.table);
  for (std::size_t k = 0; k < mounted.table.refused_count; ++k) {
    const RefusedEntry& refused = mounted.table.refused[k];
    const TextForm form = refused.shown.decoded ? TextForm::kUtf8 : TextForm::kCodePage932;
    write_quoted_line(stderr, kMountProgram, form, refused.shown.decoded,
                      shown_name_text(refused.shown.shown), refused.why.what, refused.why.error);
  }
  return true;
}

int run_mount(int argc, char** argv) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  MountOptions options;
  if (fuse_opt_parse(&args, &options, kMountOptionSpecs, take_operand) != 0) return 1;
  if (options.version != 0) {
    const std::string_view version = parex_version();
    std::printf("parex-mount %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }
  const fuse_operations operations = mount_operations();
  if (options.help != 0 || options.operands < 2) {
    std::FILE* out = options.help != 0 ? stdout : stderr;
    write_message(out, kUsage);
    if (options.help == 0) return 1;
    std::fflush(out);
    // FUSE's own options, without its usage line (which an empty program
    // name leaves out).
    fuse_opt_add_arg(&args, "--help");
    args.argv[0][0] = '\0';
    fuse_main(args.argc, args.argv, &operations, nullptr);
    fuse_opt_free_args(&args);
    return 0;
  }
  if (options.raw == 0 && !conversion_available(TextCodePage::kCp932)) {
    write_message(stderr, kNoConversion);
    return 1;
  }
  if (!open_mounted_archive(options.archive, options.raw == 0)) return 1;
  // Read-only whatever else the options say; named after the archive in
  // the system's table of mounts.
  char* mount_options = nullptr;
  fuse_opt_add_opt(&mount_options, "ro,subtype=parex");
  static char fsname[4096 + sizeof "fsname="];
  const int length = std::snprintf(fsname, sizeof fsname, "fsname=%s", options.archive);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof fsname) {
    fuse_opt_add_opt_escaped(&mount_options, fsname);
  }
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, mount_options);
  const int status = fuse_main(args.argc, args.argv, &operations, nullptr);
  std::free(mount_options);
  fuse_opt_free_args(&args);
  close_file(mounted.file);
  // FUSE tells each of its failures by a number of its own (an option it
  // does not know, a mount point that is missing, ...), after a line that
  // says which: all of them are the man page's status 1.
  return status == 0 ? 0 : 1;
}

}  // namespace
}  // namespace parex

int main(int argc, char** argv) {
  parex::prepare_process();
  return parex::run_mount(argc, argv);
}
