#include "reader/decoding.h"

#include <cerrno>

#include "format/crc16.h"
#include "frame/state.h"

namespace zq {

void install_plain_stage() { g_lib.reader.stage = OutputStage::plain; }

void install_record_layer(uint8_t record_mode) {
  ReaderState& r = g_lib.reader;
  r.stage = OutputStage::record;
  r.record_mode = record_mode;
  r.record_state = 0;
  r.record_count = 0;
  r.record_length = 0;
}

void prepare_decoding() {
  ReaderState& r = g_lib.reader;
  r.fill_count = 0;
  r.read_position = 0;
  r.stored_remaining = g_lib.shared.entry.stored_size;
  r.consumed_count = 0;
  g_lib.shared.byte_counter = 0;
  r.inserted_count = 0;
  r.break_column = 0;
  r.fixed_mode = r.fixed_lines && g_lib.shared.entry.line_length != 0;
  g_lib.shared.crc = kCrcInit;
  r.entry_ready = true;
}

// Decoding is not built yet.
int decode_entry(OutputCallback) { return fail(ENOSYS); }

}  // namespace zq
