// Archives for benchmarks, made without the library: an archive header and
// one entry, stored or coded with a plain LZW encoder for method 16 or 18.
#pragma once

#include <string>

#include "support/corpus.h"

namespace zqbench {

Bytes encode_method16(const Bytes& data);
// max_bits 15, widen pairs before the codes that need them, a clear pair
// once the dictionary is full, the end pair and padding.
Bytes encode_method18(const Bytes& data);

// Writes an archive holding one entry named "data" with the given method
// (0, 16 or 18) and returns its stored_size.
size_t write_archive(const std::string& path, const Bytes& data, int method, uint16_t line_length = 0);

}  // namespace zqbench
