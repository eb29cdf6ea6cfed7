// The two on-disk headers of an archive, in both byte orders, and the way an
// entry name is presented to the host.
//
// Archive header, 15 bytes, at the start of every archive:
//
//   0                7     8     9     10    11    12    13      15
//   +----------------+-----+-----+-----+-----+-----+-----+-------+
//   | 06 M I R A B 1A| ver | lvl | var | ebc | ord | nov | count |
//   +----------------+-----+-----+-----+-----+-----+-----+-------+
//   signature, format_version (4), writer_level, variant, ebcdic_names,
//   byte_order (nonzero: little-endian), no_verify, entry_count (u16)
//
// Entry header, 48 bytes, followed by extra_length bytes of extra area and
// stored_size bytes of data; the next entry header follows at once:
//
//   0    1          33         37          41   42     44   46     48
//   +----+----------+----------+-----------+----+------+----+------+
//   |nlen| name[32] | original | stored    |meth| line | crc| extra|
//   +----+----------+----------+-----------+----+------+----+------+
//   name_length bytes of name then 0xFF fill; u32 original_size;
//   u32 stored_size; u8 method; u16 line_length; u16 crc; u16 extra_length
//
// Every number is in the archive's byte order; the writer writes
// little-endian only.
#pragma once

#include <cstdint>

#include "zqwin32.h"

namespace zq {

inline constexpr int kArchiveHeaderSize = 15;
inline constexpr int kEntryHeaderSize = 48;
inline constexpr int kSignatureSize = 7;
inline constexpr int kNameBytes = 32;
inline constexpr uint8_t kFormatVersion = 4;
inline constexpr uint8_t kSignature[kSignatureSize] = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A};

// The writer's fixed archive-header values.
inline constexpr uint8_t kWriterLevel = 17;
inline constexpr uint8_t kWriterVariant = 17;

// Variants with a meaning for the reader.
inline constexpr uint8_t kVariantKeepCase = 18;
inline constexpr uint8_t kVariantRecords = 19;

// Codes of the widest dictionary stream (method 18 at max_bits 15): the
// encoder's dictionary and the decoders' tables have one entry each.
inline constexpr int kDictionarySize = 32768;

// Compression methods.
inline constexpr uint8_t kMethodStored = 0;
inline constexpr uint8_t kMethod16 = 16;
inline constexpr uint8_t kMethod18 = 18;

// The archive header's fields (offsets 7 to 14), as the reader and the
// writer hold them.
struct ArchiveFields {
  uint8_t format_version;
  uint8_t writer_level;
  uint8_t variant;
  uint8_t ebcdic_names;
  uint8_t byte_order;  // nonzero: little-endian numbers
  uint8_t no_verify;
  uint16_t entry_count;
};

inline uint16_t load_u16(const uint8_t* p, bool little_endian) {
  return little_endian ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                       : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t load_u32(const uint8_t* p, bool little_endian) {
  return little_endian
             ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24))
             : ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

inline void store_u16_le(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void store_u32_le(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Decodes offsets 7 to 14 of an archive header (the 8 bytes after the
// signature).
void decode_archive_fields(const uint8_t* bytes, ArchiveFields* fields);

// Encodes a whole 15-byte archive header, numbers little-endian.
void encode_archive_header(const ArchiveFields& fields, uint8_t* out);

// Decodes a 48-byte entry header into entry, numbers in the archive's byte
// order and the name as presented (see present_name). A name_length above 32
// is cut to 32: no name byte comes from beyond the header.
void decode_entry_header(const uint8_t* bytes, const ArchiveFields& archive, EntryInfo* entry);

// Encodes a 48-byte entry header from entry, numbers little-endian; the name
// (at most 32 bytes, stored as it stands) is followed by 0xFF fill.
void encode_entry_header(const EntryInfo& entry, uint8_t* out);

// The name as the reader shows it: translated from EBCDIC when ebcdic is set,
// then A-Z lower-cased unless keep_case; NUL-terminated in out[33].
void present_name(const uint8_t* raw, int length, bool ebcdic, bool keep_case, char* out);

}  // namespace zq
