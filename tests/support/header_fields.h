// The archive header and the entry headers of an archive file taken apart
// into their fields by the library's own decoding (format/headers.h), for
// the tests that check the bytes a writer wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/headers.h"
#include "support/archive_builder.h"

namespace zqtest {

inline constexpr size_t kArchiveHeader = zq::kArchiveHeaderSize;
inline constexpr size_t kEntryHeader = zq::kEntryHeaderSize;

struct ArchiveHeaderFields {
  bool signature = false;  // the header starts with the archive signature
  uint8_t format_version = 0;
  uint8_t writer_level = 0;
  uint8_t variant = 0;
  uint8_t ebcdic_names = 0;
  uint8_t byte_order = 0;  // nonzero: little-endian numbers
  uint8_t no_verify = 0;
  uint16_t entry_count = 0;
};

struct EntryHeaderFields {
  uint8_t name_length = 0;  // as stored: may claim more than the 32 bytes
  std::string name_field;   // the 32 name bytes as stored, fill included
  uint32_t original_size = 0;
  uint32_t stored_size = 0;
  uint8_t method = 0;
  uint16_t line_length = 0;
  uint16_t crc = 0;
  uint16_t extra_length = 0;

  // The name_length first bytes of the name field (at most all 32).
  std::string name() const;
};

// The archive header at offset at of file. A file that ends before the
// header's last byte is a test failure, and every field is then zero.
ArchiveHeaderFields archive_header(const Bytes& file, size_t at = 0);

// The entry header at offset at of file, numbers in the byte order given (a
// writer writes little-endian only). A file that ends before the header's
// last byte is a test failure, and every field is then zero.
EntryHeaderFields entry_header(const Bytes& file, size_t at, bool little_endian = true);

// The entry header right after the archive header at the file's start.
inline EntryHeaderFields first_entry_header(const Bytes& file) { return entry_header(file, kArchiveHeader); }

}  // namespace zqtest
