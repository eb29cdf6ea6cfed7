/*
 * Carries buffered entry data and direct header writes to the I/O. The byte counter moves only
 * after a write succeeds, so a failed one can be dropped or repeated from the same offset.
 * write_at leaves the counter alone, so its caller must seek back before appending.
 */
#include "writer/write_buffer.h"

#include <cerrno>

namespace zq {

namespace {

// Writes count bytes at the current position (repositioned first when a
// write failed before). A short write counts as failed and loses the
// position.
int write_here(Writer& w, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  // For write_at this is never taken: its own seek has just cleared the mark, so its offset
  // stands.
  if (w.position_lost) {
    if (int err = seek_to(w, w.byte_counter)) return err;
  }
  int err = during_host_call(w, [&] { return io_write(w.io, bytes, count); });
  if (err != 0) {
    w.position_lost = true;
    return err;
  }
  if (offset + count > w.high_water) w.high_water = offset + count;
  return 0;
}

}  // namespace

int seek_to(Writer& w, uint32_t offset) {
  uint64_t now = 0;
  int err = during_host_call(w, [&] { return io_seek(w.io, static_cast<int64_t>(w.base + offset), SeekFrom::start, &now); });
  w.position_lost = err != 0;
  return err;
}

int flush_write_buffer(Writer& w) {
  if (w.buffer_fill == 0) return 0;
  const uint32_t fill = static_cast<uint32_t>(w.buffer_fill);
  // Compared by subtraction because a sum could wrap: at counter 4294967000, 295 bytes fit and 296
  // are refused.
  if (fill > UINT32_MAX - w.byte_counter) {
    w.out_of_offsets = true;
    return EFBIG;
  }
  if (int err = write_here(w, w.byte_counter, w.write_buffer, fill)) return err;
  w.byte_counter += fill;
  w.buffer_fill = 0;
  return 0;
}

int write_through(Writer& w, const uint8_t* bytes, uint32_t count) {
  if (count > UINT32_MAX - w.byte_counter) {
    w.out_of_offsets = true;
    return EFBIG;
  }
  if (int err = write_here(w, w.byte_counter, bytes, count)) return err;
  w.byte_counter += count;
  return 0;
}

void flush_entry_data(Writer& w) {
  if (!w.entry_failed) {
    int err = flush_write_buffer(w);
    if (err == 0) return;
    w.entry_failed = true;
    w.entry_error = err;
  }
  // Emptied on failure too, so that put_byte has room for its next byte.
  w.buffer_fill = 0;
}

int write_at(Writer& w, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  if (int err = seek_to(w, offset)) return err;
  return write_here(w, offset, bytes, count);
}

}  // namespace zq
