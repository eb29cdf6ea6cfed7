#include "writer/write_buffer.h"

#include <cerrno>

namespace zq {

namespace {

WriterState& writer() { return g_lib.writer; }

// Writes count bytes at the current position (repositioned first when a
// write failed before). A short write counts as failed and loses the
// position.
int write_here(const uint8_t* bytes, uint32_t count) {
  WriterState& w = writer();
  if (w.position_lost) {
    if (int err = seek_to(g_lib.shared.byte_counter)) return err;
  }
  uint32_t put = 0;
  int err = file_ops().write(w.archive.handle, bytes, count, &put);
  if (err == 0 && put != count) err = EIO;
  if (err != 0) w.position_lost = true;
  return err;
}

}  // namespace

int seek_to(uint32_t offset) {
  WriterState& w = writer();
  uint64_t now = 0;
  int err = file_ops().seek(w.archive.handle, offset, SeekFrom::start, &now);
  w.position_lost = err != 0;
  return err;
}

int flush_write_buffer() {
  WriterState& w = writer();
  if (w.buffer_fill == 0) return 0;
  const uint32_t fill = static_cast<uint32_t>(w.buffer_fill);
  if (fill > UINT32_MAX - g_lib.shared.byte_counter) return EFBIG;
  if (int err = write_here(w.write_buffer, fill)) return err;
  g_lib.shared.byte_counter += fill;
  w.buffer_fill = 0;
  return 0;
}

void flush_entry_data() {
  WriterState& w = writer();
  if (!w.entry_failed) {
    int err = flush_write_buffer();
    if (err == 0) return;
    w.entry_failed = true;
    w.entry_error = err;
    fail(err);
  }
  w.buffer_fill = 0;
}

int write_at(uint32_t offset, const uint8_t* bytes, uint32_t count) {
  if (int err = seek_to(offset)) return err;
  return write_here(bytes, count);
}

}  // namespace zq
