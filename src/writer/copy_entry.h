// An entry added as another archive stores it: the header given, then its
// extra area's and data area's bytes taken unchanged, without the encoder.
// The header goes out first, with the bytes; the entry counts only once
// writer_copy_end has checked that every byte came, and giving it up
// (writer_drop_entry) leaves the archive as it was before it began, since
// the archive ends at its last entry (Writer::trim_tail, as the handle API
// always writes).
//
// Functions give 0, or -1 with the code recorded in w.
#pragma once

#include <cstdint>

#include "writer/writer.h"

namespace zq {

// Begins the entry of header (name: 1 to 32 bytes as stored; extra_length
// bytes of extra area come first among the bytes, then stored_size bytes of
// data). EBADF with nothing open, EFBIG when the archive holds 65535
// entries.
int writer_copy_begin(Writer& w, const EntryInfo& header);
// The next count bytes of the entry.
int writer_copy_bytes(Writer& w, const uint8_t* data, uint32_t count);
// Ends the entry: EIO unless exactly the bytes announced arrived; then it
// counts.
int writer_copy_end(Writer& w);

}  // namespace zq
