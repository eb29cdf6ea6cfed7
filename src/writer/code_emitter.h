// The method-18 code emitter: packs codes most significant bit first, each in
// the code width that holds for it, with no alignment anywhere, and hands
// every byte to the write buffer the moment it is complete.
//
// Its state is the code width, the number of bits of the code emitted last
// that are not yet written (0 to 7) and that code. The encoder copies the
// state, and the write buffer's fill count, into a local Emitter for the
// length of a chunk, so the packing runs in registers, and stores them back
// afterwards. The buffer is written out, as put_byte does, the moment its
// last byte is filled, so the archive's writes are the same.
#pragma once

#include <cstdint>

#include "writer/write_buffer.h"
#include "writer/writer.h"

namespace zq {

inline constexpr uint8_t kMaxBits = 15;
inline constexpr uint16_t kEscape = 256;
inline constexpr uint16_t kEndSubcode = 0;
inline constexpr uint16_t kWidenSubcode = 1;
inline constexpr uint16_t kClearSubcode = 2;

struct Emitter {
  Writer* w;
  uint32_t width;    // 9 to 15
  uint32_t pending;  // bits not yet written, 0 to 7
  uint32_t bits;     // the low `pending` bits are the unwritten ones
  int32_t fill;      // the write buffer's fill count while the Emitter holds it

  static Emitter load(Writer& w) { return {&w, w.code_width, w.pending_bits, w.pending_code, w.buffer_fill}; }
  void store() const {
    w->code_width = static_cast<uint16_t>(width);
    w->pending_bits = static_cast<uint16_t>(pending);
    w->pending_code = static_cast<uint16_t>(bits);
    w->buffer_fill = fill;
  }

  inline void put(uint8_t byte) {
    w->write_buffer[fill] = byte;
    if (++fill == kWriteBufferSize) {
      w->buffer_fill = fill;
      flush_entry_data(*w);
      fill = w->buffer_fill;
    }
  }

  // Appends code (below 2^width). With at most 7 bits pending and 15 bits
  // per code, at most 22 bits are in hand, so one or two bytes complete.
  inline void emit(uint32_t code) {
    uint32_t n = pending + width;
    bits = (bits << width) | code;
    n -= 8;
    put(static_cast<uint8_t>(bits >> n));
    if (n >= 8) {
      n -= 8;
      put(static_cast<uint8_t>(bits >> n));
    }
    pending = n;
    bits &= (1u << n) - 1;
  }
};

// Starts a stream: the max_bits byte, nothing pending.
inline void start_stream(Writer& w) {
  put_byte(w, kMaxBits);
  w.pending_bits = 0;
  w.pending_code = 0;
}

}  // namespace zq
