#include "writer/encoder.h"

#include <cstring>

#include "writer/code_emitter.h"

namespace zq {

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kFirstWidth = 9;

// Invariants between two resets: codes 257 to last_code are assigned in
// increasing order, every link holds none or an assigned code above the
// code that holds it, and all three links of every code above last_code are
// none (the reset set them, and an assignment writes only the link that
// points to the new code).
static_assert(kDictionarySize >= (1 << kMaxBits), "the arrays hold every code");

void reset_dictionary(Writer& w) {
  EncoderDictionary& d = w.dictionary;
  w.prefix_code = kNone;
  const size_t links = w.reset_count * sizeof(uint16_t);
  std::memset(d.first_child, 0xFF, links);
  std::memset(d.greater_sibling, 0xFF, links);
  std::memset(d.lesser_sibling, 0xFF, links);
  w.last_code = kEscape;
  w.code_width = kFirstWidth;
  w.width_limit = 1u << kFirstWidth;
}

// Widen pairs until code fits; each pair goes out in the width before it.
// width_limit is kept 32-bit here: the codes never reach 2^15, so the loop
// ends at width 15 at the latest.
inline void widen_for(Emitter& e, uint32_t& width_limit, uint32_t code) {
  while (code >= width_limit) {
    e.emit(kEscape);
    e.emit(kWidenSubcode);
    ++e.width;
    width_limit <<= 1;
  }
}

}  // namespace

void start_method18(Writer& w) {
  w.reset_count = static_cast<uint16_t>((1u << kMaxBits) - 2);
  w.capacity = static_cast<uint16_t>(w.reset_count - 1);
  start_stream(w);
  reset_dictionary(w);
}

void encode_method18(Writer& w, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  EncoderDictionary& d = w.dictionary;
  const uint8_t* p = data;
  const uint8_t* const end = data + length;

  // The first byte after a reset only becomes the string matched so far.
  if (w.prefix_code == kNone) {
    w.prefix_code = *p++;
  }

  Emitter e = Emitter::load(w);
  uint32_t prefix = w.prefix_code;
  uint32_t last_code = w.last_code;
  uint32_t width_limit = w.width_limit;
  const uint32_t capacity = w.capacity;

  while (p != end) {
    const uint8_t b = *p++;

    // Search the children of prefix for b; `link` is where a new child
    // would hang when the search ends without it.
    uint16_t* link = &d.first_child[prefix];
    uint32_t n = *link;
    while (n != kNone) {
      const uint8_t s = d.suffix_byte[n];
      if (s == b) break;
      link = s < b ? &d.greater_sibling[n] : &d.lesser_sibling[n];
      n = *link;
    }
    if (n != kNone) {
      prefix = n;
      continue;
    }

    // Assign the longer string before the shorter one's code goes out; the
    // width test looks at the code about to be emitted, never at last_code.
    ++last_code;
    *link = static_cast<uint16_t>(last_code);
    d.suffix_byte[last_code] = b;
    widen_for(e, width_limit, prefix);
    e.emit(prefix);
    prefix = b;

    if (last_code == capacity) {
      // Clear: the pair goes out in the current width; the byte that ended
      // the match stays the string matched so far, so the next code is a
      // literal in 9 bits. Code `capacity` itself is never emitted.
      e.emit(kEscape);
      e.emit(kClearSubcode);
      reset_dictionary(w);
      last_code = w.last_code;
      width_limit = w.width_limit;
      e.width = w.code_width;
    }
  }

  e.store();
  w.prefix_code = static_cast<uint16_t>(prefix);
  w.last_code = static_cast<uint16_t>(last_code);
  w.width_limit = static_cast<uint16_t>(width_limit);
}

void end_method18(Writer& w) {
  Emitter e = Emitter::load(w);
  uint32_t width_limit = w.width_limit;
  widen_for(e, width_limit, w.prefix_code);
  e.emit(w.prefix_code);
  e.emit(kEscape);
  for (int i = 0; i < 4; ++i) e.emit(kEndSubcode);
  e.store();
  w.width_limit = static_cast<uint16_t>(width_limit);
}

}  // namespace zq
