// Archives for benchmarks: an archive header and one entry, stored or coded
// by the tests' reference encoders for method 16 or 18.
#pragma once

#include <string>

#include "support/corpus.h"

namespace zqbench {

// Writes an archive holding one entry named "data" with the given method
// (0, 16 or 18) and returns its stored_size.
size_t write_archive(const std::string& path, const Bytes& data, int method, uint16_t line_length = 0);

// The same with data as a record entry of a variant-19 archive: records of
// record_length bytes (the last one shorter), each behind its two-byte
// length (record mode 0x80), coded by method 16 or 18; the entry's
// original_size counts the data bytes alone.
size_t write_record_archive(const std::string& path, const Bytes& data, int method, size_t record_length);

}  // namespace zqbench
