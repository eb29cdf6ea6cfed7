/* A Windows host that loads zqwin32.dll at run time and finds a function by
 * either of its names or by its ordinal: all the ways lead to the same
 * function. It then opens an archive that does not exist.
 *   windows_host */
#include <stdio.h>
#include <windows.h>

#include "zqwin32.h"

typedef int(__stdcall *InitFn)(const char *);
typedef int(__stdcall *ErrFn)(void);

/* GetProcAddress gives a FARPROC; it goes through the generic function
 * pointer type to the function's own. */
#define FIND(type, dll, name) ((type)(void (*)(void))GetProcAddress((dll), (name)))

int main(void) {
  HMODULE dll = LoadLibraryA("zqwin32.dll");
  if (dll == NULL) {
    fprintf(stderr, "zqwin32.dll cannot be loaded: error %lu\n", GetLastError());
    return 1;
  }
  InitFn init_zqd = FIND(InitFn, dll, "_init_zqd@4");
  InitFn by_name = FIND(InitFn, dll, "INIT_ZQD");
  InitFn by_ordinal = FIND(InitFn, dll, MAKEINTRESOURCEA(11)); /* or 29 */
  ErrFn wzqerr = FIND(ErrFn, dll, MAKEINTRESOURCEA(15));       /* or "WZQERR", "_WZqErr@0", 17 */
  if (init_zqd == NULL || init_zqd != by_name || init_zqd != by_ordinal || wzqerr == NULL) {
    fprintf(stderr, "INIT_ZQD or WZQERR is not where it should be\n");
    return 1;
  }
  int rc = init_zqd("data\\no-such-archive.zq");
  if (rc != 0 && wzqerr() == 2) printf("data\\no-such-archive.zq: no such archive (error 2)\n");
  FreeLibrary(dll);
  return rc != 0 ? 0 : 1;
}
