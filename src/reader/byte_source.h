// The reader's byte source: the selected entry's data area, taken one byte
// at a time through the 2048-byte read buffer.
//
// Bounds. A refill asks for at most the entry's bytes not yet read, so the
// buffer never holds a byte of whatever follows the entry, and an index at or
// past fill_count is never read. When a decoder wants a byte that is not there
// (the entry's stored_size bytes are used up, or the file ends), take_byte
// fails with ZQ_ERR_TRUNCATED; a failed read fails with its errno.
//
// Progress. The bytes handed out since DO_ZQD began are consumed_base +
// read_position, so taking a byte costs one increment; the reduction figure
// is computed from that count only when someone reads it.
#pragma once

#include <cstdint>

#include "frame/state.h"

namespace zq {

// Marks the buffer used up and the whole entry unread; HDR_ZQD calls it with
// the file at the entry's first data byte.
void reset_read_buffer(uint32_t stored_size);

// Reads the next piece of the entry's data into the buffer: 0, or
// ZQ_ERR_TRUNCATED when nothing of the entry is left to read or the file ends,
// or the errno of a failed read.
int refill_read_buffer();

// Bytes handed out by take_byte (or by the stored copy) since DO_ZQD began.
inline uint32_t consumed_count() {
  return g_lib.reader.consumed_base + static_cast<uint32_t>(g_lib.reader.read_position);
}

// The figure WREDUCAO gives after `consumed` of stored_size bytes were
// taken: 100 * (1 - (stored_size - consumed) / stored_size), both numbers
// unsigned, the quotient in double precision, the result rounded to float;
// 100 when stored_size is 0.
float progress_figure(uint32_t stored_size, uint32_t consumed);

// Hands out the next byte of the entry: 0, or the code of refill_read_buffer.
inline int take_byte(uint8_t* byte) {
  ReaderState& r = g_lib.reader;
  if (r.read_position == r.fill_count) [[unlikely]] {
    if (int err = refill_read_buffer()) return err;
  }
  *byte = r.read_buffer[r.read_position++];
  return 0;
}

}  // namespace zq
