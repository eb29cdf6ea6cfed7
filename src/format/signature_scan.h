// Finding an archive header in a file.
#pragma once

#include <cstdint>

#include "format/headers.h"
#include "frame/io.h"

namespace zq {

// Scans the file from its current position for the archive signature,
// trying every offset in turn, exactly as a byte-by-byte scan would, but
// reading through a buffer. On success fills fields and *header_offset and
// leaves the file at the first entry header (the header's offset + 15).
// Returns 0, ZQ_ERR_BAD_VERSION for a header whose format_version is not 4
// (the scan does not look past it), ZQ_ERR_TRUNCATED when the file ends
// before a whole header was found, or the code of a failed read or seek.
// The bytes are read through `buffer` (the caller's scratch memory of
// buffer_size bytes, at least 4096; the larger, the fewer reads).
int scan_for_archive(const zq_io& io, ArchiveFields* fields, uint64_t* header_offset, uint8_t* buffer,
                     uint32_t buffer_size);

}  // namespace zq
