/* A Windows host that links zqwin32.dll through its import library, as a C
 * program that includes zqwin32.h and zq.h does: every export it calls by
 * its declared name must be bound to the DLL's function of that name.
 *
 *   zq_dll_import_host
 *
 * Exit status 0 when every check passed. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "zq.h"
#include "zqwin32.h"

/* Any function pointer to FARPROC; void (*)(void) is the type that casts
 * between function types without a warning. */
#define AS_PROC(f) ((FARPROC)(void (*)(void))(f))

int main(void) {
  int failures = 0;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  HMODULE dll = GetModuleHandleA("zqwin32.dll");
  if (dll == NULL) {
    fprintf(stderr, "zqwin32.dll is not loaded\n");
    return 1;
  }
  /* The import library's bindings against the DLL's own lookup. The
   * addresses are read at run time from the import table (in a static
   * initializer the compiler would take the address of the local jump stub
   * instead). */
  static const char *const kNames[16] = {"DO_ZQC",       "DO_ZQD",      "END_ZQC",    "END_ZQD",
                                         "FLS_ZQC",      "FLS_ZQD",     "GET_FN_ZQD", "HDR_ZQC",
                                         "HDR_ZQD",      "INIT_ZQC",    "INIT_ZQD",   "NETX_ZQD",
                                         "NEXT_HDR_ZQD", "RESTART_ZQC", "WZQERR",     "WREDUCAO"};
  FARPROC imported[16];
  imported[0] = AS_PROC(DO_ZQC);
  imported[1] = AS_PROC(DO_ZQD);
  imported[2] = AS_PROC(END_ZQC);
  imported[3] = AS_PROC(END_ZQD);
  imported[4] = AS_PROC(FLS_ZQC);
  imported[5] = AS_PROC(FLS_ZQD);
  imported[6] = AS_PROC(GET_FN_ZQD);
  imported[7] = AS_PROC(HDR_ZQC);
  imported[8] = AS_PROC(HDR_ZQD);
  imported[9] = AS_PROC(INIT_ZQC);
  imported[10] = AS_PROC(INIT_ZQD);
  imported[11] = AS_PROC(NETX_ZQD);
  imported[12] = AS_PROC(NEXT_HDR_ZQD);
  imported[13] = AS_PROC(RESTART_ZQC);
  imported[14] = AS_PROC(WZQERR);
  imported[15] = AS_PROC(WREDUCAO);
  for (int i = 0; i < 16; ++i) {
    if (imported[i] != GetProcAddress(dll, kNames[i])) {
      fprintf(stderr, "%s: the import library binds another function\n", kNames[i]);
      ++failures;
    }
  }
  /* A call through the binding, with the convention of the header. */
  if (WZQERR() != 0 || INIT_ZQD("no-such-archive.zq") != -1 || WZQERR() != 2) {
    fprintf(stderr, "INIT_ZQD on a missing archive: errno %d, not 2\n", WZQERR());
    ++failures;
  }
  /* The handle API, cdecl on both architectures, through the same import
   * library: a few bindings, and calls whose results are known here. */
  static const char *const kHandleNames[4] = {"zq_version", "zq_version_number", "zq_strerror",
                                              "zq_reader_sizeof"};
  FARPROC handle_imported[4];
  handle_imported[0] = AS_PROC(zq_version);
  handle_imported[1] = AS_PROC(zq_version_number);
  handle_imported[2] = AS_PROC(zq_strerror);
  handle_imported[3] = AS_PROC(zq_reader_sizeof);
  for (int i = 0; i < 4; ++i) {
    if (handle_imported[i] == NULL || handle_imported[i] != GetProcAddress(dll, kHandleNames[i])) {
      fprintf(stderr, "%s: the import library binds another function\n", kHandleNames[i]);
      ++failures;
    }
  }
  if (strcmp(zq_version(), ZQ_VERSION_STRING) != 0 || zq_version_number() != ZQ_VERSION_NUMBER) {
    fprintf(stderr, "zq_version: %s (%u), not %s\n", zq_version(), zq_version_number(),
            ZQ_VERSION_STRING);
    ++failures;
  }
  if (strcmp(zq_strerror(0), "success") != 0 || zq_reader_sizeof() == 0) {
    fprintf(stderr, "zq_strerror(0): \"%s\", zq_reader_sizeof(): %u\n", zq_strerror(0),
            (unsigned)zq_reader_sizeof());
    ++failures;
  }
  printf("dll_import_host: 23 checks, %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
