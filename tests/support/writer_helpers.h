// Helpers for the writer's tests: writing archives through the exports and
// reading entries back through the reader.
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

// Writes an archive of one entry, "entry", fed in chunks of chunk bytes, and
// returns the whole file. FLS_ZQC's report of an entry that grew is not
// followed up, so the method-18 attempt stays in the file as it was made.
Bytes method18_attempt(const std::string& archive, const Bytes& data, size_t chunk = 32767);

// The data area of the first entry of an archive file.
Bytes first_data_area(const Bytes& file);

// Reads the entry named name back through extract (support/decode_run.h),
// each step expected to succeed.
Bytes read_back(const std::string& archive, const std::string& name);

// Bytes with every neighbouring pair distinct (a de Bruijn sequence over all
// 65536 byte pairs): every encoder step assigns an entry and emits a root.
Bytes distinct_pairs();

// Random bytes from a fixed seed.
Bytes random_bytes(size_t count, uint32_t seed);

}  // namespace zqtest
