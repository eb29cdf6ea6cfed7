// Entries added as another archive stores them: for each, the header
// given, then its extra area's and data area's bytes taken unchanged,
// without the encoder. Copies go in runs of one entry or more: the bytes
// of a run gather in the writer's input buffer and go out in pieces of its
// size, written past the last entry that counts; the run's entries count
// only once writer_copy_close has put out every byte. Giving the run up
// (writer_copy_drop) leaves the archive as it was before it began, since
// the archive ends at its last entry (Writer::trim_tail, as the handle API
// always writes).
//
// Functions give 0 or the code (frame/codes.h).
#pragma once

#include <cstdint>

#include "writer/writer.h"

namespace zq {

// Begins a run at the end of the archive. EBADF with nothing open.
int writer_copy_open(Writer& w);
// Begins the next entry of the run, of header (name: 1 to 32 bytes as
// stored; extra_length bytes of extra area come first among the bytes,
// then stored_size bytes of data). EFBIG when the archive would hold more
// than 65535 entries or 2^32 bytes.
int writer_copy_begin(Writer& w, const EntryInfo& header);
// The next count bytes of the entry.
int writer_copy_bytes(Writer& w, const uint8_t* data, uint32_t count);
// Ends the entry: EIO unless exactly the bytes announced arrived.
int writer_copy_end(Writer& w);
// Puts out what the run gathered; then its entries count.
int writer_copy_close(Writer& w);
// Gives the run up: none of its entries counts.
void writer_copy_drop(Writer& w);

}  // namespace zq
