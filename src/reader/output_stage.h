// The output stage: where every decoded byte goes.
//
// DO_ZQD picks one stage per entry and hands it to the decoder as a template
// argument, so the per-byte path has no dispatch:
//   PlainStage    no conversion asked: delivery alone;
//   ConvertStage  the plain output stage's conversions, in their fixed
//                 order: EBCDIC to ASCII, a CR before an LF, delivery, a CR
//                 LF after every line_length decoded bytes;
//   RecordLayer   (record_layer.h) takes the record prefixes out in front of
//                 a ConvertStage.
// Output<Stage> is what the decoders hold: the CRC register of the bytes as
// decoded (every decoded byte, record prefixes included, enters it once,
// before any translation or inserted byte), then the stage. The stored copy
// takes the CRC of each buffer load, the dictionary decoders of their
// history (history.h), and then pass the bytes on with emit().
//
// Decoders keep their Output in a local copy whose address never escapes, so
// the counters stay in registers across the callback calls, and write it back
// with store() at the end; nothing but FLS_ZQD reads them, and the callback
// may call only WZQERR and WREDUCAO, so no one sees the copies in between.
#pragma once

#include <cstdint>

#include "format/crc16.h"
#include "format/ebcdic.h"
#include "frame/callback.h"
#include "frame/state.h"
#include "reader/crc_span.h"

namespace zq {

// The one place that hands a byte to the host: every delivered byte is
// counted, so the delivered count equals the number of callback calls.
struct Delivery {
  OutputCallback callback;
  uint64_t delivered;

  void deliver(uint8_t byte) {
    ++delivered;
    call_host(callback, byte);
  }
};

class PlainStage {
 public:
  // Every decoded byte is one byte of the entry's original_size.
  static constexpr bool kCountsDecoded = true;

  PlainStage() : out_{g_lib.reader.callback, g_lib.reader.delivered_count} {}

  void emit(uint8_t byte) { out_.deliver(byte); }
  void store() const { g_lib.reader.delivered_count = out_.delivered; }

 private:
  Delivery out_;
};

class ConvertStage {
 public:
  static constexpr bool kCountsDecoded = true;

  ConvertStage()
      : out_{g_lib.reader.callback, g_lib.reader.delivered_count},
        ebcdic_(g_lib.reader.ebcdic_to_ascii),
        lf_to_crlf_(g_lib.reader.lf_to_crlf),
        fixed_(g_lib.reader.fixed_mode),
        break_column_(g_lib.reader.break_column),
        inserted_(g_lib.reader.inserted_count) {}

  void emit(uint8_t byte) {
    uint8_t c = ebcdic_ ? kEbcdicToAscii[byte] : byte;
    if (lf_to_crlf_ && c == 0x0A) {
      out_.deliver(0x0D);
      ++inserted_;
    }
    out_.deliver(c);
    // The break length is read as each byte passes: the record layer
    // rewrites it for every record.
    if (fixed_ && ++break_column_ == g_lib.shared.entry.line_length) {
      line_break();
      break_column_ = 0;
    }
  }
  // A record without data bytes: in fixed-lines mode an empty line.
  void empty_line() {
    if (fixed_) line_break();
  }
  void store() const {
    g_lib.reader.delivered_count = out_.delivered;
    g_lib.reader.break_column = break_column_;
    g_lib.reader.inserted_count = inserted_;
  }

 private:
  // The CR LF is delivered as it stands: not translated, no second CR.
  void line_break() {
    out_.deliver(0x0D);
    out_.deliver(0x0A);
    inserted_ += 2;
  }

  Delivery out_;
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
template <class Stage>
class Output {
 public:
  Output() : crc_(g_lib.shared.crc), room_(g_lib.reader.decode_room) {}

  // For a decoder that takes the CRC of its bytes in runs of its own (the
  // stored copy over each buffer load, the dictionary decoders over their
  // history) and passes them on without it.
  void crc_span(const uint8_t* bytes, uint32_t count) { crc_ = crc16_span(crc_, bytes, count); }
  uint16_t crc() const { return crc_; }
  void set_crc(uint16_t crc) { crc_ = crc; }
  uint64_t room() const {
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
    for (uint32_t i = 0; i < count; ++i) stage_.emit(bytes[i]);
  }

  void store() const {
    g_lib.shared.crc = crc_;
    if constexpr (Stage::kCountsDecoded) g_lib.reader.decode_room = room_;
    stage_.store();
  }

 private:
  uint16_t crc_;
  uint64_t room_;
  Stage stage_;
};

}  // namespace zq
