/*
 * Turns the raw header bytes of an archive into plain structs that tests can compare field by
 * field. Both functions check the bounds first, then let the library's decoder read the numbers
 * and copy the results over. A header that does not fit is recorded as a non-fatal test failure,
 * so the caller goes on with default values.
 */
#include "support/header_fields.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zqtest {

std::string EntryHeaderFields::name() const {
  // A stored length of 40 yields the 32 bytes there are, and 0 yields an empty name.
  return name_field.substr(0, std::min<size_t>(name_length, name_field.size()));
}

ArchiveHeaderFields archive_header(const Bytes& file, size_t at) {
  ArchiveHeaderFields out;
  // The offset is compared first because the sizes are unsigned: at 12 in a 10-byte file, the
  // subtraction alone would wrap to a huge number and pass.
  if (at > file.size() || file.size() - at < kArchiveHeader) {
    ADD_FAILURE() << "no archive header at " << at << " of a file of " << file.size() << " bytes";
    return out;
  }
  const uint8_t* bytes = file.data() + at;
  out.signature = std::equal(bytes, bytes + zq::kSignatureSize, zq::kSignature);
  zq::ArchiveFields fields{};
  zq::decode_archive_fields(bytes + zq::kSignatureSize, &fields);
  out.format_version = fields.format_version;
  out.writer_level = fields.writer_level;
  out.variant = fields.variant;
  out.ebcdic_names = fields.ebcdic_names;
  out.byte_order = fields.byte_order;
  out.no_verify = fields.no_verify;
  out.entry_count = fields.entry_count;
  return out;
}

EntryHeaderFields entry_header(const Bytes& file, size_t at, bool little_endian) {
  EntryHeaderFields out;
  if (at > file.size() || file.size() - at < kEntryHeader) {
    ADD_FAILURE() << "no entry header at " << at << " of a file of " << file.size() << " bytes";
    return out;
  }
  const uint8_t* bytes = file.data() + at;
  // Only the byte order of the archive's fields bears on the numbers; the
  // name the library presents is not used (name_field keeps the raw bytes).
  zq::ArchiveFields archive{};
  archive.byte_order = little_endian ? 1 : 0;
  EntryInfo info{};
  zq::decode_entry_header(bytes, archive, &info);
  // Length and name are taken from the raw bytes, so a length beyond the field stays visible to
  // the test.
  out.name_length = bytes[0];
  out.name_field.assign(bytes + 1, bytes + 1 + zq::kNameBytes);
  out.original_size = info.original_size;
  out.stored_size = info.stored_size;
  out.method = info.method;
  out.line_length = info.line_length;
  out.crc = info.crc;
  out.extra_length = info.extra_length;
  return out;
}

}  // namespace zqtest
