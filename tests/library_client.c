/* A program from outside the project, built against the installed libparex
 * only: it lists an archive as `parex -l` lists it, unpacks every entry into
 * FOLDER and packs what it unpacked, in the same order, into NEW_ARCHIVE,
 * which it then edits back to the same bytes.
 * With "unicode" names are taken in their Unicode form both ways, as
 * `parex -U` and `parex -c -U` take them. The install checks compare what
 * it does with what the program does.
 *
 *   library_client ARCHIVE FOLDER NEW_ARCHIVE [unicode]
 */
#include <parex.h>
#include <stdio.h>
#include <string.h>

/* Paths of the unpacked files: outside the stack, as in the library. */
static char paths[PAREX_MAX_ENTRIES][4096];
static const char* files[PAREX_MAX_ENTRIES];

static int fail(const char* what, int status) {
  fprintf(stderr, "library_client: %s: %s\n", what, parex_strerror(status));
  return 1;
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
  if (strcmp(parex_version(), PAREX_VERSION_STRING) != 0) {
    fprintf(stderr, "library_client: library %s, headers %s\n", parex_version(),
            PAREX_VERSION_STRING);
    return 1;
  }
  if (argc == 5) flags = PAREX_UNICODE;
  status = parex_open(argv[1], &archive);
  if (status != PAREX_OK) return fail(argv[1], status);
  count = parex_count(archive);
  for (k = 0; k < count && status == PAREX_OK; ++k) {
    parex_entry entry;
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
  /* A file that is missing is told apart from the rest. */
  status = parex_open("no such archive", &archive);
  if (status != PAREX_E_CANNOT_OPEN || archive != NULL) return fail("a missing archive", status);
  return 0;
}
