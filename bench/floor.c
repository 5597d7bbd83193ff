/* The floor of unpacking: creates COUNT files of SIZE bytes in the current
 * folder and writes each from memory, with the calls that unpacking cannot
 * do without (an exclusive create, the writes, a close), so that what
 * parex adds to them shows. Built by bench/run.sh; not part of parex.
 *
 * Usage: floor COUNT SIZE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define PIECE (1024 * 1024)

static unsigned char piece[PIECE];

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor COUNT SIZE\n");
    return 2;
  }
  const long count = atol(argv[1]);
  const long long size = atoll(argv[2]);
  /* Only the bytes a file takes are touched, as a small archive's run
   * touches only the pages it reads. */
  const long filled = size < PIECE ? (long)size : PIECE;
  for (long i = 0; i < filled; ++i) piece[i] = (unsigned char)(i * 7 + i / 251);
  for (long k = 0; k < count; ++k) {
    char name[32];
    snprintf(name, sizeof name, "FILE%04ld.BIN", k);
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      perror(name);
      return 1;
    }
    for (long long left = size; left > 0;) {
      const size_t step = left < PIECE ? (size_t)left : PIECE;
      const ssize_t wrote = write(fd, piece, step);
      if (wrote <= 0) {
        perror(name);
        return 1;
      }
      left -= wrote;
    }
    if (close(fd) != 0) {
      perror(name);
      return 1;
    }
  }
  return 0;
}
