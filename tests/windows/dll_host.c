/* A Windows host of zqwin32.dll, written as existing hosts are: it loads the
 * DLL with LoadLibrary and finds every function with GetProcAddress, by
 * name, by second name and by ordinal, and then does all its work through
 * those pointers.
 *
 *   zq_dll_host DLL
 *
 * Run it in an empty scratch directory: it writes its archives under "out".
 * It checks:
 *   - all 16 names, 16 second names and 32 ordinals resolve, the ways to
 *     each function agree; in the 64-bit DLL the undecorated second names
 *     and the decorated ones at 33 to 48 too, in the 32-bit DLL neither the
 *     undecorated names nor 33 to 48; the handle API's functions by name
 *     and by ordinal; all functions distinct; decorated names of the
 *     compiler's own ("INIT_ZQC@4") and the ordinal after the last do not
 *     resolve;
 *   - a writer session over an existing archive: an entry larger than 100 KB,
 *     one that grows under compression (302, RESTART_ZQC, stored), an empty
 *     one and one of EBCDIC text; the reduction figure after each FLS_ZQC;
 *     the archive replaced, a file under the first temporary name of the
 *     thread left alone, no temporary archive left behind;
 *   - the listing: names, sizes, methods, CRCs, longest lines;
 *   - every entry extracted with each of the 8 option combinations through a
 *     __stdcall and through a __cdecl callback, the output compared byte for
 *     byte with the conversions done here, the stack pointer unchanged by
 *     the callback calls, the progress figure rising from inside the callback;
 *   - errno 2 for a missing archive and for an archive in a missing folder.
 * Exit status 0 when every check passed. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "scenario.h"
#include "zqwin32.h"

/* ------------------------------------------------------------------ checks */

static int g_checks;
static int g_failures;

static void failed(int line, const char *format, ...) {
  ++g_failures;
  va_list args;
  va_start(args, format);
  fprintf(stderr, "dll_host.c:%d: FAILED: ", line);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}
/* The condition is evaluated first, the message's arguments (often the
 * last-error code) only afterwards. */
#define CHECK(cond, ...)                        \
  do {                                          \
    ++g_checks;                                 \
    if (!(cond)) failed(__LINE__, __VA_ARGS__); \
  } while (0)

/* ----------------------------------------------------------------- exports */

/* The export table hosts rely on. The 32-bit DLL has each function under
 * its name and its decorated second name; the 64-bit DLL has the second name
 * undecorated at the same ordinal and the decorated one too, 16 ordinals
 * further on. */
static const struct {
  const char *name;
  int ordinal;
  const char *decorated;
  const char *undecorated;
  int second_ordinal;
} kExports[16] = {
    {"DO_ZQC", 1, "_do_zqc@8", "do_zqc", 19},
    {"DO_ZQD", 2, "_do_zqd@4", "do_zqd", 20},
    {"END_ZQC", 3, "_end_zqc@0", "end_zqc", 21},
    {"END_ZQD", 4, "_end_zqd@0", "end_zqd", 22},
    {"FLS_ZQC", 5, "_fls_zqc@0", "fls_zqc", 23},
    {"FLS_ZQD", 6, "_fls_zqd@0", "fls_zqd", 24},
    {"GET_FN_ZQD", 7, "_get_fn_zqd@0", "get_fn_zqd", 25},
    {"HDR_ZQC", 8, "_hdr_zqc@4", "hdr_zqc", 26},
    {"HDR_ZQD", 9, "_hdr_zqd@8", "hdr_zqd", 27},
    {"INIT_ZQC", 10, "_init_zqc@4", "init_zqc", 28},
    {"INIT_ZQD", 11, "_init_zqd@4", "init_zqd", 29},
    {"NETX_ZQD", 12, "_next_fn_zqd@0", "next_fn_zqd", 30},
    {"NEXT_HDR_ZQD", 13, "_next_hdr_zqd@0", "next_hdr_zqd", 31},
    {"RESTART_ZQC", 14, "_restart_zqc@0", "restart_zqc", 32},
    {"WZQERR", 15, "_WZqErr@0", "WZqErr", 17},
    {"WREDUCAO", 16, "_WReducao@0", "WReducao", 18},
};

/* The functions as a host holds them. */
static struct {
  int(__stdcall *do_zqc)(const void *, int);
  int(__stdcall *do_zqd)(OutputCallback);
  int(__stdcall *end_zqc)(void);
  int(__stdcall *end_zqd)(void);
  int(__stdcall *fls_zqc)(void);
  int(__stdcall *fls_zqd)(void);
  EntryInfo *(__stdcall *get_fn_zqd)(void);
  int(__stdcall *hdr_zqc)(const char *);
  int(__stdcall *hdr_zqd)(const char *, int);
  int(__stdcall *init_zqc)(const char *);
  int(__stdcall *init_zqd)(const char *);
  EntryInfo *(__stdcall *netx_zqd)(void);
  int(__stdcall *next_hdr_zqd)(void);
  int(__stdcall *restart_zqc)(void);
  int(__stdcall *wzqerr)(void);
  float(__stdcall *wreducao)(void);
} zq;

static FARPROC by_ordinal(HMODULE dll, int ordinal) {
  return GetProcAddress(dll, (LPCSTR)(uintptr_t)ordinal);
}

/* The handle API after the sixteen, at the ordinals of its list. */
static const struct {
  int ordinal;
  const char *name;
} kHandleExports[] = {
#define ZQ_HANDLE_EXPORT(ordinal, name) {ordinal, #name},
#include "api/export_list.h"
#undef ZQ_HANDLE_EXPORT
};
#define HANDLE_EXPORTS (sizeof kHandleExports / sizeof kHandleExports[0])

/* Resolves every export by each of its names and ordinals; fills zq from
 * them. 0 when all agree. */
static int resolve(HMODULE dll) {
  FARPROC found[16 + HANDLE_EXPORTS];
  int failures_before = g_failures;
  for (int i = 0; i < 16; ++i) {
    const char *name = kExports[i].name;
    FARPROC n = GetProcAddress(dll, name);
    FARPROC d = GetProcAddress(dll, kExports[i].decorated);
    FARPROC u = GetProcAddress(dll, kExports[i].undecorated);
    FARPROC o = by_ordinal(dll, kExports[i].ordinal);
    FARPROC so = by_ordinal(dll, kExports[i].second_ordinal);
    FARPROC d_o = by_ordinal(dll, kExports[i].second_ordinal + 16);
    CHECK(n != NULL, "GetProcAddress(\"%s\") is NULL", name);
    CHECK(o != NULL && o == n, "%s: ordinal %d is another function", name, kExports[i].ordinal);
    CHECK(so != NULL && so == n, "%s: ordinal %d is another function", name,
          kExports[i].second_ordinal);
    CHECK(d != NULL && d == n, "%s: \"%s\" is another function", name, kExports[i].decorated);
#ifdef _WIN64
    CHECK(u != NULL && u == n, "%s: \"%s\" is another function", name, kExports[i].undecorated);
    CHECK(d_o != NULL && d_o == n, "%s: ordinal %d is another function", name,
          kExports[i].second_ordinal + 16);
#else
    CHECK(u == NULL, "\"%s\" is exported", kExports[i].undecorated);
    CHECK(d_o == NULL, "ordinal %d is exported", kExports[i].second_ordinal + 16);
#endif
    found[i] = n;
  }
  for (size_t i = 0; i < HANDLE_EXPORTS; ++i) {
    FARPROC n = GetProcAddress(dll, kHandleExports[i].name);
    FARPROC o = by_ordinal(dll, kHandleExports[i].ordinal);
    CHECK(n != NULL && n == o, "%s and ordinal %d differ or are missing", kHandleExports[i].name,
          kHandleExports[i].ordinal);
    found[16 + i] = n;
  }
  for (size_t i = 0; i < 16 + HANDLE_EXPORTS; ++i)
    for (size_t j = 0; j < i; ++j)
      CHECK(found[j] != found[i], "exports %u and %u are the same function", (unsigned)j,
            (unsigned)i);
  static const char *const kNotExported[] = {"INIT_ZQC@4",          "_INIT_ZQC@4", "_init_zqc",
                                             "zqwin32_find_export", "DllMain",     "_WZqErr@4",
                                             "_zq_version"};
  for (size_t i = 0; i < sizeof kNotExported / sizeof kNotExported[0]; ++i)
    CHECK(GetProcAddress(dll, kNotExported[i]) == NULL, "\"%s\" is exported", kNotExported[i]);
  int after_last = kHandleExports[HANDLE_EXPORTS - 1].ordinal + 1;
  CHECK(by_ordinal(dll, after_last) == NULL, "ordinal %d is exported", after_last);
  if (g_failures != failures_before) return -1;

  /* The pointers come from different kinds of lookup, as hosts use them. */
  memcpy(&zq.do_zqc, &found[0], sizeof(FARPROC));
  memcpy(&zq.do_zqd, &found[1], sizeof(FARPROC));
  memcpy(&zq.end_zqc, &found[2], sizeof(FARPROC));
  memcpy(&zq.end_zqd, &found[3], sizeof(FARPROC));
  memcpy(&zq.fls_zqc, &found[4], sizeof(FARPROC));
  memcpy(&zq.fls_zqd, &found[5], sizeof(FARPROC));
  memcpy(&zq.get_fn_zqd, &found[6], sizeof(FARPROC));
  memcpy(&zq.hdr_zqc, &found[7], sizeof(FARPROC));
  memcpy(&zq.hdr_zqd, &found[8], sizeof(FARPROC));
  memcpy(&zq.init_zqc, &found[9], sizeof(FARPROC));
  memcpy(&zq.init_zqd, &found[10], sizeof(FARPROC));
  memcpy(&zq.netx_zqd, &found[11], sizeof(FARPROC));
  memcpy(&zq.next_hdr_zqd, &found[12], sizeof(FARPROC));
  memcpy(&zq.restart_zqc, &found[13], sizeof(FARPROC));
  memcpy(&zq.wzqerr, &found[14], sizeof(FARPROC));
  memcpy(&zq.wreducao, &found[15], sizeof(FARPROC));
  return 0;
}

/* ---------------------------------------------------------------- entries */

typedef struct {
  const char *path; /* as given to HDR_ZQC */
  const char *name; /* as listed */
  const unsigned char *data;
  uint32_t size;
  int must_expand; /* 1: FLS_ZQC must answer 302 */
  /* found while writing and listing */
  int expanded;
  float figure;
  EntryInfo listed;
} Entry;

#define ZQ_ENTRY_(path, name, data, size, must_expand) \
  {path, name, data, size, must_expand, 0, 0.0f, {{0}, 0, 0, 0, 0, 0, 0}},
static Entry g_entries[] = {SCENARIO_ENTRIES(ZQ_ENTRY_)};
#undef ZQ_ENTRY_
#define ENTRY_COUNT ((int)(sizeof g_entries / sizeof g_entries[0]))

static uint16_t crc16(const unsigned char *p, uint32_t n) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
  }
  return crc;
}

/* The longest run of bytes between LFs, cut to 16 bits. */
static uint16_t longest_line(const unsigned char *p, uint32_t n) {
  uint32_t longest = 0, current = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (p[i] == '\n') {
      current = 0;
    } else if (++current > longest) {
      longest = current;
    }
  }
  return (uint16_t)longest;
}

static float figure_of(uint32_t stored, uint32_t original) {
  if (original == 0) return 100.0f;
  return (float)((1.0 - (double)(int32_t)stored / (double)(int32_t)original) * 100.0);
}

/* ----------------------------------------------------------------- writer */

static void feed(const Entry *e) {
  for (uint32_t done = 0; done < e->size;) {
    uint32_t chunk = e->size - done > SCENARIO_CHUNK ? SCENARIO_CHUNK : e->size - done;
    zq.do_zqc(e->data + done, (int)chunk);
    done += chunk;
  }
  if (e->size == 0) zq.do_zqc("", 0);
}

/* The temporary archive the writer is expected to use while it writes. */
static char g_expected_temporary[32];

static void write_archive(const char *path) {
  /* An older archive stands under the name; END_ZQC replaces it. */
  CHECK(zq.init_zqc(path) == 0, "INIT_ZQC(%s): %d", path, zq.wzqerr());
  CHECK(zq.hdr_zqc("old.txt") == 0, "HDR_ZQC(old.txt): %d", zq.wzqerr());
  static const char kOld[] = "old archive\n";
  zq.do_zqc(kOld, (int)strlen(kOld));
  if (zq.fls_zqc() != 0 && zq.wzqerr() == ZQ_ERR_EXPANDED) {
    zq.restart_zqc();
    zq.do_zqc(kOld, (int)strlen(kOld));
    zq.fls_zqc();
  }
  CHECK(zq.end_zqc() == 0, "END_ZQC of the old archive: %d", zq.wzqerr());

  CHECK(zq.init_zqc(path) == 0, "INIT_ZQC(%s): %d", path, zq.wzqerr());
  if (g_expected_temporary[0] != '\0') {
    CHECK(GetFileAttributesA(g_expected_temporary) != INVALID_FILE_ATTRIBUTES,
          "the writer does not use %s", g_expected_temporary);
  }
  for (int i = 0; i < ENTRY_COUNT; ++i) {
    Entry *e = &g_entries[i];
    CHECK(zq.hdr_zqc(e->path) == 0, "HDR_ZQC(%s): %d", e->path, zq.wzqerr());
    feed(e);
    if (zq.fls_zqc() != 0) {
      CHECK(zq.wzqerr() == ZQ_ERR_EXPANDED, "FLS_ZQC(%s): %d", e->name, zq.wzqerr());
      CHECK(zq.wreducao() < 0.0f, "%s: figure %f after 302 is not negative", e->name,
            (double)zq.wreducao());
      e->expanded = 1;
      CHECK(zq.restart_zqc() == 0, "RESTART_ZQC(%s): %d", e->name, zq.wzqerr());
      feed(e);
      CHECK(zq.fls_zqc() == 0, "FLS_ZQC(%s) after RESTART_ZQC: %d", e->name, zq.wzqerr());
    }
    e->figure = zq.wreducao();
    CHECK(!e->must_expand || e->expanded, "%s did not grow under compression", e->name);
  }
  CHECK(zq.end_zqc() == 0, "END_ZQC: %d", zq.wzqerr());
}

/* Counts the files matching pattern other than the one called except. */
static int temporaries_in(const char *pattern, const char *except) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (except != NULL && strcmp(found.cFileName, except) == 0) continue;
    ++count;
    fprintf(stderr, "left behind: %s\n", found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return count;
}

static int read_whole(const char *path, char *buffer, DWORD capacity) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD got = 0;
  BOOL ok = ReadFile(h, buffer, capacity, &got, NULL);
  CloseHandle(h);
  return ok ? (int)got : -1;
}

static int write_whole(const char *path, const char *text) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD put = 0;
  BOOL ok = WriteFile(h, text, (DWORD)strlen(text), &put, NULL);
  CloseHandle(h);
  return ok && put == strlen(text) ? 0 : -1;
}

/* ---------------------------------------------------------------- listing */

static void list_archive(const char *path) {
  CHECK(zq.init_zqd(path) == 0, "INIT_ZQD(%s): %d", path, zq.wzqerr());
  int count = 0;
  EntryInfo *e = zq.get_fn_zqd();
  EntryInfo *record = e;
  while (e->name[0] != '\0') {
    if (count < ENTRY_COUNT) g_entries[count].listed = *e;
    ++count;
    e = zq.netx_zqd();
  }
  CHECK(e != record, "the failure record is the entry record");
  CHECK(zq.wzqerr() == ZQ_ERR_NO_MORE, "the listing ended with %d, not 307", zq.wzqerr());
  CHECK(count == ENTRY_COUNT, "%d entries listed, not %d (was the old archive replaced?)", count,
        ENTRY_COUNT);
  CHECK(zq.end_zqd() == 0, "END_ZQD: %d", zq.wzqerr());

  for (int i = 0; i < ENTRY_COUNT && i < count; ++i) {
    const Entry *x = &g_entries[i];
    const EntryInfo *l = &x->listed;
    CHECK(strcmp(l->name, x->name) == 0, "entry %d is named \"%s\", not \"%s\"", i, l->name,
          x->name);
    CHECK(l->original_size == x->size, "%s: original_size %u, not %u", x->name,
          (unsigned)l->original_size, (unsigned)x->size);
    CHECK(l->crc == crc16(x->data, x->size), "%s: crc %04x, not %04x", x->name, l->crc,
          crc16(x->data, x->size));
    CHECK(l->line_length == longest_line(x->data, x->size), "%s: line_length %u, not %u", x->name,
          l->line_length, longest_line(x->data, x->size));
    /* An entry that grew, and an empty one, are stored. */
    int stored = x->expanded || x->size == 0;
    CHECK(l->method == (stored ? 0 : 18), "%s: method %u", x->name, l->method);
    if (stored) {
      CHECK(l->stored_size == x->size, "%s: stored_size %u of a stored entry", x->name,
            (unsigned)l->stored_size);
    }
    CHECK(l->extra_length == 0, "%s: extra_length %u", x->name, l->extra_length);
    float want = figure_of(l->stored_size, l->original_size);
    CHECK(x->figure == want, "%s: reduction figure %f, not %f", x->name, (double)x->figure,
          (double)want);
  }
  const Entry *big = &g_entries[0];
  CHECK(big->listed.stored_size < big->size / 2, "big.txt: %u bytes stored for %u",
        (unsigned)big->listed.stored_size, (unsigned)big->size);
}

/* ------------------------------------------------------------- extraction */

#define OUT_CAPACITY (3 * BIG_SIZE + 16)

static struct {
  unsigned char bytes[OUT_CAPACITY];
  uint32_t count;
  int overflow;
  uintptr_t low_sp, high_sp; /* range of the callback's stack position */
  float last_figure;
  int figure_fell;
} g_sink;

static void sink_reset(void) {
  g_sink.count = 0;
  g_sink.overflow = 0;
  g_sink.low_sp = UINTPTR_MAX;
  g_sink.high_sp = 0;
  g_sink.last_figure = 0.0f;
  g_sink.figure_fell = 0;
}

static void sink_put(int byte, uintptr_t sp) {
  if (g_sink.count < OUT_CAPACITY) {
    g_sink.bytes[g_sink.count++] = (unsigned char)(byte & 0xFF);
  } else {
    g_sink.overflow = 1;
  }
  if (sp < g_sink.low_sp) g_sink.low_sp = sp;
  if (sp > g_sink.high_sp) g_sink.high_sp = sp;
  float figure = zq.wreducao();
  if (figure < g_sink.last_figure || figure > 100.0f) g_sink.figure_fell = 1;
  g_sink.last_figure = figure;
}

/* The two callback conventions hosts pass. If the DLL left the stack pointer
 * wrong after either, the callback's frame would wander by 4 bytes a call. */
static int __stdcall sink_stdcall(int byte) {
  volatile char probe = 0;
  sink_put(byte, (uintptr_t)&probe);
  return probe;
}

static int __cdecl sink_cdecl(int byte) {
  volatile char probe = 0;
  sink_put(byte, (uintptr_t)&probe);
  return probe;
}

static unsigned char g_to_ascii[256];
static unsigned char g_to_ascii_known[256];

/* The conversions of the options, done here on the entry's bytes. */
static uint32_t expected_output(const Entry *e, int options, unsigned char *out) {
  uint32_t n = 0, column = 0;
  for (uint32_t i = 0; i < e->size; ++i) {
    unsigned char c = e->data[i];
    if (options & ZQ_OPT_EBCDIC_TO_ASCII) c = g_to_ascii[c];
    if ((options & ZQ_OPT_LF_TO_CRLF) && c == 0x0A) out[n++] = 0x0D;
    out[n++] = c;
    if ((options & ZQ_OPT_FIXED_LINES) && e->listed.line_length != 0 &&
        ++column == e->listed.line_length) {
      out[n++] = 0x0D;
      out[n++] = 0x0A;
      column = 0;
    }
  }
  return n;
}

/* Learns the EBCDIC translation from an extraction with option 1 alone:
 * one output byte per input byte, the same output for the same input. */
static void learn_translation(const Entry *e) {
  CHECK(g_sink.count == e->size, "%s with option 1: %u bytes, not %u", e->name,
        (unsigned)g_sink.count, (unsigned)e->size);
  int inconsistent = 0;
  for (uint32_t i = 0; i < e->size && i < g_sink.count; ++i) {
    unsigned char from = e->data[i], to = g_sink.bytes[i];
    if (g_to_ascii_known[from] && g_to_ascii[from] != to && !inconsistent) {
      inconsistent = 1;
      fprintf(stderr, "EBCDIC %02x came out as %02x and as %02x\n", from, g_to_ascii[from], to);
    }
    g_to_ascii[from] = to;
    g_to_ascii_known[from] = 1;
  }
  CHECK(!inconsistent, "%s: option 1 translates one byte value two ways", e->name);
}

static unsigned char g_expected[OUT_CAPACITY];

static void extract_all(const char *path, int options, OutputCallback callback, const char *kind) {
  CHECK(zq.init_zqd(path) == 0, "INIT_ZQD(%s): %d", path, zq.wzqerr());
  for (int i = 0; i < ENTRY_COUNT; ++i) {
    const Entry *e = &g_entries[i];
    sink_reset();
    int selected = zq.hdr_zqd(e->name, options);
    CHECK(selected == 0, "HDR_ZQD(%s, %d): %d", e->name, options, zq.wzqerr());
    if (selected != 0) continue;
    CHECK(zq.do_zqd(callback) == 0, "DO_ZQD(%s, %d, %s): %d", e->name, options, kind, zq.wzqerr());
    CHECK(zq.fls_zqd() == 0, "FLS_ZQD(%s, %d, %s): %d", e->name, options, kind, zq.wzqerr());
    CHECK(!g_sink.overflow, "%s: more output than the conversions can make", e->name);
    CHECK(g_sink.count == 0 || g_sink.high_sp - g_sink.low_sp < 1024,
          "%s, %s callback: the stack moved by %lu bytes over %u calls", e->name, kind,
          (unsigned long)(g_sink.high_sp - g_sink.low_sp), (unsigned)g_sink.count);
    CHECK(!g_sink.figure_fell, "%s, %s callback: the progress figure fell or passed 100", e->name,
          kind);
    if (e->listed.method == 0 && e->size > 0) {
      CHECK(zq.wreducao() == 100.0f, "%s: figure %f after decoding a stored entry", e->name,
            (double)zq.wreducao());
    }
    if (options == ZQ_OPT_EBCDIC_TO_ASCII && callback == (OutputCallback)sink_stdcall) {
      learn_translation(e);
    }
    uint32_t want = expected_output(e, options, g_expected);
    CHECK(g_sink.count == want && memcmp(g_sink.bytes, g_expected, want) == 0,
          "%s with options %d through the %s callback: %u bytes out, %u expected%s", e->name,
          options, kind, (unsigned)g_sink.count, (unsigned)want,
          g_sink.count == want ? ", contents differ" : "");
  }
  CHECK(zq.end_zqd() == 0, "END_ZQD: %d", zq.wzqerr());
}

static void check_translation_anchors(void) {
  static const unsigned char kPairs[][2] = {{0xC8, 'H'}, {0xC5, 'E'},  {0xD3, 'L'}, {0xD6, 'O'},
                                            {0x6B, ','}, {0x40, ' '},  {0xE6, 'W'}, {0xD9, 'R'},
                                            {0xC4, 'D'}, {0x81, 'a'},  {0xF0, '0'}, {0xF3, '3'},
                                            {0xE9, 'Z'}, {0x25, 0x0A}, {0x0A, 0x3F}};
  for (size_t i = 0; i < sizeof kPairs / sizeof kPairs[0]; ++i) {
    CHECK(g_to_ascii_known[kPairs[i][0]] && g_to_ascii[kPairs[i][0]] == kPairs[i][1],
          "EBCDIC %02x translates to %02x, not %02x", kPairs[i][0], g_to_ascii[kPairs[i][0]],
          kPairs[i][1]);
  }
}

/* ------------------------------------------------------------------- main */

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zq_dll_host DLL\n");
    return 2;
  }
  /* A crash ends the process at once instead of waiting for a debugger. */
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == NULL) {
    fprintf(stderr, "LoadLibrary(%s) failed: %lu\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  if (resolve(dll) != 0) {
    fprintf(stderr, "dll_host: the export table is wrong; %d of %d checks failed\n", g_failures,
            g_checks);
    return 1;
  }
  CHECK(zq.wzqerr() == 0, "WZQERR before any failure: %d", zq.wzqerr());
  CHECK(zq.wreducao() == 0.0f, "WREDUCAO at load: %f", (double)zq.wreducao());

  /* Failures carry the C runtime's errno. */
  CHECK(zq.init_zqd("no-such-archive.zq") == -1 && zq.wzqerr() == 2,
        "INIT_ZQD on a missing archive: errno %d, not 2", zq.wzqerr());
  CHECK(zq.init_zqc("no-such-folder\\new.zq") == -1 && zq.wzqerr() == 2,
        "INIT_ZQC in a missing folder: errno %d, not 2", zq.wzqerr());

  make_data();
  CreateDirectoryA("out", NULL);
  const char *archive = "out\\scenario.zq";
  DeleteFileA(archive);
  /* The first temporary name of this thread is held open by another writer:
   * the writer must move on to the next letter and leave it be. */
  char taken_name[16], taken_path[32], text[64];
  snprintf(taken_name, sizeof taken_name, "ZQTMPa%05lu",
           (unsigned long)(GetCurrentThreadId() % 100000));
  snprintf(taken_path, sizeof taken_path, "out\\%s", taken_name);
  CHECK(write_whole(taken_path, "not an archive") == 0, "cannot write %s", taken_path);
  HANDLE held = CreateFileA(taken_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  CHECK(held != INVALID_HANDLE_VALUE, "cannot hold %s open", taken_path);
  snprintf(g_expected_temporary, sizeof g_expected_temporary, "out\\ZQTMPb%s", taken_name + 6);
  write_archive(archive);
  CloseHandle(held);
  int kept = read_whole(taken_path, text, sizeof text);
  CHECK(kept == 14 && memcmp(text, "not an archive", 14) == 0, "%s was changed", taken_path);
  CHECK(temporaries_in("out\\ZQTMP*", taken_name) == 0 && temporaries_in("ZQTMP*", NULL) == 0,
        "a temporary archive was left behind");
  /* Once no one holds it, the file is a leftover of a writer that died: the
   * next writer takes its name over and leaves no temporary behind. */
  snprintf(g_expected_temporary, sizeof g_expected_temporary, "%s", taken_path);
  write_archive(archive);
  CHECK(temporaries_in("out\\ZQTMP*", NULL) == 0, "the leftover or a temporary archive is still there");
  list_archive(archive);

  for (int options = 0; options < 8; ++options) {
    extract_all(archive, options, sink_stdcall, "__stdcall");
    extract_all(archive, options, (OutputCallback)(void (*)(void))sink_cdecl, "__cdecl");
  }
  check_translation_anchors();

  /* The archive path without an extension gets ".zq". */
  CHECK(zq.init_zqd("out\\scenario") == 0, "INIT_ZQD(out\\scenario): %d", zq.wzqerr());
  CHECK(zq.end_zqd() == 0, "END_ZQD: %d", zq.wzqerr());

  printf("dll_host: %d checks, %d failed\n", g_checks, g_failures);
  return g_failures == 0 ? 0 : 1;
}
