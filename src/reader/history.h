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
// The tables keep only the low 32 bits of a position, its stamp: find()
// takes a stamp's age, how far it lies behind position(), modulo 2^32, which
// is its true age as long as that is below 2^32. An entry can go unused for
// longer than that (a record entry's decoded stream has no bound), so every
// kAgeOutInterval bytes stamp_here(), which a decoder calls for each string
// it puts out, first moves every stamp older than the interval up to
// exactly that age: still far outside the buffer, and no more than twice
// the interval (and one string) old by the time this comes again.
//
// Since every decoded byte passes through the buffer in order, the history
// also keeps the entry's CRC register: it takes the CRC of the buffer's bytes
// in long runs, before they move and at the end, so the per-code path does
// no CRC work.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "reader/reader.h"
#include "format/crc_span.h"

namespace zq {

// What both forms of the history share: the buffer and its slide, the
// positions and stamps, and the age-out.
class HistoryCore {
 public:
  // kKeep plus the longest string (32510 bytes) fits: a string always finds
  // room after a slide.
  static constexpr uint32_t kKeep = 1u << 16;
  static_assert(kKeep + (1u << 15) <= static_cast<uint32_t>(kHistorySize));

  // Far outside the buffer; twice it, and a string, stay below 2^32.
  static constexpr uint64_t kAgeOutInterval = uint64_t{1} << 30;
  static_assert(kAgeOutInterval > static_cast<uint64_t>(kHistorySize) &&
                2 * kAgeOutInterval + (1u << 15) < (uint64_t{1} << 32));

  // A decoder's history starts at position 0; start puts it further on,
  // as if that many bytes had come out before (with none of them still in
  // the buffer), age_out first due at the next multiple of its interval.
  HistoryCore(DecoderTables& tables, uint64_t start)
      : tables_(&tables),
        buffer_(tables.history),
        base_(start),
        base_stamp_(static_cast<uint32_t>(start)),
        age_out_at_((start / kAgeOutInterval + 1) * kAgeOutInterval) {
    set_age_out_fill();
  }
  // A history resumed where state() left it.
  HistoryCore(DecoderTables& tables, const HistoryState& state)
      : tables_(&tables),
        buffer_(tables.history),
        base_(state.base),
        base_stamp_(static_cast<uint32_t>(state.base)),
        age_out_at_(state.age_out_at),
        fill_(state.fill) {
    set_age_out_fill();
  }
  HistoryState state() const { return {base_, age_out_at_, fill_}; }

  uint64_t position() const { return base_ + fill_; }
  // For a decoder's run of strings that each fit below the limit of a
  // block or pull history (see there): the fill, which the run keeps to
  // itself and gives back, and the stamp of the buffer's first byte.
  uint32_t fill() const { return fill_; }
  void set_fill(uint32_t fill) { fill_ = fill; }
  uint32_t base_stamp() const { return base_stamp_; }
  // The stamp of position(), for the tables. A decoder takes it once for
  // every string it puts out; count is how many entries (from code 0) it
  // may read from then on, which age_out covers. The per-string work is in
  // 32 bits: the age-out is due when the fill reaches age_out_fill_.
  uint32_t stamp_here(uint32_t count) {
    if (fill_ >= age_out_fill_) [[unlikely]] {
      const uint64_t here = position();
      age_out(static_cast<uint32_t>(here), count);
      age_out_at_ = here + kAgeOutInterval;
      set_age_out_fill();
    }
    return base_stamp_ + fill_;
  }

  // The bytes from the position of stamp `from` on, if the buffer still
  // holds them. Every position a decoder asks for is one of a string that
  // came out whole before position(), so only its start needs checking: it
  // is in the buffer when it is no older than the buffer's fill, that is,
  // when it lies no further than the fill past the buffer's first byte
  // (modulo 2^32 either way, the fill being far below 2^31).
  const uint8_t* find(uint32_t from) const {
    const uint32_t offset = from - base_stamp_;
    return offset <= fill_ ? buffer_ + offset : nullptr;
  }

 protected:
  // Moves the last kKeep bytes to the front; returns by how much they moved.
  uint32_t slide() {
    const uint32_t drop = fill_ - kKeep;
    std::memmove(buffer_, buffer_ + drop, kKeep);
    base_ += drop;
    base_stamp_ = static_cast<uint32_t>(base_);
    fill_ = kKeep;
    set_age_out_fill();
    return drop;
  }

  DecoderTables* tables_;
  uint8_t* buffer_;
  uint64_t base_;
  uint32_t base_stamp_;  // the low 32 bits of base_
  uint64_t age_out_at_;
  uint32_t age_out_fill_ = 0;  // the fill at which position() reaches age_out_at_
  uint32_t fill_ = 0;

 private:
  void set_age_out_fill() {
    const uint64_t ahead = age_out_at_ > base_ ? age_out_at_ - base_ : 0;
    age_out_fill_ = ahead < UINT32_MAX ? static_cast<uint32_t>(ahead) : UINT32_MAX;
  }

  // Moves the stamp of every entry below count that is older than
  // kAgeOutInterval up to that age (see above). The entries from count on
  // are not read before they are assigned again, which writes their stamp.
  void age_out(uint32_t now, uint32_t count) {
    constexpr uint32_t kOld = static_cast<uint32_t>(kAgeOutInterval);
    for (uint32_t code = 0; code < count; ++code) {
      DecoderEntry& e = tables_->entry[code];
      if (now - e.position > kOld) e.position = now - kOld;
    }
  }
};

// The history of a decoder whose bytes go on to the output stage string by
// string (pass_on below); it keeps the entry's CRC register (see above).
class History : public HistoryCore {
 public:
  History(DecoderTables& tables, uint16_t crc, uint64_t start = 0) : HistoryCore(tables, start), crc_(crc) {}

  // Room for a string of length bytes at position(); the bytes become part
  // of the history with commit().
  uint8_t* reserve(uint32_t length) {
    if (fill_ + length > static_cast<uint32_t>(kHistorySize)) [[unlikely]] {
      sum();
      slide();
      summed_ = kKeep;
    }
    return buffer_ + fill_;
  }
  void commit(uint32_t length) { fill_ += length; }
  // Every string takes reserve, stamp_here and pass_on here: the output
  // stage sees each string, so there is no run of strings without them.
  static constexpr bool kRunsStrings = false;
  // The CRC register after every byte committed so far.
  uint16_t crc() {
    sum();
    return crc_;
  }

 private:
  void sum() {
    crc_ = crc16_span(crc_, buffer_ + summed_, fill_ - summed_);
    summed_ = fill_;
  }

  uint32_t summed_ = 0;  // the CRC register covers the bytes before this
  uint16_t crc_;
};

// Each root's byte, and 16 bytes after the last: a root is copied as a
// string of one byte from here, so that roots and strings take the same
// path (the choice of source is a select, not a branch that text mispredicts
// often).
inline constexpr auto kRootBytes = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (unsigned i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();

// Writes the length bytes of the string of code to at from source (its
// copy in the history, or for a root, kRootBytes), else, with source null,
// rebuilt last byte first along the prefix links; gives its first byte
// (from a register, not read back from at).
[[gnu::always_inline]] inline uint8_t copy_string(const DecoderTables& t, const uint8_t* source, uint16_t code,
                                                  uint32_t length, uint8_t* at) {
  if (source != nullptr) [[likely]] {
    // In blocks of 16, the last running up to 15 bytes past both ends (into
    // the buffer's margin at worst). The string lies wholly before `at` (or
    // is a root's), and a block is loaded whole before it is stored, since
    // it may run into the bytes being written: no byte of the string is
    // overwritten before it is read, and what a block carries past the
    // string is overwritten later.
    uint8_t head[16];
    std::memcpy(head, source, 16);
    std::memcpy(at, head, 16);
    for (uint32_t i = 16; i < length; i += 16) {
      uint8_t block[16];
      std::memcpy(block, source + i, 16);
      std::memcpy(at + i, block, 16);
    }
    return head[0];
  }
  for (uint32_t i = length; i-- > 0;) {
    at[i] = t.last_byte[code];
    code = t.entry[code].prefix;
  }
  return at[0];
}

// Writes the length bytes of the string of code (a root, or an entry whose
// string came out at stamp `from`) to at and gives its first byte: copied
// from the history while it holds them, else rebuilt. Only a root is one
// byte long, and a root's byte is its code.
inline uint8_t put_string(const DecoderTables& t, const HistoryCore& history, uint16_t code,
                          uint32_t length, uint32_t from, uint8_t* at) {
  const uint8_t* source = history.find(from);
  if (length == 1) source = kRootBytes.data() + code;
  return copy_string(t, source, code, length, at);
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

}  // namespace zq
