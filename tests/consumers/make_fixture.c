/* Writes the consumer tests' archive with the library's writer exports:
 *   zq_fixture_writer ARCHIVE FILE...
 * Each FILE (at most 32767 bytes) becomes an entry named by its final path
 * component, compressed, or stored when compression would make it grow. */
#include <stdio.h>

#include "zqwin32.h"

static unsigned char g_data[32767];

static int fail(const char *what) {
  fprintf(stderr, "zq_fixture_writer: %s: error %d\n", what, WZQERR());
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: zq_fixture_writer ARCHIVE FILE...\n");
    return 2;
  }
  if (INIT_ZQC(argv[1]) != 0) return fail(argv[1]);
  for (int i = 2; i < argc; ++i) {
    FILE *file = fopen(argv[i], "rb");
    if (file == NULL) return fail(argv[i]);
    size_t size = fread(g_data, 1, sizeof g_data, file);
    int too_long = fgetc(file) != EOF;
    fclose(file);
    if (too_long) {
      fprintf(stderr, "zq_fixture_writer: %s: longer than %zu bytes\n", argv[i], sizeof g_data);
      return 1;
    }
    if (HDR_ZQC(argv[i]) != 0) return fail(argv[i]);
    DO_ZQC(g_data, (int)size);
    if (FLS_ZQC() != 0) {
      if (WZQERR() != ZQ_ERR_EXPANDED) return fail(argv[i]);
      RESTART_ZQC();
      DO_ZQC(g_data, (int)size);
      if (FLS_ZQC() != 0) return fail(argv[i]);
    }
  }
  return END_ZQC() == 0 ? 0 : fail(argv[1]);
}
