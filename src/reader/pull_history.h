// The history of a dictionary decoder read by pulling (zq_reader_read_some):
// the decoder runs until the bytes not yet handed out reach a chunk, then
// suspends (its state in the instance) and the caller's buffer takes them
// straight from the history, with the CRC taken as they go.
//
// The bytes not yet handed out, from sent_ to fill_, are fewer than a chunk
// whenever a string is reserved (the decoder pauses at a chunk, and resumes
// only when all were handed out), and a chunk is at most kKeep: a slide
// keeps them.
//
// The size bound is kept here: room() decoded bytes may still come out; a
// string beyond it puts only what fits into the history and the decoder
// ends with ZQ_ERR_SIZE, as pass_on of history.h does.
#pragma once

#include <cstdint>

#include "reader/history.h"
#include "reader/reader.h"

namespace zq {

class PullHistory : public HistoryCore {
 public:
  // The most bytes a decoder leaves undelivered when it pauses is a chunk
  // plus the longest string; the chunk is at most this.
  static constexpr uint32_t kLargestChunk = 1u << 15;
  static_assert(kLargestChunk <= kKeep);

  PullHistory(DecoderTables& tables, const HistoryState& state, uint32_t sent, uint64_t room, uint32_t chunk)
      : HistoryCore(tables, state), sent_(sent), chunk_(chunk) {
    bound_ = room < kFar - fill_ ? fill_ + room : kFar;
    set_limit();
  }

  uint8_t* reserve(uint32_t length) {
    if (fill_ + length > static_cast<uint32_t>(kHistorySize)) [[unlikely]] {
      const uint32_t drop = slide();
      sent_ -= drop;
      if (bound_ < kFar) bound_ -= drop;
      set_limit();
    }
    return buffer_ + fill_;
  }
  // One comparison per string does every check: limit_ is the lowest fill
  // at which a string would reach the size bound, make a chunk wait, need a
  // slide or come after the next age-out's position. No pause falls due
  // below it either: the method-18 decoder puts strings that end at or
  // below it out in a run of its own (kRunsStrings, limit()).
  static constexpr bool kRunsStrings = true;
  uint32_t limit() const { return limit_; }
  [[gnu::always_inline]] bool pass_on(uint32_t length) {
    if (fill_ + length <= limit_) [[likely]] {
      fill_ += length;
      return true;
    }
    if (fill_ + length > bound_) {
      fill_ = static_cast<uint32_t>(bound_);
      set_limit();
      return false;
    }
    fill_ += length;
    pause_due_ = fill_ - sent_ >= chunk_;
    set_limit();
    return true;
  }
  // A chunk is waiting: the decoder pauses before its next code.
  bool pause_due() const { return pause_due_; }
  uint32_t sent() const { return sent_; }
  uint64_t room() const { return bound_ == kFar ? UINT64_MAX : bound_ - fill_; }

 private:
  // Beyond any fill: no bound within the history.
  static constexpr uint64_t kFar = uint64_t{1} << 40;

  void set_limit() {
    uint64_t limit = bound_;
    const uint64_t wait = uint64_t{sent_} + chunk_ - 1;
    if (limit > wait) limit = wait;
    if (limit > static_cast<uint64_t>(kHistorySize)) limit = static_cast<uint64_t>(kHistorySize);
    if (limit > age_out_fill_) limit = age_out_fill_;
    limit_ = static_cast<uint32_t>(limit);
  }

  uint32_t sent_;
  uint32_t chunk_;
  uint32_t limit_ = 0;
  bool pause_due_ = false;
  uint64_t bound_;  // the fill at which the size bound is reached
};

template <class Out>
[[gnu::always_inline]] inline bool pass_on(Out&, PullHistory& history, const uint8_t*, uint32_t length) {
  return history.pass_on(length);
}

// The stage a pull decoder is instantiated with: it stands for no output of
// its own (the history is the output) and reads codes many bytes at a time,
// since no host reads the progress at every byte.
struct PullOutput {
  static constexpr bool kTakesReadRuns = true;
};

// Pauses a decoder between two codes once a chunk waits in its history.
struct ChunkPause {
  static constexpr bool kCanPause = true;
  bool operator()(const PullHistory& history) const { return history.pause_due(); }
};

// Resumes a dictionary decoder's body (phase kPhaseStart: a new one) over
// the history r.cursor.pull describes, with *room decoded bytes left to the
// size bound, until it pauses at chunk bytes waiting or ends; writes the
// history's state and the room back and gives the body's result. The
// history is a local whose address never escapes the inlined body, or every
// byte stored into it would make the compiler reload its members.
template <class Body>
[[gnu::always_inline]] inline int resume_with(Reader& r, uint64_t* room, uint32_t chunk, Body body) {
  PullHistory history(r.cursor.tables, r.cursor.pull.decoder.history, r.cursor.pull.sent, *room, chunk);
  PullOutput stage;
  const int result = body(stage, history, ChunkPause{});
  r.cursor.pull.decoder.history = history.state();
  r.cursor.pull.sent = history.sent();
  *room = history.room();
  return result;
}

// The two dictionary decoders through resume_with: kSuspended when they
// paused, else their result as decode_method16/18 give it.
int resume_method16(Reader& r, uint64_t* room, uint32_t chunk);
int resume_method18(Reader& r, uint64_t* room, uint32_t chunk);

}  // namespace zq
