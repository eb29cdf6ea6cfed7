// DO_ZQD: the decoding frame. It checks that an entry is selected, picks the
// decoder by method and the output stage by what HDR_ZQD installed and asked
// for, runs the two together, and writes the stage's counters back for
// FLS_ZQD.
#include "reader/decoding.h"

#include <cerrno>

#include "format/crc16.h"
#include "frame/state.h"
#include "reader/byte_source.h"
#include "reader/decoders.h"
#include "reader/output_stage.h"
#include "reader/record_layer.h"

namespace zq {

namespace {

template <class Stage>
int run(uint8_t method) {
  Output<Stage> output;
  int result = 0;
  switch (method) {
    case kMethodStored:
      result = decode_stored(output);
      break;
    case kMethod16:
      result = decode_method16(output);
      break;
    default:
      result = decode_method18(output);
      break;
  }
  // A record entry whose data ran past its size ends with the same code as
  // a stream that does, also when its codes came to their end code.
  if (result == 0 && output.overflowed()) result = ZQ_ERR_SIZE;
  // Also after a failure: what was delivered is counted, so FLS_ZQD judges
  // exactly what the host received.
  output.store();
  return result;
}

}  // namespace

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
  reset_read_buffer(g_lib.shared.entry.stored_size);
  r.delivered_count = 0;
  r.inserted_count = 0;
  r.decode_room = g_lib.shared.entry.original_size;
  r.overran = false;
  r.break_column = 0;
  r.fixed_mode = r.fixed_lines && g_lib.shared.entry.line_length != 0;
  g_lib.shared.crc = kCrcInit;
  r.entry_ready = true;
}

int decode_entry(OutputCallback callback) {
  ReaderState& r = g_lib.reader;
  if (!r.archive.open) return fail(EBADF);
  // Once decoded (or failed), an entry needs a new HDR_ZQD: the byte source
  // and the counters belong to the decoding that used them.
  if (!r.entry_ready) return fail(ZQ_ERR_NOT_FOUND);
  if (callback == nullptr) return fail(EINVAL);
  r.entry_ready = false;
  r.callback = callback;
  g_lib.shared.reduction = 0.0f;
  const uint8_t method = g_lib.shared.entry.method;
  if (method != kMethodStored && method != kMethod16 && method != kMethod18)
    return fail(ZQ_ERR_BAD_METHOD);

  r.decoding = true;
  int result = 0;
  if (r.stage == OutputStage::record) {
    result = run<RecordLayer>(method);
  } else if (r.ebcdic_to_ascii || r.lf_to_crlf || r.fixed_mode) {
    result = run<ConvertStage>(method);
  } else {
    result = run<PlainStage>(method);
  }
  g_lib.shared.reduction = reduction_figure();
  r.decoding = false;
  r.overran = result == ZQ_ERR_SIZE;
  return result == 0 ? 0 : fail(result);
}

float reduction_figure() {
  const ReaderState& r = g_lib.reader;
  if (!r.decoding) return g_lib.shared.reduction;
  uint32_t consumed = consumed_count();
  // DO_ZQD starts the figure at 0; each byte taken sets it anew.
  if (consumed == 0) return 0.0f;
  return progress_figure(g_lib.shared.entry.stored_size, consumed);
}

}  // namespace zq
