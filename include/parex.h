/* libparex: lists, reads, unpacks and packs parex archives from C, C++ or
 * any language that calls C (docs/library.md shows each call by example).
 *
 * The library holds every rule of the parex program: an entry is unpacked
 * only under a plain file name, never through a link, never over the
 * archive itself, and a file that reads as no archive is refused unless the
 * caller forces it; a new archive is written beside its path and renamed
 * over it only when complete. It never writes to the standard streams,
 * never ends the process and allocates memory only for a parex_archive,
 * which parex_close frees, and for the block a parex_create call or an
 * edit copies through (and a parex_extract or parex_hash that runs while
 * another call on the same handle holds the handle's own).
 *
 * Threads: calls on different handles may run in different threads at once;
 * the library keeps no state shared between them. One handle may be used
 * from several threads at once for parex_count, parex_entry_at, parex_read,
 * parex_extract and parex_hash: each reads the archive at offsets, with no
 * cursor shared between calls. parex_close it only when no other call on
 * it runs. The detail of a failure (parex_last_errno, parex_last_path) is
 * each thread's own.
 *
 * Paths are byte strings as the system takes them on Linux, and UTF-8 on
 * Windows. Every status is 0 for success or one of the negative PAREX_E_...
 * values below; parex_strerror words each in English. */
#ifndef PAREX_H_
#define PAREX_H_

#include <stddef.h>
#include <stdint.h>

#include "parex_version.h"

/* Only the parex_ functions are exported from the shared library. */
#if defined(_WIN32) && defined(PAREX_BUILDING_DLL)
#define PAREX_API __declspec(dllexport)
#elif defined(__GNUC__) && defined(PAREX_BUILDING_SHARED)
#define PAREX_API __attribute__((visibility("default")))
#else
#define PAREX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An open archive: its file (or the caller's bytes, parex_open_memory), held
 * open until parex_close, and its directory as it was scanned when opened. */
typedef struct parex_archive parex_archive;

/* One entry as the directory gives it. Room to grow: the caller sets
 * struct_size to sizeof(parex_entry) before parex_entry_at, which fills only
 * the fields that lie within struct_size, so a program built against an
 * older (smaller) layout keeps working when later versions add fields at the
 * end. A struct_size smaller than this first layout of 1.0 is
 * PAREX_E_INVALID. */
typedef struct {
  size_t struct_size;     /* set by the caller: sizeof(parex_entry) */
  unsigned char name[12]; /* the stored name's bytes (code page 932), not 0-terminated */
  size_t name_length;     /* how many of them: 0 to 12 */
  uint32_t start;         /* byte offset of its data in the archive */
  int32_t size;           /* byte count, modulo 2^32; zero or below means empty */
  uint64_t past_end;      /* how many of its bytes lie past the archive's end (read as 0xFF) */
} parex_entry;

/* Statuses: 0, or one of these, each a failure of its own. */
#define PAREX_OK 0
/* A null pointer, an index past the last entry, an unknown flag. */
#define PAREX_E_INVALID (-1)
/* No memory for the archive's handle. */
#define PAREX_E_NO_MEMORY (-2)
/* The archive, or a file to store, cannot be opened, is no regular file, or
 * is the archive being written; or the file at a new archive's path cannot
 * be read to tell what it is. */
#define PAREX_E_CANNOT_OPEN (-3)
/* Refused without PAREX_FORCE: unpacking from a file that reads as no
 * archive (its entries would write more bytes than it holds), or packing
 * over a file that is neither empty nor an archive. */
#define PAREX_E_NOT_ARCHIVE (-4)
/* PAREX_NO_CLOBBER: something exists under the entry's name and was left as
 * it was. */
#define PAREX_E_KEPT (-5)
/* The name is no plain file name that unpacking creates, begins with '-'
 * (which a command line would read as an option; unpacked with PAREX_FORCE),
 * cannot be stored in a record, or repeats an earlier one. */
#define PAREX_E_REFUSED_NAME (-6)
/* The entry's file, its folder or the new archive cannot be created, or what
 * stands at its name is refused (a link, a folder, a device, the archive
 * itself). */
#define PAREX_E_CANNOT_CREATE (-7)
/* Writing failed: what was written of an entry stays; an archive's path is
 * left as it was. */
#define PAREX_E_WRITE_FAILED (-8)
/* A file to store cannot be read, or became shorter while it was read. */
#define PAREX_E_READ_FAILED (-9)
/* PAREX_UNICODE: this system cannot convert the code page (932 unless
 * given). */
#define PAREX_E_NO_CONVERSION (-10)
/* PAREX_UNICODE: a file's name has no exact form in the code page. */
#define PAREX_E_NO_EXACT_NAME (-11)
/* More than 255 files, or too large for the format. */
#define PAREX_E_DOES_NOT_FIT (-12)
/* parex_decode_name: the text does not fit the buffer. */
#define PAREX_E_NO_ROOM (-13)

/* parex_delete: a pattern matches no entry; parex_rename: no entry has an
 * old name. */
#define PAREX_E_NO_MATCH (-14)
/* parex_hash: an algorithm it does not know, or one the system cannot
 * compute. */
#define PAREX_E_NO_HASH (-15)

/* Flags of parex_extract (all three, and one code page), parex_create
 * (PAREX_UNICODE, PAREX_FORCE and one code page) and the edits
 * (PAREX_UNICODE and PAREX_FORCE: their names are code page 932). */
/* Keep whatever exists under the entry's name. */
#define PAREX_NO_CLOBBER 1u
/* Names are text of the flags' code page (932 unless one is given), created
 * and taken in their Unicode form. */
#define PAREX_UNICODE 2u
/* Unpack from a file that reads as no archive, or an entry whose name begins
 * with '-', or pack over any regular file, all the same. */
#define PAREX_FORCE 4u

/* The code page that PAREX_UNICODE reads names in, one of these in the
 * flags (as parex --encoding names them); also parex_decode_text's
 * `code_page`. None given: code page 932. */
#define PAREX_CP932 0x000u
#define PAREX_CP936 0x100u /* simplified Chinese (GBK) */
#define PAREX_CP949 0x200u /* Korean (Unified Hangul Code) */
#define PAREX_CP950 0x300u /* traditional Chinese (Big5) */
#define PAREX_UTF8 0x400u
/* The bits of the flags that hold the code page. */
#define PAREX_CODE_PAGE_MASK 0xF00u

/* Most entries an archive holds; longest stored name. */
#define PAREX_MAX_ENTRIES 255
#define PAREX_MAX_NAME_LENGTH 12
/* Room that parex_decode_name and parex_decode_text need for any stored
 * name, its 0x00 included. */
#define PAREX_NAME_TEXT_CAPACITY (3 * PAREX_MAX_NAME_LENGTH + 1)

/* Opens the archive at `path` and scans its directory into a new handle,
 * stored in *archive. Nothing is checked beyond that: a file that reads as
 * no archive opens too, so that it can be listed. */
PAREX_API int parex_open(const char* path, parex_archive** archive);

/* parex_open for the archive open as descriptor `fd` (on Windows a C runtime
 * descriptor, as _open and _fileno give): the library takes a duplicate of
 * it, so the caller may close its own at once. Read at offsets, so where
 * the descriptor's position stands does not matter and is not moved by
 * the library's reads. PAREX_E_INVALID for a descriptor that is not open;
 * PAREX_E_CANNOT_OPEN for one that is no regular file. */
PAREX_API int parex_open_fd(int fd, parex_archive** archive);

/* parex_open for an archive already in memory, `length` bytes at `bytes`,
 * read in place: they must stay alive and unchanged until parex_close.
 * parex_read, parex_extract and parex_hash work from it as from a file;
 * bytes past `length` read as past a file's end. */
PAREX_API int parex_open_memory(const void* bytes, size_t length, parex_archive** archive);

/* Closes the archive's file and frees the handle; a null pointer is ignored. */
PAREX_API void parex_close(parex_archive* archive);

/* How many entries the directory gives (0 to 255); 0 for a null pointer. */
PAREX_API size_t parex_count(const parex_archive* archive);

/* Stores entry `index` (0 to parex_count - 1) in *entry. */
PAREX_API int parex_entry_at(const parex_archive* archive, size_t index, parex_entry* entry);

/* Reads up to `length` of the bytes that unpacking writes for entry `index`
 * (0xFF for those past the archive's end or that cannot be read), from
 * `offset` among them, into `buffer`; returns how many (0 at or past the
 * entry's end) or a negative status. Only the bytes it returns are written:
 * none past `length`, none past the entry's end. Where there is nothing to
 * read, `buffer` is not touched, and with a `length` of 0 it may be NULL. */
PAREX_API int64_t parex_read(parex_archive* archive, size_t index, uint64_t offset, void* buffer,
                             size_t length);

/* Writes entry `index` into a file of its name in `folder` (created, one
 * level, when missing; NULL: the current directory), as the program unpacks
 * it: PAREX_E_KEPT under PAREX_NO_CLOBBER when the name exists; with
 * PAREX_UNICODE under the name's UTF-8 form; without PAREX_FORCE,
 * PAREX_E_NOT_ARCHIVE for a file that reads as no archive and
 * PAREX_E_REFUSED_NAME for a name that begins with '-'. */
PAREX_API int parex_extract(parex_archive* archive, size_t index, const char* folder,
                            unsigned flags);

/* Writes a new archive at `path` holding `files[0]` to `files[count - 1]` in
 * that order, each stored under the last component of its path (with
 * PAREX_UNICODE: that UTF-8 name in the flags' code page). Every stored name must be
 * one that unpacking creates, and none may repeat. A file at `path` is
 * replaced only if it is empty or an archive, as `parex -c` replaces it
 * (with PAREX_FORCE: any regular file); a `path` where nothing stands and
 * nothing can be created (one that names no file, such as "", or one in a
 * missing folder) is PAREX_E_CANNOT_CREATE. On failure whatever stood at
 * `path` is left as it was. */
PAREX_API int parex_create(const char* path, const char* const* files, size_t count,
                           unsigned flags);

/* The edits: each writes what parex_create would write from the archive's
 * entries as unpacking gives them (0xFF past its end included), in their
 * order, with the change made, beside `path` and renamed over it only when
 * complete, keeping its access bits, owner and access list; an entry whose
 * name repeats an earlier one, or (with PAREX_FORCE) one that unpacking
 * refuses, is kept as it stands. The file at `path` must be an archive, as
 * parex_create replaces one (with PAREX_FORCE: any regular file). With
 * PAREX_UNICODE the names, old and new, are text of the flags' code page, as
 * parex_create and parex_extract take them (a new name without an exact form
 * in it: PAREX_E_NO_EXACT_NAME). On failure it is left as it was. */

/* Puts each of `files[0]` to `files[count - 1]` (stored names as
 * parex_create makes them) in place of the last entry of that stored name,
 * or after the last entry where there is none. */
PAREX_API int parex_update(const char* path, const char* const* files, size_t count,
                           unsigned flags);

/* Removes every entry whose name (its UTF-8 form with PAREX_UNICODE) one of
 * `patterns[0]` to `patterns[count - 1]` matches, as the program's --include
 * matches; PAREX_E_NO_MATCH if one matches none. */
PAREX_API int parex_delete(const char* path, const char* const* patterns, size_t count,
                           unsigned flags);

/* For k from 0 to count - 1 in turn, gives the last entry named
 * `old_names[k]` (exactly; its UTF-8 form with PAREX_UNICODE) the name
 * `new_names[k]` (stored as parex_create stores a file's name):
 * PAREX_E_NO_MATCH if no entry has the old name, PAREX_E_REFUSED_NAME if the
 * new one cannot be stored or another entry holds it. */
PAREX_API int parex_rename(const char* path, const char* const* old_names,
                           const char* const* new_names, size_t count, unsigned flags);

/* Room that parex_hash needs for any checksum, its 0x00 included. */
#define PAREX_HASH_TEXT_CAPACITY 65

/* Stores in `hex` the checksum of the bytes unpacking writes for entry
 * `index`, in lowercase hexadecimal and a 0x00: `algorithm` is "sha256",
 * "sha1", "md5" (from the system's crypto library) or "crc32" (zlib's, 8
 * digits). PAREX_E_NO_ROOM if it does not fit `capacity`. */
PAREX_API int parex_hash(parex_archive* archive, size_t index, const char* algorithm, char* hex,
                         size_t capacity);

/* Decodes `length` bytes of code page 932 text (such as an entry's name)
 * into UTF-8, as PAREX_UNICODE shows and creates names: a byte that begins
 * no character becomes U+FFFD. Stores the UTF-8 form and a 0x00 in `utf8`
 * and its length (without the 0x00) in *written; PAREX_E_NO_ROOM when it does
 * not fit `capacity`, *written then telling the length it needs. */
PAREX_API int parex_decode_name(const unsigned char* bytes, size_t length, char* utf8,
                                size_t capacity, size_t* written);

/* parex_decode_name for text of `code_page` (PAREX_CP932 to PAREX_UTF8);
 * PAREX_E_INVALID for another value, PAREX_E_NO_CONVERSION where this
 * system cannot convert that code page. */
PAREX_API int parex_decode_text(const unsigned char* bytes, size_t length, unsigned code_page,
                                char* utf8, size_t capacity, size_t* written);

/* The English text of a status, never a null pointer. */
PAREX_API const char* parex_strerror(int status);

/* The detail of the last failing call on this thread (each thread has its
 * own; a successful call leaves it as it was). parex_last_errno: the
 * system's error number behind the failure, as errno values (on Windows
 * too, translated from the system's codes), or 0 when the failure had
 * none (a refused name, an archive refused by its contents, an invalid
 * argument). parex_last_path: the path of the file it failed on (the
 * archive, an input file of parex_create or parex_update, the entry's
 * file or folder for parex_extract), or NULL when it failed on none (an
 * invalid argument, a handle opened by parex_open_fd or parex_open_memory);
 * valid until the next failing call on this thread, and cut to its first
 * 4095 bytes. */
PAREX_API int parex_last_errno(void);
PAREX_API const char* parex_last_path(void);

/* The library's version, "MAJOR.MINOR.PATCH", as PAREX_VERSION_STRING gave it
 * when the library was built. */
PAREX_API const char* parex_version(void);

/* The library's version as one number, MAJOR * 10000 + MINOR * 100 + PATCH
 * (10000 for 1.0.0), to compare with PAREX_VERSION_NUMBER. */
PAREX_API unsigned parex_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* PAREX_H_ */
