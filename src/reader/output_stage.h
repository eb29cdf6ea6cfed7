// The output stage: where every decoded byte goes.
//
// The decoding frame picks one stage per entry and hands it to the decoder
// as a template argument, so the per-byte path has no dispatch:
//   PassThroughStage  no conversion asked: delivery alone;
//   ConvertStage      the conversions asked for, in their fixed order:
//                     EBCDIC to ASCII, a CR before an LF, delivery, a CR LF
//                     after every line_length decoded bytes;
//   RecordLayer       (record_layer.h) takes the record prefixes out in
//                     front of a ConvertStage.
// The first two are the conversion stage (OutputStage::conversions) of an
// entry without a record descriptor.
// Each stage ends in a delivery, the one place bytes leave the library:
//   ByteDelivery  one call of the host's OutputCallback per byte (the
//                 exports), the host free to read the legacy percent at
//                 every byte;
//   BlockDelivery bytes gathered in the instance's 64 KiB block and handed
//                 to a zq_sink a block at a time; a sink that returns
//                 nonzero stops decoding. Without conversions the stored
//                 copy reads straight into the block, and the dictionary
//                 decoders hand their blocks on from their history
//                 (block_history.h), in the same blocks.
// Output<Stage> is what the decoders hold: the CRC register of the bytes as
// decoded (every decoded byte, record prefixes included, enters it once,
// before any translation or inserted byte), the size bound, then the stage.
// The stored copy takes the CRC of each buffer load (or block read), the
// dictionary decoders of their history (history.h) or of each block they
// hand on (block_history.h), and then pass the bytes on.
//
// Decoders keep their Output in a local copy whose address never escapes, so
// the counters stay in registers across the host's calls, and write it back
// with store() at the end; nothing reads the instance's copies in between
// (a callback or sink may ask only for the progress and the last error).
#pragma once

#include <cstdint>
#include <cstring>

#include "format/crc16.h"
#include "format/crc_span.h"
#include "format/ebcdic.h"
#include "reader/reader.h"
#include "reader/host_call.h"

namespace zq {

// One call of the host's callback per byte: the delivered count equals the
// number of calls.
class ByteDelivery {
 public:
  static constexpr bool kTakesReadRuns = false;
  // The exports' host holds the entry record (GET_FN_ZQD, NETX_ZQD) while
  // it decodes, and a record entry has always shown there each record's
  // data length from the moment the record begins (record_layer.h).
  static constexpr bool kShowsRecordLengths = true;

  explicit ByteDelivery(Reader& r) : callback_(r.output.callback), delivered_(r.output.delivered_count) {}

  void deliver(uint8_t byte) {
    ++delivered_;
    call_host(callback_, byte);
  }
  void deliver_span(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) deliver(bytes[i]);
  }
  bool stopped() const { return false; }
  void store(Reader& r) const { r.output.delivered_count = delivered_; }

 private:
  OutputCallback callback_;
  uint64_t delivered_;
};

// Bytes gathered into the instance's block and handed to the sink whenever
// it is full, and at the end (store). After the sink asks to stop, nothing
// more is handed to it; the decoders see no room and end.
class BlockDelivery {
 public:
  // The stored copy hands over the read buffer's bytes a run at a time, or
  // reads straight into the block.
  static constexpr bool kTakesReadRuns = true;
  static constexpr bool kShowsRecordLengths = false;

  explicit BlockDelivery(Reader& r)
      : r_(&r), block_(r.out_block), delivered_(r.output.delivered_count), stopped_(r.output.sink_stopped) {}

  void deliver(uint8_t byte) {
    block_[fill_++] = byte;
    ++delivered_;
    if (fill_ == static_cast<uint32_t>(kOutBlockSize)) [[unlikely]] flush();
  }
  // Spans come only from the dictionary decoders (pass_on in history.h),
  // whose bytes have kHistoryMargin bytes of margin after them: a short
  // string, the common case, moves as one fixed-size block instead of a
  // library call of its length. What the block carries past the string is
  // overwritten by the next one and never handed out.
  void deliver_span(const uint8_t* bytes, uint32_t count) {
    delivered_ += count;
    if (count <= static_cast<uint32_t>(kHistoryMargin) &&
        fill_ + kHistoryMargin <= static_cast<uint32_t>(kOutBlockSize)) {
      std::memcpy(block_ + fill_, bytes, kHistoryMargin);
      fill_ += count;
      if (fill_ == static_cast<uint32_t>(kOutBlockSize)) flush();
      return;
    }
    while (count > 0) {
      const uint32_t room = static_cast<uint32_t>(kOutBlockSize) - fill_;
      const uint32_t n = count < room ? count : room;
      std::memcpy(block_ + fill_, bytes, n);
      fill_ += n;
      bytes += n;
      count -= n;
      if (fill_ == static_cast<uint32_t>(kOutBlockSize)) flush();
    }
  }
  // The next count bytes of the read buffer, from read_position on, which
  // moves past each part as it enters the block: when a full block goes to
  // the sink, the byte source stands where it would if the bytes went one
  // at a time.
  void deliver_read_run(Reader& r, uint32_t count) {
    delivered_ += count;
    while (count > 0) {
      const uint32_t room = static_cast<uint32_t>(kOutBlockSize) - fill_;
      const uint32_t n = count < room ? count : room;
      std::memcpy(block_ + fill_, r.source.read_buffer + r.source.read_position, n);
      fill_ += n;
      r.source.read_position += static_cast<int32_t>(n);
      count -= n;
      if (fill_ == static_cast<uint32_t>(kOutBlockSize)) flush();
    }
  }
  // count bytes (at most a block) handed to the sink where they are, with
  // the block unused: the dictionary decoders' history is their block.
  void deliver_block(const uint8_t* bytes, uint32_t count) {
    delivered_ += count;
    if (count > 0 && !stopped_ && r_->output.sink(r_->output.sink_context, bytes, count) != 0) stopped_ = true;
  }
  // The free part of the block, which a caller may fill and then hand on
  // with commit_space.
  uint8_t* space() const { return block_ + fill_; }
  uint32_t space_left() const { return static_cast<uint32_t>(kOutBlockSize) - fill_; }
  void commit_space(uint32_t count) {
    delivered_ += count;
    fill_ += count;
    if (fill_ == static_cast<uint32_t>(kOutBlockSize)) flush();
  }
  bool stopped() const { return stopped_; }
  void store(Reader& r) {
    flush();
    r.output.delivered_count = delivered_;
    r.output.sink_stopped = stopped_;
  }

 private:
  void flush() {
    if (fill_ > 0 && !stopped_ && r_->output.sink(r_->output.sink_context, block_, fill_) != 0) stopped_ = true;
    fill_ = 0;
  }

  Reader* r_;
  uint8_t* block_;
  uint32_t fill_ = 0;
  uint64_t delivered_;
  bool stopped_;
};

// Bytes into the caller's buffer of a pull read (zq_reader_read_some):
// r.cursor.pull.out_room bytes at r.cursor.pull.out, and the few a
// conversion makes beyond them (up to four from one decoded byte) into the
// carry, which the next read hands out first. The reader feeds a byte only
// while room() is left.
class BufferDelivery {
 public:
  static constexpr bool kTakesReadRuns = false;
  static constexpr bool kShowsRecordLengths = false;

  explicit BufferDelivery(Reader& r)
      : pull_(&r.cursor.pull),
        out_(r.cursor.pull.out),
        room_(r.cursor.pull.out_room),
        delivered_(r.output.delivered_count) {}

  void deliver(uint8_t byte) {
    ++delivered_;
    if (fill_ < room_) [[likely]] {
      out_[fill_++] = byte;
    } else {
      pull_->carry[pull_->carry_count++] = byte;
    }
  }
  // No deliver_span: the carry holds only what one decoded byte can become,
  // so pull reading feeds its stage a byte at a time while room() is left.
  uint32_t room() const { return room_ - fill_; }
  bool stopped() const { return false; }
  void store(Reader& r) const {
    r.output.delivered_count = delivered_;
    r.cursor.pull.out_fill = fill_;
  }

 private:
  PullState* pull_;
  uint8_t* out_;
  uint32_t room_;
  uint32_t fill_ = 0;
  uint64_t delivered_;
};

template <class Delivery>
class PassThroughStage {
 public:
  // Every decoded byte is one byte of the entry's original_size.
  static constexpr bool kCountsDecoded = true;
  static constexpr bool kTakesReadRuns = Delivery::kTakesReadRuns;

  explicit PassThroughStage(Reader& r) : out_(r) {}

  void emit(uint8_t byte) { out_.deliver(byte); }
  // Spans come from the history only (pass_on), with its margin after them.
  void emit_span(const uint8_t* bytes, uint32_t count) { out_.deliver_span(bytes, count); }
  void emit_read_run(Reader& r, uint32_t count) { out_.deliver_read_run(r, count); }
  uint8_t* space() const { return out_.space(); }
  uint32_t space_left() const { return out_.space_left(); }
  void commit_space(uint32_t count) { out_.commit_space(count); }
  void hand_on(const uint8_t* bytes, uint32_t count) { out_.deliver_block(bytes, count); }
  bool stopped() const { return out_.stopped(); }
  void store(Reader& r) { out_.store(r); }

 private:
  Delivery out_;
};

template <class Delivery>
class ConvertStage {
 public:
  static constexpr bool kCountsDecoded = true;
  static constexpr bool kTakesReadRuns = false;

  // The break length is the entry's line_length, or what the record layer
  // in front keeps (break_length).
  explicit ConvertStage(Reader& r) : ConvertStage(r, &r.directory.entry.line_length) {}
  ConvertStage(Reader& r, const uint16_t* break_length)
      : out_(r),
        line_length_(break_length),
        ebcdic_(r.output.ebcdic_to_ascii),
        lf_to_crlf_(r.output.lf_to_crlf),
        fixed_(r.output.fixed_mode),
        break_column_(r.output.break_column),
        inserted_(r.output.inserted_count) {}

  void emit(uint8_t byte) {
    uint8_t c = ebcdic_ ? kEbcdicToAscii[byte] : byte;
    if (lf_to_crlf_ && c == 0x0A) {
      out_.deliver(0x0D);
      ++inserted_;
    }
    out_.deliver(c);
    // The break length is read as each byte passes: the record layer
    // sets its own for every record.
    if (fixed_ && ++break_column_ == *line_length_) {
      line_break();
      break_column_ = 0;
    }
  }
  void emit_span(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) emit(bytes[i]);
  }
  // A record without data bytes: in fixed-lines mode an empty line.
  void empty_line() {
    if (fixed_) line_break();
  }
  const Delivery& delivery() const { return out_; }
  bool stopped() const { return out_.stopped(); }
  void store(Reader& r) {
    out_.store(r);
    r.output.break_column = break_column_;
    r.output.inserted_count = inserted_;
  }

 private:
  // The CR LF is delivered as it stands: not translated, no second CR.
  void line_break() {
    out_.deliver(0x0D);
    out_.deliver(0x0A);
    inserted_ += 2;
  }

  Delivery out_;
  const uint16_t* line_length_;
  bool ebcdic_;
  bool lf_to_crlf_;
  bool fixed_;
  uint16_t break_column_;
  uint64_t inserted_;
};

// The size bound. A hostile entry can decode thousands of bytes per stored
// byte, so decoding never yields more than the entry declares: room() is how
// many more decoded bytes may pass before the entry exceeds original_size.
// A decoder that holds more than room() bytes passes room() of them on and
// ends with ZQ_ERR_SIZE. Stages that count every decoded byte against
// original_size have the count kept here; the record layer counts its data
// bytes itself (its length bytes are not part of original_size), shows
// unlimited room until a data byte would exceed it, and none afterwards.
// A sink that asked to stop leaves no room either.
template <class Stage>
class Output {
 public:
  // The stage takes runs of the read buffer whole (emit_read_run) and lends
  // its block to be filled in place (space, commit_space).
  static constexpr bool kTakesReadRuns = Stage::kTakesReadRuns;

  explicit Output(Reader& r) : crc_(r.output.crc), room_(r.output.decode_room), stage_(r) {}

  // For a decoder that takes the CRC of its bytes in runs of its own (the
  // stored copy over each buffer load, the dictionary decoders over their
  // history) and passes them on without it.
  void crc_span(const uint8_t* bytes, uint32_t count) { crc_ = crc16_span(crc_, bytes, count); }
  uint16_t crc() const { return crc_; }
  void set_crc(uint16_t crc) { crc_ = crc; }

  uint64_t room() const {
    if (stage_.stopped()) return 0;
    if constexpr (Stage::kCountsDecoded) {
      return room_;
    } else {
      return stage_.overflowed() ? 0 : UINT64_MAX;
    }
  }
  // True when the stage had to drop a byte beyond the bound.
  bool overflowed() const {
    if constexpr (Stage::kCountsDecoded) {
      return false;
    } else {
      return stage_.overflowed();
    }
  }
  // One byte, or count bytes; never more than room().
  void emit(uint8_t byte) {
    if constexpr (Stage::kCountsDecoded) --room_;
    stage_.emit(byte);
  }
  void emit_span(const uint8_t* bytes, uint32_t count) {
    if constexpr (Stage::kCountsDecoded) room_ -= count;
    stage_.emit_span(bytes, count);
  }

  // The next count bytes of the read buffer, no more than room(); the stage
  // moves read_position past them.
  void emit_read_run(Reader& r, uint32_t count) {
    room_ -= count;
    stage_.emit_read_run(r, count);
  }
  // The stage's free block space, filled in place: count bytes there, no
  // more than room(), enter the CRC register and go on.
  uint8_t* space() const { return stage_.space(); }
  uint32_t space_left() const { return stage_.space_left(); }
  void commit_space(uint32_t count) {
    crc_ = crc16_span(crc_, stage_.space(), count);
    room_ -= count;
    stage_.commit_space(count);
  }

  // A block of bytes (kTakesReadRuns; at most kOutBlockSize, no more than
  // room()) into the CRC register and on, from where they are.
  void hand_on(const uint8_t* bytes, uint32_t count) {
    crc_ = crc16_span(crc_, bytes, count);
    room_ -= count;
    stage_.hand_on(bytes, count);
  }

  // Writes the counters back and hands the last bytes on.
  void store(Reader& r) {
    r.output.crc = crc_;
    if constexpr (Stage::kCountsDecoded) r.output.decode_room = room_;
    stage_.store(r);
  }

 private:
  uint16_t crc_;
  uint64_t room_;
  Stage stage_;
};

}  // namespace zq
