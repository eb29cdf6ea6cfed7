// The record layer: the output stage of a record-oriented entry (variant 19
// with a record descriptor). It takes the length bytes out of the decoded
// stream, passes each record's data bytes to the conversion stage and makes
// each record's data length the break length of its own (line_length in
// RecordLayerState) that the conversion stage reads, so that in fixed-lines
// mode every record comes out as one line. Decoding for the exports
// (ByteDelivery) also writes that length into the entry record their host
// holds, as each record begins: hosts have always read it there, during
// DO_ZQD and after it (the last record's). The handle API's entries are the
// caller's copies and are never written.
//
// States (RecordState):
//   prefix       2 bytes, big-endian. Mode 0x80: the data length, then data.
//                Mode 0x40: length_word. Any other mode: prefix again, forever.
//   length_word  4 bytes; the first two, big-endian, are the record length
//                including the word itself. Then data.
//   data         `length` bytes, then prefix.
// A record whose data length is 0, or whose length word is below 4, is empty:
// the layer goes back to prefix at once (without it, data would swallow
// 65536 or about 65532 bytes). Every byte, length or data, enters the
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
      : conversions_(r, &r.records.line_length),
        line_length_(&r.records.line_length),
        shown_line_length_(&r.directory.entry.line_length),
        data_room_(r.output.decode_room),
        mode_(r.records.mode),
        state_(r.records.state),
        count_(r.records.count),
        length_(r.records.length) {}

  // The CRC register has taken the byte already (Output).
  void emit(uint8_t byte) {
    if (state_ == RecordState::data) {
      if (data_room_ == 0) [[unlikely]] {
        overflowed_ = true;  // beyond original_size: dropped, decoding ends
        return;
      }
      --data_room_;
      conversions_.emit(byte);
      if (++count_ == length_) {
        count_ = 0;
        length_ = 0;
        state_ = RecordState::prefix;
      }
      return;
    }
    ++count_;
    if (state_ == RecordState::prefix) {
      length_ = static_cast<uint16_t>(length_ << 8 | byte);
      if (count_ < 2) return;
      count_ = 0;
      if (mode_ == 0x40) {
        length_ = 0;
        state_ = RecordState::length_word;
      } else if (mode_ == 0x80) {
        begin_record(length_);
      }
      return;
    }
    // length_word: only the first two bytes of the length word count.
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
    r.output.decode_room = data_room_;
    r.records.state = state_;
    r.records.count = count_;
    r.records.length = length_;
  }

 private:
  void begin_record(uint16_t data_length) {
    *line_length_ = data_length;
    if constexpr (Delivery::kShowsRecordLengths) *shown_line_length_ = data_length;
    if (data_length == 0) {
      conversions_.empty_line();
      length_ = 0;
      state_ = RecordState::prefix;
      return;
    }
    length_ = data_length;
    state_ = RecordState::data;
  }

  ConvertStage<Delivery> conversions_;
  uint16_t* line_length_;
  uint16_t* shown_line_length_;  // the entry record the exports hand out
  uint64_t data_room_;
  bool overflowed_ = false;
  uint8_t mode_;
  RecordState state_;
  uint16_t count_;
  uint16_t length_;
};

}  // namespace zq
