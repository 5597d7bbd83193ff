/* A C client of libparex as the benchmark times it: opens ARCHIVE and
 * extracts every entry into the current folder, one parex_extract each;
 * with -n it only opens and closes the archive (the library's start cost).
 * Built by bench/run.sh against the shared library; not part of parex.
 *
 * Usage: extract_all [-n] ARCHIVE */
#include <parex.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  const int open_only = argc == 3 && strcmp(argv[1], "-n") == 0;
  if (argc != 2 && !open_only) {
    fprintf(stderr, "usage: extract_all [-n] ARCHIVE\n");
    return 2;
  }
  parex_archive* archive = NULL;
  int status = parex_open(argv[argc - 1], &archive);
  if (status != PAREX_OK) {
    fprintf(stderr, "extract_all: %s\n", parex_strerror(status));
    return 1;
  }
  const size_t count = open_only ? 0 : parex_count(archive);
  for (size_t k = 0; k < count && status == PAREX_OK; ++k) {
    status = parex_extract(archive, k, NULL, 0);
  }
  parex_close(archive);
  if (status != PAREX_OK) {
    fprintf(stderr, "extract_all: %s\n", parex_strerror(status));
    return 1;
  }
  return 0;
}
