// Method 0: the entry's stored_size bytes, unchanged and in archive order.
#include "reader/byte_source.h"
#include "reader/decoders.h"

namespace zq {

template <class Out>
[[gnu::always_inline]] inline int stored_body(Reader& r, Out& stage) {
  for (;;) {
    if (r.source.read_position == r.source.fill_count) {
      if (r.source.stored_remaining == 0) return 0;
      if constexpr (Out::kTakesReadRuns) {
        // Into the output block directly, as much as it and the entry
        // hold: one read per block instead of one per read buffer. Only
        // when all of it may go out; the last bytes before the size bound
        // take the way below, with the same reads and codes as ever.
        const uint32_t space = stage.space_left();
        const uint32_t want = r.source.stored_remaining < space ? r.source.stored_remaining : space;
        if (want <= stage.room()) {
          uint32_t got = 0;
          if (int err = read_past_buffer(r.source, stage.space(), want, &got)) return err;
          stage.commit_space(got);
          continue;
        }
      }
      if (int err = refill_read_buffer(r.source)) return err;
    }
    // read_position moves before each byte goes out, so WREDUCAO read from
    // inside the callback counts the byte being delivered.
    int32_t i = r.source.read_position;
    uint32_t count = static_cast<uint32_t>(r.source.fill_count - i);
    const bool beyond = count > stage.room();
    if (beyond) [[unlikely]] count = static_cast<uint32_t>(stage.room());
    const int32_t end = i + static_cast<int32_t>(count);
    stage.crc_span(r.source.read_buffer + i, count);
    if constexpr (Out::kTakesReadRuns) {
      stage.emit_read_run(r, count);
    } else {
      while (i < end) {
        uint8_t byte = r.source.read_buffer[i];
        r.source.read_position = ++i;
        stage.emit(byte);
      }
    }
    if (beyond) return ZQ_ERR_SIZE;
  }
}

// The body works on a local copy of the output, whose address never escapes:
// the compiler keeps its counters in registers across the host's callback,
// which could otherwise reach them.
template <class Out>
int decode_stored(Reader& r, Out& output) {
  Out local = output;
  int result = stored_body(r, local);
  output = local;
  return result;
}

#define ZQ_INSTANTIATE_(Out) template int decode_stored(Reader&, Out&);
ZQ_FOR_EACH_OUTPUT(ZQ_INSTANTIATE_)
#undef ZQ_INSTANTIATE_

}  // namespace zq
