// The kernels behind crc16_span, each giving the same register as the byte
// update for every run. They are declared here so that the tests can compare
// each one against the bitwise definition, whatever the dispatch picks.
#pragma once

#include <array>
#include <cstdint>

#include "format/crc16.h"

namespace zq {

// kCrcSlices[k][i]: the CRC step of byte i followed by k zero bytes, from a
// zero register. Slice 0 is the byte table.
constexpr std::array<std::array<uint16_t, 256>, 16> make_crc_slices() {
  std::array<std::array<uint16_t, 256>, 16> slices{};
  slices[0] = kCrcTable;
  for (int k = 1; k < 16; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t prev = slices[k - 1][i];
      slices[k][i] = static_cast<uint16_t>((prev >> 8) ^ kCrcTable[prev & 0xFF]);
    }
  }
  return slices;
}

inline constexpr auto kCrcSlices = make_crc_slices();

// Sixteen bytes per step through kCrcSlices, the rest byte by byte. Bytes
// are taken one by one, so the order of a machine word plays no part.
uint16_t crc16_slice16(uint16_t crc, const uint8_t* data, uint32_t length);

// True where the folding kernel can run on this processor.
bool crc16_fold_available();
// The folding kernel; call it only where crc16_fold_available() is true.
uint16_t crc16_fold(uint16_t crc, const uint8_t* data, uint32_t length);
// True where the wide folding kernel can run: where the folding kernel can
// (it goes on in that one), with 512-bit carry-less multiplies (AVX-512 and
// VPCLMULQDQ on x86-64) and a system that saves those registers.
bool crc16_fold_wide_available();
// The folding kernel four blocks an instruction, the 128-bit one for runs
// under 512 bytes; call it only where crc16_fold_wide_available() is true.
uint16_t crc16_fold_wide(uint16_t crc, const uint8_t* data, uint32_t length);

}  // namespace zq
