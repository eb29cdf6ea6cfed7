// The reader's byte source: the selected entry's data area, taken one byte
// at a time through the 2048-byte read buffer.
//
// Bounds. A refill asks for at most the entry's bytes not yet read, so the
// buffer never holds a byte of whatever follows the entry, and an index at or
// past fill_count is never read. When a decoder wants a byte that is not there
// (the entry's stored_size bytes are used up, or the file ends), take_byte
// fails with ZQ_ERR_TRUNCATED; a failed read fails with its code.
//
// Progress. The bytes handed out since decoding began are consumed_base +
// read_position, so taking a byte costs one increment; the legacy percent
// is computed from that count only when someone reads it.
#pragma once

#include <cstdint>

#include "frame/io.h"

namespace zq {

inline constexpr int kReadBufferSize = 2048;

// The archive's I/O and the state of the built-in forms behind it, then the
// read buffer over the selected entry's data area (Bounds, Progress above).
struct ByteSource {
  zq_io io;
  FileIo file;
  MemoryIo memory;
  // An I/O that cannot seek is read through `forward`, which io then is:
  // the reader goes forward only, and reports ESPIPE for what would need
  // bytes further back than it holds.
  bool forward_only;
  ForwardIo forward;

  uint8_t read_buffer[kReadBufferSize];
  int32_t fill_count;        // bytes the last refill delivered
  int32_t read_position;     // next byte to hand out
  uint32_t stored_remaining; // bytes of the entry's data not yet read from the file
  uint32_t consumed_base;    // bytes handed out before the last refill
};

// Marks the buffer used up and the whole entry unread; the selection calls
// it with the file at the entry's first data byte.
void reset_read_buffer(ByteSource& s, uint32_t stored_size);

// Reads the next piece of the entry's data into the buffer: 0, or
// ZQ_ERR_TRUNCATED when nothing of the entry is left to read or the file ends,
// or the code of a failed read.
int refill_read_buffer(ByteSource& s);

// Reads up to want (1 to stored_remaining) of the entry's next bytes
// straight into `into`, past the read buffer, which must be used up: they
// count as handed out at once. 0 with *got bytes read, or the code
// refill_read_buffer would give.
int read_past_buffer(ByteSource& s, uint8_t* into, uint32_t want, uint32_t* got);

// Bytes handed out by take_byte (or by the stored copy) since decoding began.
inline uint32_t consumed_count(const ByteSource& s) {
  return s.consumed_base + static_cast<uint32_t>(s.read_position);
}

// The percent WREDUCAO gives after `consumed` of stored_size bytes were
// taken: 100 * (1 - (stored_size - consumed) / stored_size), both numbers
// unsigned, the quotient in double precision, the result rounded to float;
// 100 when stored_size is 0.
float progress_percent(uint32_t stored_size, uint32_t consumed);

// Hands out the next byte of the entry: 0, or the code of refill_read_buffer.
inline int take_byte(ByteSource& s, uint8_t* byte) {
  if (s.read_position == s.fill_count) [[unlikely]] {
    if (int err = refill_read_buffer(s)) return err;
  }
  *byte = s.read_buffer[s.read_position++];
  return 0;
}

}  // namespace zq
