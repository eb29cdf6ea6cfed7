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
// The size bound is kept here: room_ decoded bytes may still come out; a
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

  PullHistory(DecoderTables& tables, const HistoryState& state, uint32_t sent, uint64_t room)
      : HistoryCore(tables, state), sent_(sent), room_(room) {}

  uint8_t* reserve(uint32_t length) {
    if (fill_ + length > static_cast<uint32_t>(kHistorySize)) [[unlikely]] sent_ -= slide();
    return buffer_ + fill_;
  }
  [[gnu::always_inline]] bool pass_on(uint32_t length) {
    if (length > room_) [[unlikely]] {
      fill_ += static_cast<uint32_t>(room_);
      room_ = 0;
      return false;
    }
    fill_ += length;
    room_ -= length;
    return true;
  }
  uint32_t pending() const { return fill_ - sent_; }
  uint32_t sent() const { return sent_; }
  uint64_t room() const { return room_; }

 private:
  uint32_t sent_;
  uint64_t room_;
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

// Pauses a decoder between two codes once chunk bytes wait in its history.
struct ChunkPause {
  static constexpr bool kCanPause = true;
  uint32_t chunk;
  bool operator()(const PullHistory& history) const { return history.pending() >= chunk; }
};

// Resume the dictionary decoders from r.pull.decoder (a new one starts at
// phase kPhaseStart) over history: kSuspended when they paused, else their
// result as decode_method16/18 give it.
int resume_method16(Reader& r, PullHistory& history, uint32_t chunk);
int resume_method18(Reader& r, PullHistory& history, uint32_t chunk);

}  // namespace zq
