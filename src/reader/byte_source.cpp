#include "reader/byte_source.h"

namespace zq {

void reset_read_buffer(ByteSource& s, uint32_t stored_size) {
  s.fill_count = 0;
  s.read_position = 0;
  s.consumed_base = 0;
  s.stored_remaining = stored_size;
}

int refill_read_buffer(ByteSource& s) {
  if (s.stored_remaining == 0) return ZQ_ERR_TRUNCATED;
  uint32_t want = s.stored_remaining < static_cast<uint32_t>(kReadBufferSize)
                      ? s.stored_remaining
                      : static_cast<uint32_t>(kReadBufferSize);
  uint32_t got = 0;
  int err = io_read(s.io, s.read_buffer, want, &got);
  // The old contents count as handed out; nothing of them is handed out again.
  s.consumed_base += static_cast<uint32_t>(s.fill_count);
  s.read_position = 0;
  if (err != 0 || got == 0) {
    s.fill_count = 0;
    return err != 0 ? err : ZQ_ERR_TRUNCATED;
  }
  s.fill_count = static_cast<int32_t>(got);
  s.stored_remaining -= got;
  return 0;
}

int read_past_buffer(ByteSource& s, uint8_t* into, uint32_t want, uint32_t* got) {
  *got = 0;
  int err = io_read(s.io, into, want, got);
  s.consumed_base += static_cast<uint32_t>(s.fill_count);
  s.read_position = 0;
  s.fill_count = 0;
  if (err != 0 || *got == 0) return err != 0 ? err : ZQ_ERR_TRUNCATED;
  s.stored_remaining -= *got;
  s.consumed_base += *got;
  return 0;
}

// The sizes are taken unsigned, as the writer's percent takes them: read as
// signed numbers, an entry of 2 GiB or more would show progress below 0 or
// above 100.
float progress_percent(uint32_t stored_size, uint32_t consumed) {
  if (stored_size == 0) return 100.0f;
  const uint32_t left = stored_size - consumed;
  return static_cast<float>(100.0 * (1.0 - static_cast<double>(left) / static_cast<double>(stored_size)));
}

}  // namespace zq
