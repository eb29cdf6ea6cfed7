/*
 * Converts archive and entry headers between their on-disk bytes and the structs that hold them.
 * The archive header has to be decoded first, since its byte order, EBCDIC flag and variant decide
 * how each entry header is read. Encoding consults no such settings: numbers go out little-endian
 * whatever byte_order says.
 */
#include "format/headers.h"

#include <cstring>

#include "format/ebcdic.h"

namespace zq {

void decode_archive_fields(const uint8_t* bytes, ArchiveFields* fields) {
  fields->format_version = bytes[0];
  fields->writer_level = bytes[1];
  fields->variant = bytes[2];
  fields->ebcdic_names = bytes[3];
  fields->byte_order = bytes[4];
  fields->no_verify = bytes[5];
  // The flag at bytes[4] rules this count too: the bytes 02 01 give 258 when it is nonzero and 513
  // when it is zero.
  fields->entry_count = load_u16(bytes + 6, bytes[4] != 0);
}

void encode_archive_header(const ArchiveFields& fields, uint8_t* out) {
  std::memcpy(out, kSignature, kSignatureSize);
  out[7] = fields.format_version;
  out[8] = fields.writer_level;
  out[9] = fields.variant;
  out[10] = fields.ebcdic_names;
  out[11] = fields.byte_order;
  out[12] = fields.no_verify;
  store_u16_le(out + 13, fields.entry_count);
}

void present_name(const uint8_t* raw, int length, bool ebcdic, bool keep_case, char* out) {
  if (length > kNameBytes) length = kNameBytes;
  for (int i = 0; i < length; ++i) {
    uint8_t c = ebcdic ? kEbcdicToAscii[raw[i]] : raw[i];
    // Folding follows translation, since the range test fits ASCII letters only.
    if (!keep_case && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 0x20);
    out[i] = static_cast<char>(c);
  }
  out[length] = '\0';
}

void decode_entry_header(const uint8_t* bytes, const ArchiveFields& archive, EntryInfo* entry) {
  const bool little = archive.byte_order != 0;
  present_name(bytes + 1, bytes[0], archive.ebcdic_names != 0,
               archive.variant == kVariantKeepCase, entry->name);
  entry->original_size = load_u32(bytes + 33, little);
  entry->stored_size = load_u32(bytes + 37, little);
  entry->method = bytes[41];
  entry->line_length = load_u16(bytes + 42, little);
  entry->crc = load_u16(bytes + 44, little);
  entry->extra_length = load_u16(bytes + 46, little);
}

void encode_entry_header(const EntryInfo& entry, uint8_t* out) {
  // Bounded, so a name with no NUL in its first 32 bytes is cut there and cannot run into
  // original_size.
  size_t length = strnlen(entry.name, kNameBytes);
  out[0] = static_cast<uint8_t>(length);
  std::memset(out + 1, 0xFF, kNameBytes);
  std::memcpy(out + 1, entry.name, length);
  store_u32_le(out + 33, entry.original_size);
  store_u32_le(out + 37, entry.stored_size);
  out[41] = entry.method;
  store_u16_le(out + 42, entry.line_length);
  store_u16_le(out + 44, entry.crc);
  store_u16_le(out + 46, entry.extra_length);
}

}  // namespace zq
