/* A plain C host: proves the public header is C and that the shared library
 * links and answers through both names of an export. */
#include <stdio.h>
#include <string.h>

#include "zqwin32.h"

typedef int(ZQ_CALL *ErrFn)(void);

int main(void) {
  ErrFn by_name = (ErrFn)zqwin32_find_export("_WZqErr@0");
  ErrFn by_ordinal = (ErrFn)zqwin32_find_ordinal(15);
  EntryInfo info;
  memset(&info, 0, sizeof info);
  if (by_name == NULL || by_ordinal == NULL || by_name != by_ordinal) {
    fprintf(stderr, "lookup of WZQERR failed\n");
    return 1;
  }
  if (by_name() != WZQERR() || WZQERR() != 0) {
    fprintf(stderr, "WZQERR through the lookup differs\n");
    return 1;
  }
  /* A missing archive leaves errno ENOENT (2). */
  if (INIT_ZQD("/nonexistent-dir/none.zq") != -1 || WZQERR() != 2) {
    fprintf(stderr, "INIT_ZQD on a missing archive: %d\n", WZQERR());
    return 1;
  }
  if (sizeof(EntryInfo) != 52 || offsetof(EntryInfo, original_size) != 36) {
    fprintf(stderr, "EntryInfo layout differs\n");
    return 1;
  }
  return 0;
}
