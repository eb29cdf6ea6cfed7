#include "writer/encoder.h"

#include <cstring>

#include "writer/code_emitter.h"

namespace zq {

namespace {

constexpr uint32_t kFirstWidth = 9;
constexpr uint32_t kCapacity = (1u << kMaxBits) - 3;  // the last code assigned before a clear
constexpr int kGenerationShift = kCodeBits + kDisplacementBits + kQuotientBits;

static_assert(kCapacity < (1u << kCodeBits), "every code fits a slot's code field");
static_assert(kMaxBits == kCodeBits, "the table is sized for the widest stream the writer makes");

// Invariants between two resets: codes 257 to last_code are assigned in
// increasing order, and each assigned code is in exactly one place: a slot
// of the current generation inside the window of its key, or, when that
// window was full at the time, the fallback tree of its prefix. Slots are
// never emptied before the next reset, so a window that was full stays
// full: a search that meets an empty slot inside the window knows the
// string is in neither place.

void reset_dictionary(Writer& w) {
  EncoderDictionary& d = w.dictionary;
  if (d.fallback_entries != 0) {
    std::memset(d.has_fallback, 0, sizeof d.has_fallback);
    d.fallback_entries = 0;
  }
  // Moving to the next generation empties every slot at once; the table is
  // zeroed only when the generations run out, once every kGenerations
  // resets, so a reset costs a small constant on average however little of
  // the table the dictionary used (many small entries reset as often as
  // they begin).
  if (d.generation >= kGenerations) {
    std::memset(d.slots, 0, sizeof d.slots);
    d.generation = 0;
  }
  ++d.generation;
  w.prefix_code = kNoCode;
  w.last_code = kEscape;
  w.code_width = kFirstWidth;
  w.width_limit = 1u << kFirstWidth;
}

// Where a string that the search did not find is to be put: an empty slot
// of its window (slot, with the tag that names the key there), or, when the
// window was full, the empty link of its prefix's fallback tree.
struct Place {
  uint32_t* slot;
  uint32_t tag;
  uint16_t* link;
};

// The rest of a search whose home slot held something else: the fallback
// tree of prefix. Opens an empty tree when prefix has none yet; an empty
// tree is no different from none, and every failed search is followed by
// the insertion anyway. At most 256 nodes, one per byte value, lie in a
// tree, so the walk takes at most 256 steps.
uint32_t search_fallback(EncoderDictionary& d, uint32_t prefix, uint32_t byte, Place& place) {
  uint64_t& word = d.has_fallback[prefix >> 6];
  const uint64_t bit = uint64_t{1} << (prefix & 63);
  uint16_t* link = &d.fallback_root[prefix];
  if ((word & bit) == 0) {
    word |= bit;
    *link = kNoCode;
  }
  for (uint32_t n = *link; n != kNoCode; n = *link) {
    const uint8_t s = d.suffix_byte[n];
    if (s == byte) return n;
    link = s < byte ? &d.greater_sibling[n] : &d.lesser_sibling[n];
  }
  place = {nullptr, 0, link};
  return kNoCode;
}

// The search past the home slot, whose value first was no match: the rest
// of the window, then the fallback. Returns the code or kNoCode; on kNoCode
// place tells where the string goes. At most kProbeLimit slots are read.
uint32_t search_window(EncoderDictionary& d, SlotKey key, uint32_t first, uint32_t prefix, uint32_t byte, Place& place) {
  uint32_t at = key.home;
  uint32_t tag = key.tag;
  uint32_t s = first;
  for (uint32_t probe = 1;; ++probe) {
    // s (the slot at `at`) is no match. One of another generation is empty:
    // the string is nowhere, and goes here.
    if ((s >> kGenerationShift) != d.generation) {
      place = {&d.slots[at], tag, nullptr};
      return kNoCode;
    }
    if (probe == kProbeLimit) break;
    at = (at + 1) & (kSlots - 1);
    ++tag;  // one more displacement: the field cannot overflow below kProbeLimit
    s = d.slots[at];
    if ((s >> kCodeBits) == tag) return s & kCodeMask;
  }
  return search_fallback(d, prefix, byte, place);
}

void insert(EncoderDictionary& d, const Place& place, uint32_t code, uint8_t byte) {
  if (place.slot != nullptr) {
    *place.slot = place.tag << kCodeBits | code;
    return;
  }
  *place.link = static_cast<uint16_t>(code);
  d.suffix_byte[code] = byte;
  d.lesser_sibling[code] = kNoCode;
  d.greater_sibling[code] = kNoCode;
  ++d.fallback_entries;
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
  w.capacity = static_cast<uint16_t>(kCapacity);
  start_stream(w);
  reset_dictionary(w);
}

void encode_method18(Writer& w, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  EncoderDictionary& d = w.dictionary;
  const uint8_t* p = data;
  const uint8_t* const end = data + length;

  // The first byte after a reset only becomes the string matched so far.
  if (w.prefix_code == kNoCode) {
    w.prefix_code = *p++;
  }

  Emitter e = Emitter::load(w);
  uint32_t prefix = w.prefix_code;
  uint32_t last_code = w.last_code;
  uint32_t width_limit = w.width_limit;
  uint32_t generation = d.generation;
  const uint32_t capacity = w.capacity;

  while (p != end) {
    const uint8_t b = *p++;

    // Most strings sought are found at their home slot: that test is the
    // whole of a step that extends the match.
    const SlotKey key = slot_key(prefix, b, generation);
    const uint32_t home = d.slots[key.home];
    if ((home >> kCodeBits) == key.tag) {
      prefix = home & kCodeMask;
      continue;
    }
    Place place;
    const uint32_t found = search_window(d, key, home, prefix, b, place);
    if (found != kNoCode) {
      prefix = found;
      continue;
    }

    // Assign the longer string before the shorter one's code goes out; the
    // width test looks at the code about to be emitted, never at last_code.
    ++last_code;
    insert(d, place, last_code, b);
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
      generation = d.generation;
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
