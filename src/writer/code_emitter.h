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
//
// While the buffer has four bytes of room, a code is packed with one 4-byte
// store of the bits in hand, left-aligned, and the fill count moves on by
// the bytes completed; the bytes stored past them are rewritten by the next
// code. Only the last few bytes of a buffer are put one at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "writer/write_buffer.h"
#include "writer/writer.h"

namespace zq {

inline constexpr uint8_t kMaxBits = 15;
inline constexpr uint16_t kEscape = 256;
inline constexpr uint16_t kEndSubcode = 0;
inline constexpr uint16_t kWidenSubcode = 1;
inline constexpr uint16_t kClearSubcode = 2;

// Stores v most significant byte first.
inline void store_big_endian32(uint8_t* to, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(to, &v, sizeof v);
}

// Where the slow end of a code leaves the buffer and the bits.
struct Packed {
  int32_t fill;
  uint32_t pending;
};

// The slow end of a code: the buffer has less than four bytes of room, so
// the completed bytes of the n bits in hand go one at a time, the buffer
// written out the moment it is full. Everything comes back by value, so
// the caller's copies stay in registers.
[[gnu::noinline]] inline Packed put_bits_one_by_one(Writer& w, int32_t fill, uint32_t bits, uint32_t n) {
  while (n >= 8) {
    n -= 8;
    w.write_buffer[fill] = static_cast<uint8_t>(bits >> n);
    if (++fill == kWriteBufferSize) {
      w.buffer_fill = fill;
      flush_entry_data(w);
      fill = w.buffer_fill;
    }
  }
  return {fill, n};
}

struct Emitter {
  Writer* w;
  uint32_t width;    // 9 to 15
  uint32_t pending;  // bits not yet written, 0 to 7
  uint32_t bits;     // the low `pending` bits are the unwritten ones; those above are stale
  int32_t fill;      // the write buffer's fill count while the Emitter holds it

  static Emitter load(Writer& w) { return {&w, w.code_width, w.pending_bits, w.pending_code, w.buffer_fill}; }
  void store() const {
    w->code_width = static_cast<uint16_t>(width);
    w->pending_bits = static_cast<uint16_t>(pending);
    w->pending_code = static_cast<uint16_t>(bits & ((1u << pending) - 1));
    w->buffer_fill = fill;
  }

  // Appends code (below 2^width). With at most 7 bits pending and 15 bits
  // per code, at most 22 bits are in hand, so one or two bytes complete.
  inline void emit(uint32_t code) {
    bits = (bits << width) | code;
    const uint32_t n = pending + width;
    if (fill <= kWriteBufferSize - 4) [[likely]] {
      // The n bits in hand at the top of the word; bits above them fall off.
      store_big_endian32(w->write_buffer + fill, bits << (32 - n));
      fill += static_cast<int32_t>(n >> 3);
      pending = n & 7;
      return;
    }
    const Packed packed = put_bits_one_by_one(*w, fill, bits, n);
    fill = packed.fill;
    pending = packed.pending;
  }
};

// Starts a stream: the max_bits byte, nothing pending.
inline void start_stream(Writer& w) {
  put_byte(w, kMaxBits);
  w.pending_bits = 0;
  w.pending_code = 0;
}

}  // namespace zq
