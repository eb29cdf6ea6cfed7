/* read_entry: lists the entries of an archive and writes the one called
 * NAME to standard output after its line, through an installed zqwin32's
 * handle API.
 *
 *   read_entry ARCHIVE NAME
 *
 * The consumer tests build it against an installed copy with CMake, with
 * pkg-config and with a plain compiler line, as README.md shows. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zq.h"
#ifdef _WIN32
#include <malloc.h>
#define instance_alloc(size) _aligned_malloc((size), ZQ_INSTANCE_ALIGN)
#define instance_free(memory) _aligned_free(memory)
#else
#define instance_alloc(size) aligned_alloc(ZQ_INSTANCE_ALIGN, ((size) + ZQ_INSTANCE_ALIGN - 1) / ZQ_INSTANCE_ALIGN * ZQ_INSTANCE_ALIGN)
#define instance_free(memory) free(memory)
#endif

static int to_stdout(void *context, const void *bytes, size_t count) {
  (void)context;
  return fwrite(bytes, 1, count, stdout) == count ? 0 : 1; /* nonzero stops */
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: read_entry ARCHIVE NAME\n");
    return 2;
  }
  printf("zqwin32 %s\n", zq_version());
  void *memory = instance_alloc(zq_reader_sizeof());
  zq_reader *reader = zq_reader_init(memory, zq_reader_sizeof());
  zq_entry entry;
  int found = 0;
  int rc = reader != NULL ? zq_reader_open_path(reader, argv[1]) : -ZQ_ERR_STOPPED;
  while (rc == 0 && (rc = zq_reader_next(reader, &entry)) == 1) {
    printf("%s %lu\n", entry.name, (unsigned long)entry.original_size);
    rc = 0;
    if (strcmp(entry.name, argv[2]) != 0) continue;
    found = 1;
    fflush(stdout);
    rc = zq_reader_read(reader, &entry, 0, to_stdout, NULL); /* checks CRC and size */
  }
  if (rc < 0) fprintf(stderr, "%s: %s\n", argv[1], zq_strerror(rc));
  if (rc == 0 && !found) fprintf(stderr, "%s: no such entry\n", argv[2]);
  if (reader != NULL) zq_reader_close(reader);
  instance_free(memory);
  return rc == 0 && found ? 0 : 1;
}
