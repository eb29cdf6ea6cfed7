// Method 0: the entry's stored_size bytes, unchanged and in archive order.
#include "reader/byte_source.h"
#include "reader/decoders.h"
#include "reader/output_stage.h"
#include "reader/record_layer.h"

namespace zq {

template <class Stage>
int decode_stored(Stage& stage) {
  ReaderState& r = g_lib.reader;
  for (;;) {
    if (r.read_position == r.fill_count) {
      if (r.stored_remaining == 0) return 0;
      if (int err = refill_read_buffer()) return err;
    }
    // read_position moves before each byte goes out, so WREDUCAO read from
    // inside the callback counts the byte being delivered.
    const int32_t end = r.fill_count;
    for (int32_t i = r.read_position; i < end;) {
      uint8_t byte = r.read_buffer[i];
      r.read_position = ++i;
      stage.put(byte);
    }
  }
}

template int decode_stored(PlainStage&);
template int decode_stored(ConvertStage&);
template int decode_stored(RecordLayer&);

}  // namespace zq
