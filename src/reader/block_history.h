// The history of a dictionary decoder whose output goes to a block sink
// without conversions: the history buffer is the output block. Decoded
// bytes go to the sink straight from the buffer, 65536 at a time as the
// output block would hand them on (at the same points of the stream, so the
// sink sees the same blocks with the byte source standing where it stood),
// and the CRC register takes each block as it goes. Nothing is copied into
// the output block.
//
// One comparison per string does the work of four checks: limit_ is the
// lowest buffer offset at which a string would need a slide, complete a
// block, reach the size bound (or meet a sink that asked to stop), or come
// after the position of the next age-out, so a string that ends at or below
// it needs none of them: the method-18 decoder puts such strings out in a
// run of its own, with the fill in a register (kRunsStrings, limit()).
//
// The bytes not yet handed on, from sent_ to fill_, are always fewer than a
// block, and so than kKeep: a slide keeps them.
#pragma once

#include <cstdint>

#include "reader/history.h"
#include "reader/reader.h"

namespace zq {

class BlockHistory : public HistoryCore {
 public:
  template <class Out>
  BlockHistory(DecoderTables& tables, const Out& stage) : HistoryCore(tables, 0) {
    set_limit(stage);
  }

  // Room for a string of length bytes at position(), as History::reserve.
  uint8_t* reserve(uint32_t length) {
    if (fill_ + length > static_cast<uint32_t>(kHistorySize)) [[unlikely]] {
      sent_ -= slide();
      limit_ = 0;  // pass_on sets it again
    }
    return buffer_ + fill_;
  }

  // The length bytes just put at buffer_ + fill_ join the output: all of
  // them, or, at the size bound, only those that fit and the result is
  // false.
  template <class Out>
  [[gnu::always_inline]] bool pass_on(Out& stage, uint32_t length) {
    if (fill_ + length <= limit_) [[likely]] {
      fill_ += length;
      return true;
    }
    return pass_on_slowly(stage, length);
  }

  static constexpr bool kRunsStrings = true;
  uint32_t limit() const { return limit_; }

  // Hands on the bytes not yet handed on; the decoder calls it once, when
  // it ends.
  template <class Out>
  void finish(Out& stage) {
    stage.hand_on(buffer_ + sent_, fill_ - sent_);
    sent_ = fill_;
  }

 private:
  static constexpr uint32_t kBlock = static_cast<uint32_t>(kOutBlockSize);

  // Decoded bytes the entry may still yield beyond those in the buffer not
  // yet handed on: none once the sink asked to stop.
  template <class Out>
  uint64_t room_beyond_pending(const Out& stage) const {
    const uint64_t room = stage.room();
    const uint32_t pending = fill_ - sent_;
    return room > pending ? room - pending : 0;
  }

  template <class Out>
  void set_limit(const Out& stage) {
    uint64_t limit = fill_ + room_beyond_pending(stage);
    // A string that makes the pending bytes a whole block hands it on.
    if (limit > sent_ + kBlock - 1) limit = sent_ + kBlock - 1;
    if (limit > static_cast<uint32_t>(kHistorySize)) limit = static_cast<uint32_t>(kHistorySize);
    if (limit > age_out_fill_) limit = age_out_fill_;
    limit_ = static_cast<uint32_t>(limit);
  }

  // Inlined too: a call would let the members' address escape, and every
  // byte stored into the buffer would then make the compiler reload them.
  template <class Out>
  [[gnu::always_inline]] bool pass_on_slowly(Out& stage, uint32_t length) {
    const uint64_t room = room_beyond_pending(stage);
    const bool fits = length <= room;
    fill_ += fits ? length : static_cast<uint32_t>(room);
    // Pending bytes before the string were fewer than a block, and a string
    // is shorter than one: at most one block is complete.
    if (fill_ - sent_ >= kBlock) {
      stage.hand_on(buffer_ + sent_, kBlock);
      sent_ += kBlock;
    }
    set_limit(stage);
    return fits;
  }

  uint32_t sent_ = 0;   // the bytes before this offset have been handed on
  uint32_t limit_ = 0;  // see above
};

// Puts the bytes at `at` (reserved in the history) into the output, as
// pass_on of history.h does for the other stages.
template <class Out>
[[gnu::always_inline]] inline bool pass_on(Out& stage, BlockHistory& history, const uint8_t*, uint32_t length) {
  return history.pass_on(stage, length);
}

// Runs a dictionary decoder's body over a History that keeps the CRC
// register, or, for a stage that lends its block (a block sink without
// conversions), over a BlockHistory. The body works on a local copy of the
// output, whose address never escapes: the compiler keeps its counters in
// registers across the host's callback, which could otherwise reach them.
template <class Out, class Body>
[[gnu::always_inline]] inline int run_with_history(Reader& r, Out& output, Body body) {
  Out local = output;
  int result = 0;
  if constexpr (Out::kTakesReadRuns) {
    BlockHistory history(r.cursor.tables, local);
    result = body(local, history);
    history.finish(local);
  } else {
    History history(r.cursor.tables, local.crc());
    result = body(local, history);
    local.set_crc(history.crc());
  }
  output = local;
  return result;
}

}  // namespace zq
