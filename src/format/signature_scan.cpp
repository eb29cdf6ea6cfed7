#include "format/signature_scan.h"

#include <cstring>

namespace zq {

int scan_for_archive(const zq_io& io, ArchiveFields* fields, uint64_t* header_offset, uint8_t* buffer,
                     uint32_t buffer_size) {
  uint64_t base = 0;  // file offset of buffer[0]
  if (int err = io_seek(io, 0, SeekFrom::current, &base)) return err;

  // buffer holds the bytes from `base` on; a candidate header that runs past
  // the end of what was read (at most 14 bytes) is carried to the front
  // before the next read, which fills the rest.
  const uint32_t chunk = buffer_size - kArchiveHeaderSize;
  uint32_t held = 0;
  bool at_end = false;
  for (;;) {
    if (!at_end) {
      uint32_t got = 0;
      if (int err = io_read(io, buffer + held, chunk, &got)) return err;
      if (got < chunk) at_end = true;
      held += got;
    }
    uint32_t i = 0;
    for (; i + kSignatureSize <= held; ++i) {
      const uint8_t* p = static_cast<const uint8_t*>(std::memchr(buffer + i, kSignature[0], held - i));
      if (p == nullptr) {
        i = held;
        break;
      }
      i = static_cast<uint32_t>(p - buffer);
      if (i + kSignatureSize > held) break;
      if (std::memcmp(p, kSignature, kSignatureSize) != 0) continue;
      if (i + kArchiveHeaderSize > held) break;  // needs the bytes after it
      decode_archive_fields(p + kSignatureSize, fields);
      *header_offset = base + i;
      if (fields->format_version != kFormatVersion) return ZQ_ERR_BAD_VERSION;
      uint64_t position = 0;
      return io_seek(io, static_cast<int64_t>(base + i + kArchiveHeaderSize), SeekFrom::start, &position);
    }
    // Offsets before i hold no signature; keep the rest for the next read.
    if (at_end) return ZQ_ERR_TRUNCATED;
    std::memmove(buffer, buffer + i, held - i);
    base += i;
    held -= i;
  }
}

}  // namespace zq
