// An entry header and an archive header as the handle API hands them out:
// the fields of the records and where they stand in their file.
#pragma once

#include <cstdint>
#include <cstring>

#include "format/headers.h"
#include "zq.h"
#include "zqwin32.h"

namespace zq {

inline void copy_entry_record(const EntryInfo& e, uint32_t archive_index, uint64_t archive_offset,
                              uint64_t header_offset, zq_entry* out) {
  // The bytes after the name's NUL may be left from a longer name read
  // before; the caller's copy gets zeros there.
  static_assert(sizeof out->name == sizeof e.name);
  const void* nul = std::memchr(e.name, '\0', sizeof e.name);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - e.name) : sizeof e.name;
  std::memcpy(out->name, e.name, length);
  std::memset(out->name + length, 0, sizeof out->name - length);
  out->method = e.method;
  out->line_length = e.line_length;
  out->crc = e.crc;
  out->extra_length = e.extra_length;
  out->original_size = e.original_size;
  out->stored_size = e.stored_size;
  out->archive_index = archive_index;
  out->archive_offset = archive_offset;
  out->header_offset = header_offset;
}

inline void copy_archive_record(const ArchiveFields& h, uint64_t offset, uint32_t index, zq_archive* out) {
  out->offset = offset;
  out->index = index;
  out->entry_count = h.entry_count;
  out->format_version = h.format_version;
  out->writer_level = h.writer_level;
  out->variant = h.variant;
  out->ebcdic_names = h.ebcdic_names;
  out->byte_order = h.byte_order;
  out->no_verify = h.no_verify;
}

}  // namespace zq
