/* The entries of the archive that the Windows DLL host writes. The native
 * scenario writer writes the same entries with the same calls, so that the
 * two archives can be compared byte for byte. Included by one C file of
 * each program. */
#ifndef ZQ_TESTS_WINDOWS_SCENARIO_H
#define ZQ_TESTS_WINDOWS_SCENARIO_H

#include <stdint.h>
#include <stdio.h>

#define BIG_SIZE 150000
#define NOISE_SIZE 3000
/* DO_ZQC takes at most 32767 bytes a call. */
#define SCENARIO_CHUNK 32767

static unsigned char g_big[BIG_SIZE];
static unsigned char g_noise[NOISE_SIZE];
/* EBCDIC: "HELLO, WORLD" NL "abc 0123" NL, a raw 0x0A, "Z" */
static const unsigned char g_ebcdic[] = {0xC8, 0xC5, 0xD3, 0xD3, 0xD6, 0x6B, 0x40, 0xE6,
                                         0xD9, 0xD6, 0xD3, 0xC4, 0x25, 0x81, 0x82, 0x83,
                                         0x40, 0xF0, 0xF1, 0xF2, 0xF3, 0x25, 0x0A, 0xE9};

/* X(path given to HDR_ZQC, name as listed, data, size, 1 when it must grow
 * under compression): an entry larger than 100 KB, one that grows, an empty
 * one and one of EBCDIC text, with "\", ":" and "/" as separators. */
#define SCENARIO_ENTRIES(X)                           \
  X("src\\big.txt", "big.txt", g_big, BIG_SIZE, 0)    \
  X("noise.bin", "noise.bin", g_noise, NOISE_SIZE, 1) \
  X("c:empty.dat", "empty.dat", NULL, 0, 0)           \
  X("host/ebcdic.txt", "ebcdic.txt", g_ebcdic, sizeof g_ebcdic, 0)

static void make_data(void) {
  /* Text lines of varied length: compresses well. */
  uint32_t n = 0;
  for (unsigned line = 0; n < BIG_SIZE; ++line) {
    char text[160];
    int len = snprintf(text, sizeof text, "line %u of the big entry: ", line);
    for (unsigned k = 0; k < (line * 7u) % 90u; ++k) text[len++] = (char)('a' + (line + k) % 26u);
    text[len++] = '\n';
    for (int k = 0; k < len && n < BIG_SIZE; ++k) g_big[n++] = (unsigned char)text[k];
  }
  /* Bytes from a linear congruential generator: they do not compress. */
  uint32_t x = 12345;
  for (int i = 0; i < NOISE_SIZE; ++i) {
    x = x * 1103515245u + 12345u;
    g_noise[i] = (unsigned char)(x >> 23);
  }
}

#endif
