#include "reader/byte_source.h"

namespace zq {

void reset_read_buffer(Reader& r, uint32_t stored_size) {
  r.fill_count = 0;
  r.read_position = 0;
  r.consumed_base = 0;
  r.stored_remaining = stored_size;
}

int refill_read_buffer(Reader& r) {
  if (r.stored_remaining == 0) return ZQ_ERR_TRUNCATED;
  uint32_t want = r.stored_remaining < static_cast<uint32_t>(kReadBufferSize)
                      ? r.stored_remaining
                      : static_cast<uint32_t>(kReadBufferSize);
  uint32_t got = 0;
  int err = io_read(r.io, r.read_buffer, want, &got);
  // The old contents count as handed out; nothing of them is handed out again.
  r.consumed_base += static_cast<uint32_t>(r.fill_count);
  r.read_position = 0;
  if (err != 0 || got == 0) {
    r.fill_count = 0;
    return err != 0 ? err : ZQ_ERR_TRUNCATED;
  }
  r.fill_count = static_cast<int32_t>(got);
  r.stored_remaining -= got;
  return 0;
}

int read_past_buffer(Reader& r, uint8_t* into, uint32_t want, uint32_t* got) {
  *got = 0;
  int err = io_read(r.io, into, want, got);
  r.consumed_base += static_cast<uint32_t>(r.fill_count);
  r.read_position = 0;
  r.fill_count = 0;
  if (err != 0 || *got == 0) return err != 0 ? err : ZQ_ERR_TRUNCATED;
  r.stored_remaining -= *got;
  r.consumed_base += *got;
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
