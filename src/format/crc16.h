// CRC-16/MCRF4XX: the reflected CCITT polynomial 0x8408, register preset to
// 0xFFFF, no final XOR; check value 0x6F91 over the ASCII digits 1 to 9.
// Every entry's original bytes are guarded by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq {

inline constexpr uint16_t kCrcInit = 0xFFFF;

// Entry i is the CRC step of the byte i from a zero register. The closed form
// below is the bitwise algorithm folded over the eight bits: t is i XOR
// (i << 4) cut to 8 bits, and the entry is (t << 8) ^ (t << 3) ^ (t >> 4).
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned t = (i ^ (i << 4)) & 0xFF;
    table[i] = static_cast<uint16_t>(((t << 8) ^ (t << 3) ^ (t >> 4)) & 0xFFFF);
  }
  return table;
}

inline constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();
static_assert(kCrcTable[1] == 0x1189 && kCrcTable[255] == 0x0F78);

inline uint16_t crc16_update(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>(kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

inline uint16_t crc16_update(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = crc16_update(crc, data[i]);
  return crc;
}

}  // namespace zq
