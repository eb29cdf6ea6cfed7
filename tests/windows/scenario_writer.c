/* Writes the archive of the Windows DLL host's scenario with the native
 * library, by the same calls in the same order, so that the
 * windows_<arch>_host tests can compare each DLL's archive with it byte for
 * byte.
 *
 *   zq_scenario_writer ARCHIVE
 *
 * Exit status 0 when the archive was written. */
#include <stdio.h>

#include "scenario.h"
#include "zqwin32.h"

static void feed(const unsigned char *data, uint32_t size) {
  for (uint32_t done = 0; done < size;) {
    uint32_t chunk = size - done > SCENARIO_CHUNK ? SCENARIO_CHUNK : size - done;
    DO_ZQC(data + done, (int)chunk);
    done += chunk;
  }
  if (size == 0) DO_ZQC("", 0);
}

static int write_entry(const char *path, const unsigned char *data, uint32_t size) {
  if (HDR_ZQC(path) != 0) return -1;
  feed(data, size);
  if (FLS_ZQC() == 0) return 0;
  if (WZQERR() != ZQ_ERR_EXPANDED || RESTART_ZQC() != 0) return -1;
  feed(data, size);
  return FLS_ZQC();
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zq_scenario_writer ARCHIVE\n");
    return 2;
  }
  make_data();
  if (INIT_ZQC(argv[1]) != 0) {
    fprintf(stderr, "INIT_ZQC(%s): %d\n", argv[1], WZQERR());
    return 1;
  }
#define ZQ_WRITE_(path, name, data, size, must_expand) \
  if (write_entry(path, data, size) != 0) {            \
    fprintf(stderr, "%s: error %d\n", name, WZQERR()); \
    return 1;                                          \
  }
  SCENARIO_ENTRIES(ZQ_WRITE_)
#undef ZQ_WRITE_
  if (END_ZQC() != 0) {
    fprintf(stderr, "END_ZQC: %d\n", WZQERR());
    return 1;
  }
  return 0;
}
