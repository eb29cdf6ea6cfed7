// The writer's 2048-byte write buffer and the direct writes of headers.
//
// Entry data reaches the temporary archive only through the buffer, one
// write per full buffer. The byte counter (bytes written so far) plus
// buffer_fill is always the offset at which the next byte lands. After a
// write fails, the file position is not trusted: the next write first seeks
// to the byte counter.
#pragma once

#include <cstdint>

#include "frame/state.h"

namespace zq {

// Writes out the buffer. Returns 0 (also when it is empty), or the errno of
// a failed seek or write (EFBIG when the bytes would carry the archive past
// 2^32 - 1); the bytes then stay in the buffer and the byte counter does
// not move.
int flush_write_buffer();

// The flush of the data path (DO_ZQC and the encoder's end step). A failure
// marks the entry failed and drops the buffer; while the entry is failed
// every full buffer is dropped unwritten.
void flush_entry_data();

// Appends one byte of entry data; a full buffer is written out at once.
inline void put_byte(uint8_t byte) {
  WriterState& w = g_lib.writer;
  w.write_buffer[w.buffer_fill] = byte;
  if (++w.buffer_fill == kBufferSize) flush_entry_data();
}

// Writes count bytes directly (not through the buffer) at offset, then
// leaves the file there (after the bytes). Returns 0 or the errno.
int write_at(uint32_t offset, const uint8_t* bytes, uint32_t count);

// Moves the file to offset. Returns 0 or the errno (the position is then
// marked lost).
int seek_to(uint32_t offset);

}  // namespace zq
