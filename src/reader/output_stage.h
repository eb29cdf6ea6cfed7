// The output stage: where every decoded byte goes.
//
// DO_ZQD picks one stage per entry and hands it to the decoder as a template
// argument, so the per-byte path has no dispatch:
//   PlainStage    no conversion asked: CRC step, delivery;
//   ConvertStage  the plain output stage with its conversions, in their fixed
//                 order: CRC of the byte as decoded, EBCDIC to ASCII, a CR
//                 before an LF, delivery, a CR LF after every line_length
//                 decoded bytes;
//   RecordLayer   (record_layer.h) takes the record prefixes out in front of
//                 a ConvertStage.
// A stage works on copies of its counters and writes them back with store();
// nothing but FLS_ZQD reads them, and the callback may call only WZQERR and
// WREDUCAO, so no one sees the copies in between.
#pragma once

#include <cstdint>

#include "format/crc16.h"
#include "format/ebcdic.h"
#include "frame/callback.h"
#include "frame/state.h"

namespace zq {

// The one place that hands a byte to the host: every delivered byte is
// counted, so the delivered count equals the number of callback calls.
struct Delivery {
  OutputCallback callback;
  uint32_t delivered;

  void deliver(uint8_t byte) {
    ++delivered;
    call_host(callback, byte);
  }
};

class PlainStage {
 public:
  PlainStage() : out_{g_lib.reader.callback, g_lib.shared.byte_counter}, crc_(g_lib.shared.crc) {}

  void put(uint8_t byte) {
    crc_ = crc16_update(crc_, byte);
    out_.deliver(byte);
  }
  void put_span(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) put(bytes[i]);
  }
  void store() const {
    g_lib.shared.byte_counter = out_.delivered;
    g_lib.shared.crc = crc_;
  }

 private:
  Delivery out_;
  uint16_t crc_;
};

class ConvertStage {
 public:
  ConvertStage()
      : out_{g_lib.reader.callback, g_lib.shared.byte_counter},
        crc_(g_lib.shared.crc),
        ebcdic_(g_lib.reader.ebcdic_to_ascii),
        lf_to_crlf_(g_lib.reader.lf_to_crlf),
        fixed_(g_lib.reader.fixed_mode),
        break_column_(g_lib.reader.break_column),
        inserted_(g_lib.reader.inserted_count) {}

  void put(uint8_t byte) {
    crc_ = crc16_update(crc_, byte);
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
  void put_span(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) put(bytes[i]);
  }
  // A record without data bytes: in fixed-lines mode an empty line.
  void empty_line() {
    if (fixed_) line_break();
  }
  // CRC step for a byte that is taken out of the stream, not delivered.
  void crc_only(uint8_t byte) { crc_ = crc16_update(crc_, byte); }
  void store() const {
    g_lib.shared.byte_counter = out_.delivered;
    g_lib.shared.crc = crc_;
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
  uint16_t crc_;
  bool ebcdic_;
  bool lf_to_crlf_;
  bool fixed_;
  uint16_t break_column_;
  uint32_t inserted_;
};

}  // namespace zq
