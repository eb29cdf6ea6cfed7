#include "format/crc_span.h"

#include <atomic>

#include "format/crc_kernels.h"

namespace zq {

uint16_t crc16_slice16(uint16_t crc, const uint8_t* data, uint32_t length) {
  const auto& t = kCrcSlices;
  while (length >= 16) {
    const uint8_t* b = data;
    // The register enters the first two bytes: after them it is all shifted
    // out, and the step is the table sum of the sixteen bytes so changed.
    const unsigned lo = (crc ^ b[0]) & 0xFF;
    const unsigned hi = ((crc >> 8) ^ b[1]) & 0xFF;
    crc = static_cast<uint16_t>(t[15][lo] ^ t[14][hi] ^ t[13][b[2]] ^ t[12][b[3]] ^ t[11][b[4]] ^
                                t[10][b[5]] ^ t[9][b[6]] ^ t[8][b[7]] ^ t[7][b[8]] ^ t[6][b[9]] ^
                                t[5][b[10]] ^ t[4][b[11]] ^ t[3][b[12]] ^ t[2][b[13]] ^ t[1][b[14]] ^
                                t[0][b[15]]);
    data += 16;
    length -= 16;
  }
  while (length-- > 0) crc = crc16_update(crc, *data++);
  return crc;
}

namespace {

using Kernel = uint16_t (*)(uint16_t, const uint8_t*, uint32_t);

uint16_t pick_kernel(uint16_t crc, const uint8_t* data, uint32_t length);

// Constant-initialised, so no start-up code sets it: it starts at the
// function that picks the kernel, which replaces itself on the first call.
// Two threads making that first call at once both store the same kernel.
std::atomic<Kernel> g_kernel{pick_kernel};

uint16_t pick_kernel(uint16_t crc, const uint8_t* data, uint32_t length) {
  const Kernel chosen = crc16_fold_wide_available() ? crc16_fold_wide
                        : crc16_fold_available()    ? crc16_fold
                                                    : crc16_slice16;
  g_kernel.store(chosen, std::memory_order_relaxed);
  return chosen(crc, data, length);
}

}  // namespace

uint16_t crc16_span(uint16_t crc, const uint8_t* data, uint32_t length) {
  return g_kernel.load(std::memory_order_relaxed)(crc, data, length);
}

}  // namespace zq
