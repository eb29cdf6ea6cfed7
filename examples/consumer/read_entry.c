/* read_entry: lists the entries of an archive and writes the one called
 * NAME to standard output, through an installed zqwin32.
 *
 *   read_entry ARCHIVE NAME
 *
 * The consumer tests build it against an installed copy with CMake, with
 * pkg-config and with a plain compiler line, as README.md shows. */
#include <stdio.h>
#include <string.h>

#include "zq_version.h"
#include "zqwin32.h"

static int ZQ_CALL put_byte(int byte) { return putchar(byte & 0xFF); }

int main(int argc, char **argv) {
  int found = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: read_entry ARCHIVE NAME\n");
    return 2;
  }
  printf("zqwin32 %s\n", ZQ_VERSION_STRING);
  if (INIT_ZQD(argv[1]) != 0) {
    fprintf(stderr, "%s: error %d\n", argv[1], WZQERR());
    return 1;
  }
  for (EntryInfo *e = GET_FN_ZQD(); e->name[0] != '\0'; e = NETX_ZQD()) {
    printf("%s %lu\n", e->name, (unsigned long)e->original_size);
    if (strcmp(e->name, argv[2]) != 0) continue;
    found = 1;
    if (HDR_ZQD(argv[2], 0) != 0 || DO_ZQD(put_byte) != 0 || FLS_ZQD() != 0) {
      fprintf(stderr, "%s: error %d\n", argv[2], WZQERR());
      END_ZQD();
      return 1;
    }
  }
  END_ZQD();
  if (!found) fprintf(stderr, "%s: no such entry\n", argv[2]);
  return found ? 0 : 1;
}
