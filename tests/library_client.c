/* A program from outside the project, built against the installed libparex
 * only: it lists an archive as `parex -l` lists it, unpacks every entry into
 * FOLDER and packs what it unpacked, in the same order, into NEW_ARCHIVE,
 * which it then edits back to the same bytes. The archive opened on a
 * descriptor and read into memory gives the same entries, bytes and
 * checksums as by its path, and a missing archive tells the system's ENOENT
 * and its path.
 * With "unicode" names are taken in their Unicode form both ways, as
 * `parex -U` and `parex -c -U` take them. The install checks compare what
 * it does with what the program does.
 *
 *   library_client ARCHIVE FOLDER NEW_ARCHIVE [unicode]
 */
/* fileno, which POSIX and the Windows C runtime both give. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <parex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Paths of the unpacked files: outside the stack, as in the library. */
static char paths[PAREX_MAX_ENTRIES][4096];
static const char* files[PAREX_MAX_ENTRIES];

static int fail(const char* what, int status) {
  fprintf(stderr, "library_client: %s: %s\n", what, parex_strerror(status));
  return 1;
}

/* The whole file at `path` in memory (the caller frees it), its length in
 * *length; NULL if it cannot be read. */
static unsigned char* read_whole(const char* path, size_t* length) {
  FILE* file = fopen(path, "rb");
  unsigned char* bytes = NULL;
  size_t got = 0;
  if (file == NULL) return NULL;
  for (;;) {
    unsigned char* grown = realloc(bytes, got + 65536);
    size_t read = 0;
    if (grown == NULL) break;
    bytes = grown;
    read = fread(bytes + got, 1, 65536, file);
    got += read;
    if (read < 65536) break;
  }
  fclose(file);
  *length = got;
  return bytes;
}

/* 1 if entry `index` of `other` is that of `archive`: its record, its bytes
 * as parex_read gives them and its CRC-32. */
static int same_entry(parex_archive* archive, parex_archive* other, size_t index) {
  parex_entry a, b;
  char hex_a[PAREX_HASH_TEXT_CAPACITY], hex_b[PAREX_HASH_TEXT_CAPACITY];
  unsigned char bytes_a[4096], bytes_b[4096];
  int64_t got_a = 0, got_b = 0;
  uint64_t offset = 0;
  memset(&a, 0, sizeof a);
  memset(&b, 0, sizeof b);
  a.struct_size = sizeof a;
  b.struct_size = sizeof b;
  if (parex_entry_at(archive, index, &a) != PAREX_OK ||
      parex_entry_at(other, index, &b) != PAREX_OK || a.name_length != b.name_length ||
      memcmp(a.name, b.name, a.name_length) != 0 || a.start != b.start || a.size != b.size ||
      a.past_end != b.past_end || parex_hash(archive, index, "crc32", hex_a, sizeof hex_a) != 0 ||
      parex_hash(other, index, "crc32", hex_b, sizeof hex_b) != 0 || strcmp(hex_a, hex_b) != 0) {
    return 0;
  }
  do {
    got_a = parex_read(archive, index, offset, bytes_a, sizeof bytes_a);
    got_b = parex_read(other, index, offset, bytes_b, sizeof bytes_b);
    if (got_a != got_b || got_a < 0 || memcmp(bytes_a, bytes_b, (size_t)got_a) != 0) return 0;
    offset += (uint64_t)got_a;
  } while (got_a > 0);
  return 1;
}

/* 0 if the archive at `path`, opened on a descriptor and in memory, reads
 * as `archive` does; else a status or 1. */
static int check_other_openings(parex_archive* archive, const char* path) {
  parex_archive* by_fd = NULL;
  parex_archive* in_memory = NULL;
  size_t length = 0, k = 0;
  unsigned char* bytes = read_whole(path, &length);
  FILE* file = fopen(path, "rb");
  int status = file == NULL || bytes == NULL ? 1 : PAREX_OK;
  /* The library holds its own duplicate: the caller's closes at once. */
  if (status == PAREX_OK) status = parex_open_fd(fileno(file), &by_fd);
  if (file != NULL) fclose(file);
  if (status == PAREX_OK) status = parex_open_memory(bytes, length, &in_memory);
  if (status == PAREX_OK && (parex_count(by_fd) != parex_count(archive) ||
                             parex_count(in_memory) != parex_count(archive))) {
    status = 1;
  }
  for (k = 0; status == PAREX_OK && k < parex_count(archive); ++k) {
    if (!same_entry(archive, by_fd, k) || !same_entry(archive, in_memory, k)) status = 1;
  }
  parex_close(by_fd);
  parex_close(in_memory);
  free(bytes);
  return status;
}

/* Stores FOLDER/NAME of the entry in paths[index]: its bytes, or its
 * decoded form. */
static int join(const char* folder, const parex_entry* entry, unsigned flags, size_t index) {
  char text[PAREX_NAME_TEXT_CAPACITY];
  size_t length = entry->name_length;
  const char* name = (const char*)entry->name;
  if (flags & PAREX_UNICODE) {
    const int status =
        parex_decode_name(entry->name, entry->name_length, text, sizeof text, &length);
    if (status != PAREX_OK) return status;
    name = text;
  }
  snprintf(paths[index], sizeof paths[index], "%s/%.*s", folder, (int)length, name);
  files[index] = paths[index];
  return PAREX_OK;
}

int main(int argc, char** argv) {
  parex_archive* archive = NULL;
  unsigned flags = 0;
  size_t count = 0;
  size_t k = 0;
  int status = PAREX_OK;
  if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "unicode") != 0)) {
    fputs("usage: library_client ARCHIVE FOLDER NEW_ARCHIVE [unicode]\n", stderr);
    return 2;
  }
  if (strcmp(parex_version(), PAREX_VERSION_STRING) != 0 ||
      parex_version_number() != PAREX_VERSION_NUMBER) {
    fprintf(stderr, "library_client: library %s, headers %s\n", parex_version(),
            PAREX_VERSION_STRING);
    return 1;
  }
  if (argc == 5) flags = PAREX_UNICODE;
  status = parex_open(argv[1], &archive);
  if (status != PAREX_OK) return fail(argv[1], status);
  count = parex_count(archive);
  status = check_other_openings(archive, argv[1]);
  if (status != PAREX_OK) {
    parex_close(archive);
    return fail("the archive on a descriptor or in memory", status);
  }
  for (k = 0; k < count && status == PAREX_OK; ++k) {
    parex_entry entry;
    memset(&entry, 0, sizeof entry);
    entry.struct_size = sizeof entry;
    status = parex_entry_at(archive, k, &entry);
    if (status != PAREX_OK) break;
    printf("%-14.*s start=%8x size=%8x\n", (int)entry.name_length, (const char*)entry.name,
           (unsigned)entry.start, (unsigned)entry.size);
    status = parex_extract(archive, k, argv[2], flags);
    if (status == PAREX_OK) status = join(argv[2], &entry, flags, k);
  }
  parex_close(archive);
  if (status != PAREX_OK) return fail(argv[1], status);
  status = parex_create(argv[3], files, count, flags);
  if (status != PAREX_OK) return fail(argv[3], status);
  /* Edits that come to no change leave the same bytes, which the checks
   * compare: the first file put back in place of its own entry, the first
   * entry renamed and named back. */
  if (count > 0) {
    const char* first = files[0] + strlen(argv[2]) + 1;
    const char* renamed[] = {"RENAMED"};
    status = parex_update(argv[3], files, 1, flags);
    if (status == PAREX_OK) status = parex_rename(argv[3], &first, renamed, 1, flags);
    if (status == PAREX_OK) status = parex_rename(argv[3], renamed, &first, 1, flags);
    if (status != PAREX_OK) return fail(argv[3], status);
  }
  /* A file that is missing is told apart from the rest, with the system's
   * number (an errno value on Windows too) and its path. */
  status = parex_open("no such archive", &archive);
  if (status != PAREX_E_CANNOT_OPEN || archive != NULL) return fail("a missing archive", status);
  if (parex_last_errno() != ENOENT || parex_last_path() == NULL ||
      strcmp(parex_last_path(), "no such archive") != 0) {
    fprintf(stderr, "library_client: a missing archive: errno %d, path %s\n", parex_last_errno(),
            parex_last_path() == NULL ? "(none)" : "given");
    return 1;
  }
  return 0;
}
