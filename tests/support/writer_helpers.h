// Helpers for the writer's tests: writing archives through the exports,
// reading entries back through the reader, and a reference parser of the
// method-18 code stream that checks the writer's rules as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/header_fields.h"

namespace zqtest {

// Feeds data to the current entry in chunks of at most chunk bytes.
void feed(const Bytes& data, size_t chunk);

struct WrittenEntry {
  std::string path;  // given to HDR_ZQC
  Bytes data;
};

// Writes an archive of the entries, each fed in chunks of chunk bytes and
// fed again after an expansion report. Every export must succeed (bar the
// expected expansion report).
void write_archive(const std::string& archive, const std::vector<WrittenEntry>& entries, size_t chunk = 32767);

// The data area of the first entry of an archive file.
Bytes first_data_area(const Bytes& file);

// Reads the entry named name back: INIT_ZQD, HDR_ZQD, DO_ZQD, FLS_ZQD,
// END_ZQD, each expected to succeed.
Bytes read_back(const std::string& archive, const std::string& name);

// Bytes with every neighbouring pair distinct (a de Bruijn sequence over all
// 65536 byte pairs): every encoder step assigns an entry and emits a root.
Bytes distinct_pairs();

// Random bytes from a fixed seed.
Bytes random_bytes(size_t count, uint32_t seed);

// The outcome of parsing a method-18 stream.
struct ParsedStream {
  std::vector<uint32_t> codes;   // every code, escape pairs included
  std::vector<uint32_t> widths;  // the width each code was written in
  Bytes output;                  // the bytes the stream stands for
  int widens = 0;
  int clears = 0;
  int max_width = 9;
  uint32_t max_code = 0;         // highest dictionary code (257 and up)
  size_t codes_before_first_clear = 0;  // dictionary codes before it
  std::string fault;             // empty when every rule held
};

// Parses a whole stream (max_bits byte first) and checks, besides its
// validity, that the writer widened lazily (each widen pair comes right
// before a code that needs the wider width, or before another widen pair)
// and cleared exactly when the last code was assigned.
ParsedStream parse_stream(const Bytes& stream);

}  // namespace zqtest
