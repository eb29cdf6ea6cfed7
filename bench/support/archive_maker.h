// Archives for benchmarks: an archive header and one entry, stored or coded
// by the tests' reference encoders for method 16 or 18.
#pragma once

#include <string>

#include "support/corpus.h"

namespace zqbench {

// Writes an archive holding one entry named "data" with the given method
// (0, 16 or 18) and returns its stored_size.
size_t write_archive(const std::string& path, const Bytes& data, int method, uint16_t line_length = 0);

}  // namespace zqbench
