/* The sixteen exports of zqwin32.h: writes an archive of one entry, then
 * writes every entry of every archive in it to standard output.
 *   exports ARCHIVE */
#include <stdio.h>
#include <string.h>

#include "zqwin32.h"

static int write_one(const char *archive, const char *name, const unsigned char *data, int size) {
  if (INIT_ZQC(archive) != 0) return WZQERR();
  if (HDR_ZQC(name) != 0) return WZQERR();
  DO_ZQC(data, size);                 /* any chunk size; the archive is the same */
  if (FLS_ZQC() != 0) {
    if (WZQERR() != ZQ_ERR_EXPANDED) return WZQERR();
    RESTART_ZQC();                    /* it grew: feed it again, stored */
    DO_ZQC(data, size);
    if (FLS_ZQC() != 0) return WZQERR();
  }
  return END_ZQC() == 0 ? 0 : WZQERR();
}

static int ZQ_CALL put_byte(int byte) { return putchar(byte & 0xFF); }

static int read_all(const char *archive) {
  int failed = 0;
  if (INIT_ZQD(archive) != 0) return WZQERR();
  do {
    for (EntryInfo *e = GET_FN_ZQD(); e->name[0] != '\0'; e = NETX_ZQD()) {
      char name[33];
      strcpy(name, e->name);          /* the record is overwritten later */
      if (HDR_ZQD(name, 0) != 0 || DO_ZQD(put_byte) != 0 || FLS_ZQD() != 0) {
        fprintf(stderr, "%s: error %d\n", name, WZQERR());
        failed = 1;
      }
    }                                 /* NETX_ZQD moves to the next header */
  } while (NEXT_HDR_ZQD() == 0);      /* a further archive in the same file */
  END_ZQD();
  return failed;
}

int main(int argc, char **argv) {
  static const char text[] = "Hello from the sixteen exports\n";
  if (argc != 2) {
    fprintf(stderr, "usage: exports ARCHIVE\n");
    return 2;
  }
  int rc = write_one(argv[1], "hello.txt", (const unsigned char *)text, (int)strlen(text));
  if (rc != 0) {
    fprintf(stderr, "%s: error %d\n", argv[1], rc);
    return 1;
  }
  return read_all(argv[1]) == 0 ? 0 : 1;
}
