// The decoded bytes of the entry being decoded, as far back as the history
// buffer reaches, for the two dictionary decoders.
//
// Every string a dictionary entry stands for has come out of the decoder
// before, whole: an entry is the previous code's string followed by the first
// byte of the code after it, and those two were decoded one after the other.
// So a decoder notes for every entry the position where its string came out,
// and copies the string from there while the buffer still holds it, instead
// of rebuilding it byte by byte along the prefix links (a chain of dependent
// loads through the tables). Only strings that have left the buffer are
// rebuilt.
//
// Positions count the decoded bytes since the decoder started, in 64 bits,
// so they never wrap. The buffer holds the bytes from `base` to base + fill;
// when a string would not fit, the last kKeep bytes move to its front.
//
// Since every decoded byte passes through the buffer in order, the history
// also keeps the entry's CRC register: it takes the CRC of the buffer's bytes
// in long runs, before they move and at the end, eight bytes a step, so the
// per-code path does no CRC work.
#pragma once

#include <cstdint>
#include <cstring>

#include "reader/reader.h"
#include "format/crc_span.h"

namespace zq {

class History {
 public:
  // kKeep plus the longest string (32510 bytes) fits: a string always finds
  // room after a slide.
  static constexpr uint32_t kKeep = 1u << 16;
  static_assert(kKeep + (1u << 15) <= static_cast<uint32_t>(kHistorySize));

  History(uint8_t* buffer, uint16_t crc) : buffer_(buffer), crc_(crc) {}

  // Room for a string of length bytes at position(); the bytes become part
  // of the history with commit().
  uint8_t* reserve(uint32_t length) {
    if (fill_ + length > static_cast<uint32_t>(kHistorySize)) [[unlikely]] {
      sum();
      uint32_t drop = fill_ - kKeep;
      std::memmove(buffer_, buffer_ + drop, kKeep);
      base_ += drop;
      fill_ = kKeep;
      summed_ = kKeep;
    }
    return buffer_ + fill_;
  }
  void commit(uint32_t length) { fill_ += length; }
  // The CRC register after every byte committed so far.
  uint16_t crc() {
    sum();
    return crc_;
  }
  uint64_t position() const { return base_ + fill_; }

  // The bytes from `from` on, if the buffer still holds them. Every position
  // a decoder asks for is one of a string that came out whole before
  // position(), so only its start needs checking.
  const uint8_t* find(uint64_t from) const {
    return from >= base_ ? buffer_ + (from - base_) : nullptr;
  }

 private:
  void sum() {
    crc_ = crc16_span(crc_, buffer_ + summed_, fill_ - summed_);
    summed_ = fill_;
  }

  uint8_t* buffer_;
  uint64_t base_ = 0;
  uint32_t fill_ = 0;
  uint32_t summed_ = 0;  // the CRC register covers the bytes before this
  uint16_t crc_;
};

// Writes the length bytes of the string of code (a root, or an entry whose
// string came out at `from`) to at: copied from the history while it holds
// them, else rebuilt last byte first along the prefix links.
inline void put_string(const DecoderTables& t, const History& history, uint16_t code,
                       uint32_t length, uint64_t from, uint8_t* at) {
  if (length == 1) {
    at[0] = t.entry[code].last_byte;
    return;
  }
  if (const uint8_t* source = history.find(from)) {
    // In blocks of 16, the last one running up to 15 bytes past both ends
    // (into the buffer's margin at worst). The string lies wholly before
    // `at`, so no byte of it is overwritten before it is read; whatever a
    // block takes from beyond it lands beyond the string and is overwritten
    // later.
    // Each block is loaded whole before it is stored, since a source block
    // may run into the bytes being written.
    for (uint32_t i = 0; i < length; i += 16) {
      uint8_t block[16];
      std::memcpy(block, source + i, 16);
      std::memcpy(at + i, block, 16);
    }
    return;
  }
  for (uint32_t i = length; i-- > 0;) {
    at[i] = t.entry[code].last_byte;
    code = t.entry[code].prefix;
  }
}

// Passes the length decoded bytes at `at` (reserved in the history) on to
// the output and commits them to the history. When they would carry the
// entry past its declared size, only the bytes that fit go out and the
// result is false: the decoder ends with ZQ_ERR_SIZE.
template <class Out>
[[gnu::always_inline]] inline bool pass_on(Out& stage, History& history, const uint8_t* at,
                                           uint32_t length) {
  const uint64_t room = stage.room();
  if (length > room) [[unlikely]] {
    stage.emit_span(at, static_cast<uint32_t>(room));
    history.commit(static_cast<uint32_t>(room));
    return false;
  }
  stage.emit_span(at, length);
  history.commit(length);
  return true;
}

// Runs a dictionary decoder's body over a History that keeps the CRC
// register. The body works on a local copy of the output, whose address never
// escapes: the compiler keeps its counters in registers across the host's
// callback, which could otherwise reach them.
template <class Out, class Body>
[[gnu::always_inline]] inline int run_with_history(Reader& r, Out& output, Body body) {
  Out local = output;
  History history(r.tables.history, local.crc());
  int result = body(local, history);
  local.set_crc(history.crc());
  output = local;
  return result;
}

}  // namespace zq
