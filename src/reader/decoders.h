// The three decoders. Each takes the entry's data through take_byte (or, the
// stored copy, straight from the read buffer) and hands every decoded byte to
// the output it is given; each returns 0 when the entry's data has been
// decoded to its end, or the code to report: ZQ_ERR_TRUNCATED or an error
// code from the byte source, ZQ_ERR_SIZE at the size bound, ZQ_ERR_BAD_CODE
// from the two dictionary decoders. Each works on a local copy of the output
// it is given and writes it back before it returns.
#pragma once

#include "reader/output_stage.h"
#include "reader/reader.h"
#include "reader/record_layer.h"

namespace zq {

// Where a dictionary decoder stands (DictionaryState::phase): before the
// stream's first byte, before the literal that starts the stream and
// follows every clear, or among the codes after it.
enum DecoderPhase : uint8_t { kPhaseStart = 0, kPhaseLiteral = 1, kPhaseCodes = 2 };

// A decoder's result when it paused (every code is positive).
inline constexpr int kSuspended = -1;

// The pause of a decoder that runs to its end.
struct NeverPause {
  static constexpr bool kCanPause = false;
  template <class History>
  bool operator()(const History&) const {
    return false;
  }
};

template <class Out>
int decode_stored(Reader& r, Out& out);
template <class Out>
int decode_method16(Reader& r, Out& out);
template <class Out>
int decode_method18(Reader& r, Out& out);

// Every output a decoder is instantiated for: the three stages, each ending
// in either delivery.
#define ZQ_FOR_EACH_OUTPUT(X)                 \
  X(Output<PassThroughStage<ByteDelivery>>)   \
  X(Output<ConvertStage<ByteDelivery>>)       \
  X(Output<RecordLayer<ByteDelivery>>)        \
  X(Output<PassThroughStage<BlockDelivery>>)  \
  X(Output<ConvertStage<BlockDelivery>>)      \
  X(Output<RecordLayer<BlockDelivery>>)

}  // namespace zq
