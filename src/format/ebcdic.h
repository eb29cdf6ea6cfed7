// EBCDIC-to-ASCII translation, for EBCDIC entry names and for the
// ebcdic_to_ascii output option.
#pragma once

#include <cstdint>

namespace zq {

// Indexed by the EBCDIC byte. 0x3F ('?') stands for every EBCDIC byte
// without an ASCII counterpart (129 entries, EBCDIC's own '?' 0x6F among
// them); each other ASCII value 0x00-0x7F comes from exactly one byte.
extern const uint8_t kEbcdicToAscii[256];

}  // namespace zq
