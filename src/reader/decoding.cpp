// The decoding frame. It checks that an entry is selected, picks the decoder
// by method and the output stage by what the selection installed and asked
// for, runs the two together, and writes the stage's counters back for the
// checks that follow.
#include "reader/decoding.h"

#include <cerrno>

#include "format/crc16.h"
#include "reader/byte_source.h"
#include "reader/decoders.h"

namespace zq {

namespace {

template <class Stage>
int run(Reader& r, uint8_t method) {
  Output<Stage> output(r);
  int result = 0;
  switch (method) {
    case kMethodStored:
      result = decode_stored(r, output);
      break;
    case kMethod16:
      result = decode_method16(r, output);
      break;
    default:
      result = decode_method18(r, output);
      break;
  }
  // A record entry whose data ran past its size ends with the same code as
  // a stream that does, also when its codes came to their end code.
  if (result == 0 && output.overflowed()) result = ZQ_ERR_SIZE;
  // Also after a failure: what was delivered is counted, so the checks judge
  // exactly what the host received.
  output.store(r);
  // A sink that stopped decoding leaves the decoders no room: whatever they
  // ended with, the stop is the reason.
  if (r.output.sink_stopped) result = ZQ_ERR_STOPPED;
  return result;
}

template <class Delivery>
int decode_with(Reader& r) {
  r.phase = ReaderPhase::open;
  r.cursor.legacy_percent = 0.0f;
  // The first record breaks lines as the entry's line_length says, as long
  // as no record has set a length of its own.
  r.records.line_length = r.directory.entry.line_length;
  const uint8_t method = r.directory.entry.method;
  if (method != kMethodStored && method != kMethod16 && method != kMethod18) return ZQ_ERR_BAD_METHOD;

  r.phase = ReaderPhase::decoding;
  int result = 0;
  if (r.output.stage == OutputStage::record) {
    result = run<RecordLayer<Delivery>>(r, method);
  } else if (r.output.ebcdic_to_ascii || r.output.lf_to_crlf || r.output.fixed_mode) {
    result = run<ConvertStage<Delivery>>(r, method);
  } else {
    result = run<PassThroughStage<Delivery>>(r, method);
  }
  r.cursor.legacy_percent = reader_legacy_percent(r);
  r.phase = ReaderPhase::open;
  r.output.overran = result == ZQ_ERR_SIZE;
  return result;
}

// The refusals before anything is decoded.
int check_ready(Reader& r, bool have_output) {
  if (!reader_is_open(r)) return EBADF;
  // Once decoded (or failed), an entry needs a new selection: the byte
  // source and the counters belong to the decoding that used them.
  if (r.phase != ReaderPhase::selected) return ZQ_ERR_NOT_FOUND;
  if (!have_output) return EINVAL;
  return 0;
}

}  // namespace

void install_conversion_stage(Reader& r) { r.output.stage = OutputStage::conversions; }

void install_record_layer(Reader& r, uint8_t record_mode) {
  r.output.stage = OutputStage::record;
  r.records.mode = record_mode;
  r.records.state = RecordState::prefix;
  r.records.count = 0;
  r.records.length = 0;
}

void prepare_decoding(Reader& r) {
  reset_read_buffer(r.source, r.directory.entry.stored_size);
  r.output.delivered_count = 0;
  r.output.inserted_count = 0;
  r.output.decode_room = r.directory.entry.original_size;
  r.output.overran = false;
  r.output.sink_stopped = false;
  r.output.break_column = 0;
  r.output.fixed_mode = r.output.fixed_lines && r.directory.entry.line_length != 0;
  r.output.crc = kCrcInit;
  r.phase = ReaderPhase::selected;
}

int decode_to_callback(Reader& r, OutputCallback callback, bool* legacy_percent_set) {
  *legacy_percent_set = false;
  if (int err = check_ready(r, callback != nullptr)) return err;
  *legacy_percent_set = true;
  r.output.callback = callback;
  return decode_with<ByteDelivery>(r);
}

int decode_to_sink(Reader& r, zq_sink sink, void* context) {
  if (int err = check_ready(r, sink != nullptr)) return err;
  r.output.sink = sink;
  r.output.sink_context = context;
  return decode_with<BlockDelivery>(r);
}

float reader_legacy_percent(const Reader& r) {
  if (r.phase != ReaderPhase::decoding) return r.cursor.legacy_percent;
  uint32_t consumed = consumed_count(r.source);
  // Decoding starts the percent at 0; each byte taken sets it anew.
  if (consumed == 0) return 0.0f;
  return progress_percent(r.directory.entry.stored_size, consumed);
}

}  // namespace zq
