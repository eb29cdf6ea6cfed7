// CRC-16 of a run of bytes, eight bytes per step. The writer takes the CRC
// of each chunk in one pass before coding it, and the reader's output
// stages of each run of decoded bytes before delivering them: the register
// is read only when the entry ends, and the run it covers is exactly the
// bytes that went on, so the order makes no difference.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "format/crc16.h"

namespace zq {

// kCrcSlices[k][i]: the CRC step of byte i followed by k zero bytes, from a
// zero register. Slice 0 is the byte table.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc_slices() {
  std::array<std::array<uint16_t, 256>, 8> slices{};
  slices[0] = kCrcTable;
  for (int k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t prev = slices[k - 1][i];
      slices[k][i] = static_cast<uint16_t>((prev >> 8) ^ kCrcTable[prev & 0xFF]);
    }
  }
  return slices;
}

inline constexpr auto kCrcSlices = make_crc_slices();

inline uint16_t crc16_span(uint16_t crc, const uint8_t* data, uint32_t length) {
  const auto& t = kCrcSlices;
  while (length >= 8) {
    uint8_t b[8];
    std::memcpy(b, data, 8);
    unsigned lo = (crc ^ b[0]) & 0xFF;
    unsigned hi = ((crc >> 8) ^ b[1]) & 0xFF;
    crc = static_cast<uint16_t>(t[7][lo] ^ t[6][hi] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^
                                t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    data += 8;
    length -= 8;
  }
  while (length-- > 0) crc = crc16_update(crc, *data++);
  return crc;
}

}  // namespace zq
