// The record layer: the output stage of a record-oriented entry (variant 19
// with a record descriptor). It takes the length bytes out of the decoded
// stream, passes each record's data bytes to the conversion stage and makes
// each record's data length the entry's line_length, so that in fixed-lines
// mode every record comes out as one line.
//
// States (record_state):
//   0  length prefix: 2 bytes, big-endian. Mode 0x80: the data length, then
//      state 2. Mode 0x40: state 1. Any other mode: state 0 again, forever.
//   1  length word: 4 bytes; the first two, big-endian, are the record length
//      including the word itself. Then state 2.
//   2  data: record_length bytes, then state 0.
// A record whose data length is 0, or whose length word is below 4, is empty:
// the layer goes back to state 0 at once (without it, state 2 would swallow
// 65536 or about 65532 bytes as data). Every byte, length or data, enters the
// CRC register exactly once; length bytes are neither delivered nor counted.
#pragma once

#include <cstdint>

#include "reader/output_stage.h"
#include "reader/reader.h"

namespace zq {

template <class Delivery>
class RecordLayer {
 public:
  // Only data bytes count against original_size (data_room_).
  static constexpr bool kCountsDecoded = false;
  static constexpr bool kTakesReadRuns = false;

  explicit RecordLayer(Reader& r)
      : conversions_(r),
        line_length_(&r.entry.line_length),
        data_room_(r.decode_room),
        mode_(r.record_mode),
        state_(r.record_state),
        count_(r.record_count),
        length_(r.record_length) {}

  // The CRC register has taken the byte already (Output).
  void emit(uint8_t byte) {
    if (state_ == 2) {
      if (data_room_ == 0) [[unlikely]] {
        overflowed_ = true;  // beyond original_size: dropped, decoding ends
        return;
      }
      --data_room_;
      conversions_.emit(byte);
      if (++count_ == length_) {
        count_ = 0;
        length_ = 0;
        state_ = 0;
      }
      return;
    }
    ++count_;
    if (state_ == 0) {
      length_ = static_cast<uint16_t>(length_ << 8 | byte);
      if (count_ < 2) return;
      count_ = 0;
      if (mode_ == 0x40) {
        length_ = 0;
        state_ = 1;
      } else if (mode_ == 0x80) {
        begin_record(length_);
      }
      return;
    }
    // state 1: only the first two bytes of the length word count.
    if (count_ <= 2) length_ = static_cast<uint16_t>(length_ << 8 | byte);
    if (count_ < 4) return;
    count_ = 0;
    begin_record(length_ < 4 ? 0 : static_cast<uint16_t>(length_ - 4));
  }
  void emit_span(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) emit(bytes[i]);
  }
  bool overflowed() const { return overflowed_; }
  const Delivery& delivery() const { return conversions_.delivery(); }
  bool stopped() const { return conversions_.stopped(); }
  void store(Reader& r) {
    conversions_.store(r);
    r.decode_room = data_room_;
    r.record_state = state_;
    r.record_count = count_;
    r.record_length = length_;
  }

 private:
  void begin_record(uint16_t data_length) {
    *line_length_ = data_length;
    if (data_length == 0) {
      conversions_.empty_line();
      length_ = 0;
      state_ = 0;
      return;
    }
    length_ = data_length;
    state_ = 2;
  }

  ConvertStage<Delivery> conversions_;
  uint16_t* line_length_;
  uint64_t data_room_;
  bool overflowed_ = false;
  uint8_t mode_;
  uint8_t state_;
  uint16_t count_;
  uint16_t length_;
};

}  // namespace zq
