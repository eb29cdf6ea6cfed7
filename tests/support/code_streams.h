// Method-16 and method-18 code streams for tests, made without the library:
// bit packers for hand-made streams, and plain reference encoders that make
// valid streams of any data (the method-18 one sends its escape pairs the
// way the library's writer does).
#pragma once

#include <cstdint>
#include <vector>

#include "support/archive_builder.h"

namespace zqtest {

// One method-18 code and the width it is written in.
struct Code {
  uint16_t value;
  int width;
};

// The max_bits byte, then the codes packed most significant bit first; the
// bits of a last incomplete byte are dropped.
Bytes pack18(uint8_t max_bits, const std::vector<Code>& codes);
// Codes all in 9 bits.
std::vector<Code> in9(const std::vector<uint16_t>& values);

// 12-bit codes, two per three bytes; a last odd code takes two bytes.
Bytes pack12(const std::vector<uint16_t>& codes);

// An LZW encoder for method 18: widen pairs before a code that needs them,
// a clear pair once entry capacity (2^max_bits - 3) is assigned when
// clear_when_full (otherwise the dictionary just stops growing), the end
// pair and three padding codes. data must not be empty.
Bytes encode18(const Bytes& data, int max_bits = 15, bool clear_when_full = true);

// A method-18 stream of the highest ratio the format allows: a literal 'a',
// then every code from 257 to the last one as the entry it makes (strings
// of 2 to 32510 bytes of 'a'), then the longest string `repeats` times more,
// then the end pair. It decodes to long_run18_size(repeats) bytes of 'a'.
Bytes long_run18(uint32_t repeats);
uint64_t long_run18_size(uint32_t repeats);

// An LZW encoder for method 16: entries up to 4092; when the dictionary is
// full, a restart code if restart_when_full, else no more entries; the end
// code. data must not be empty.
Bytes encode16(const Bytes& data, bool restart_when_full = true);

// An entry of that method holding stream, with original_size and crc of
// decoded.
TestEntry coded_entry(const std::string& name, uint8_t method, const Bytes& decoded, const Bytes& stream);

// An entry of data in method 0 (stored), 16 or 18, coded by the reference
// encoders above.
TestEntry encoded_entry(const std::string& name, uint8_t method, const Bytes& data);

// Sample contents: text with line ends, bytes of every value, long runs.
Bytes sample_text(size_t size);
Bytes sample_binary(size_t size, uint32_t seed);

}  // namespace zqtest
