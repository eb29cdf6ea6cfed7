// The writer's 2048-byte write buffer and the direct writes of headers.
//
// Entry data reaches the archive only through the buffer, one write per
// full buffer. The byte counter (bytes written so far) plus buffer_fill is
// always the offset at which the next byte lands; offsets count from where
// the archive starts in its I/O (Writer::base). After a write fails, the
// position is not trusted: the next write first seeks to the byte counter.
#pragma once

#include <cstdint>

#include "writer/writer.h"

namespace zq {

// Writes out the buffer. Returns 0 (also when it is empty), or the code of
// a failed seek or write (EFBIG when the bytes would carry the archive past
// 2^32 - 1); the bytes then stay in the buffer and the byte counter does
// not move.
int flush_write_buffer(Writer& w);

// The flush of the data path (entry bytes and the encoder's end step). A
// failure marks the entry failed with its code (entry_error) and drops the
// buffer; while the entry is failed every full buffer is dropped unwritten.
void flush_entry_data(Writer& w);

// Writes count bytes at the byte counter, past the buffer (which must be
// empty), and advances the counter: the copy of stored bytes, which need
// no staging. 0 or the code, as flush_write_buffer.
int write_through(Writer& w, const uint8_t* bytes, uint32_t count);

// Appends one byte of entry data; a full buffer is written out at once.
inline void put_byte(Writer& w, uint8_t byte) {
  w.write_buffer[w.buffer_fill] = byte;
  if (++w.buffer_fill == kWriteBufferSize) flush_entry_data(w);
}

// Writes count bytes directly (not through the buffer) at offset, then
// leaves the position there (after the bytes). Returns 0 or the code.
int write_at(Writer& w, uint32_t offset, const uint8_t* bytes, uint32_t count);

// Moves to offset. Returns 0 or the code (the position is then marked
// lost).
int seek_to(Writer& w, uint32_t offset);

}  // namespace zq
