#include "writer/encoder.h"

#include <bit>
#include <cstring>

#include "writer/code_emitter.h"

namespace zq {

namespace {

constexpr uint32_t kFirstWidth = 9;
constexpr uint32_t kCapacity = (1u << kMaxBits) - 3;  // the last code assigned before a clear
constexpr uint32_t kRoots = 256;

static_assert(kCapacity < (1u << kCodeBits), "every code fits a slot's code field");
static_assert(kMaxBits == kCodeBits, "the table is sized for the widest stream the writer makes");

// Invariants between two resets: codes 257 to last_code are assigned in
// increasing order, and each assigned code is in exactly one place: the
// pairs when its prefix is a root, otherwise a slot of the current
// generation inside the window of its key, or, when that window was full
// at the time, the fallback list of its prefix. Slots are never emptied
// before the next reset, so a window that was full stays full: a search
// that meets an empty slot inside the window knows the string is in
// neither place.

void reset_dictionary(Writer& w) {
  EncoderDictionary& d = w.dictionary;
  // Only the lines of pairs written since the last reset hold anything.
  for (uint32_t word = 0; word < kPairLines / 64; ++word) {
    for (uint64_t used = d.pair_lines_used[word]; used != 0; used &= used - 1) {
      const uint32_t line = word * 64 + static_cast<uint32_t>(std::countr_zero(used));
      std::memset(&d.pairs[line * kPairsPerLine], 0, kPairsPerLine * sizeof d.pairs[0]);
    }
    d.pair_lines_used[word] = 0;
  }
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
// window was full, the end of its prefix's fallback list.
struct Place {
  uint32_t* slot;
  uint32_t tag;
  uint16_t* link;
};

// The rest of a search whose window was full: the fallback list of prefix.
// Opens an empty list when prefix has none yet; an empty list is no
// different from none, and every failed search is followed by the
// insertion anyway. A list holds children of one prefix, each with its own
// byte, so the walk takes at most 256 steps. Returns the term of the code
// found, or kNoCode.
uint32_t search_fallback(EncoderDictionary& d, uint32_t prefix, uint32_t byte, Place& place) {
  uint64_t& word = d.has_fallback[prefix >> 6];
  const uint64_t bit = uint64_t{1} << (prefix & 63);
  uint16_t* link = &d.fallback_first[prefix];
  if ((word & bit) == 0) {
    word |= bit;
    *link = kNoCode;
  }
  for (uint32_t n = *link; n != kNoCode; n = *link) {
    if (d.fallback_byte[n] == byte) return term_of(n);
    link = &d.fallback_next[n];
  }
  place = {nullptr, 0, link};
  return kNoCode;
}

// The search past the first two slots of a window, both of them taken by
// other strings of this generation: `at` is the second one (displacement
// 1), tag what the home slot would hold. The rest of the window, then the
// fallback. Returns the term of the code found, or kNoCode (which no term
// equals: a term's low 17 bits are zero); on kNoCode place tells where the
// string goes. At most kProbeLimit slots of the window are read in all.
[[gnu::noinline]] uint32_t search_window(EncoderDictionary& d, uint32_t at, uint32_t tag, uint32_t term, uint32_t byte,
                                         Place& place) {
  constexpr uint32_t kGenerationField = kGenerations << kGenerationShift;
  const uint32_t generation_bits = tag & kGenerationField;
  for (uint32_t displacement = 2; displacement < kProbeLimit; ++displacement) {
    at = (at + 1) & (kSlots - 1);
    const uint32_t s = d.slots[at];
    // below kProbeLimit the displacement stays inside its field
    if ((s & kTagMask) == tag + displacement) return s & kTermMask;
    // One of another generation is empty: the string is nowhere, and goes here.
    if ((s & kGenerationField) != generation_bits) {
      place = {&d.slots[at], tag + displacement, nullptr};
      return kNoCode;
    }
  }
  return search_fallback(d, code_of(term), byte, place);
}

void insert(EncoderDictionary& d, const Place& place, uint32_t code, uint8_t byte) {
  if (place.slot != nullptr) {
    *place.slot = term_of(code) | place.tag;
    return;
  }
  *place.link = static_cast<uint16_t>(code);
  d.fallback_byte[code] = byte;
  d.fallback_next[code] = kNoCode;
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
  const uint8_t* p = data;
  const uint8_t* const end = data + length;

  // The first byte after a reset only becomes the string matched so far.
  if (w.prefix_code == kNoCode) {
    w.prefix_code = *p++;
  }

  // All of the state a step needs is local here, so that it stays in
  // registers for the length of the chunk: nothing out of line takes it by
  // reference. The tables are reached through w, at fixed offsets, which
  // leaves a register or two more for that state.
  EncoderDictionary& d = w.dictionary;
  constexpr uint32_t kGenerationField = kGenerations << kGenerationShift;
  Emitter e = Emitter::load(w);
  uint32_t last_code = w.last_code;
  uint32_t width_limit = w.width_limit;
  uint32_t generation_bits = d.generation << kGenerationShift;

  // The end of a step that assigned last_code: the code of the string
  // matched so far goes out (the width test looks at it, never at
  // last_code), and the dictionary is cleared once its last code is
  // assigned. The clear pair goes out in the current width; the byte that
  // ended the match stays the string matched so far, so the next code is a
  // literal in 9 bits. Code `capacity` itself is never emitted.
  const auto emit_after_assigning = [&](uint32_t code) {
    if (code >= width_limit) [[unlikely]] {
      widen_for(e, width_limit, code);
    }
    e.emit(code);
    if (last_code == kCapacity) [[unlikely]] {
      e.emit(kEscape);
      e.emit(kClearSubcode);
      reset_dictionary(w);
      last_code = w.last_code;
      width_limit = w.width_limit;
      generation_bits = d.generation << kGenerationShift;
      e.width = w.code_width;
    }
  };

  // The string matched so far is in one of two states, each a loop below:
  //   root     one byte, `first`, whose extensions are pairs;
  //   longer   a longer string, kept as its term (see
  //            encoder_dictionary.h), whose extensions are in the slots.
  // A root whose pair is found becomes a longer string; a longer string
  // whose extension is nowhere goes out, and the byte becomes the root.
  // Which loop runs is the state, so no flag is carried from step to step.
  uint32_t first = w.prefix_code;
  uint32_t term = 0;
  if (first < kRoots) goto root;
  term = term_of(first);

longer:
  while (p != end) {
    const uint8_t b = *p++;
    const uint32_t bt = byte_term(b);
    const uint32_t at = home_slot(term, bt);
    const uint32_t home = w.dictionary.slots[at];
    const uint32_t tag = slot_tag(bt, generation_bits);
    if ((home & kTagMask) == tag) [[likely]] {
      term = home;  // its tag stays below the term (see home_slot)
      continue;
    }
    // Not at its home slot. The slot after it is read at once, and where
    // the string goes when it is in neither (the home slot when that is
    // empty, else the next one) is chosen without a branch; only when both
    // are taken by other strings does the search go on.
    const uint32_t at_next = (at + 1) & (kSlots - 1);
    const uint32_t next = w.dictionary.slots[at_next];
    // Both taken: neither differs from the generation. One test, so that it
    // stays a single branch, which rarely goes the other way.
    if ((((home ^ generation_bits) | (next ^ generation_bits)) & kGenerationField) == 0) [[unlikely]] {
      if ((next & kTagMask) == tag + 1) {
        term = next;
        continue;
      }
      Place place{nullptr, 0, nullptr};
      const uint32_t found = search_window(d, at_next, tag, term, b, place);
      if (found != kNoCode) {
        term = found;
        continue;
      }
      insert(d, place, ++last_code, b);
    } else {
      const uint32_t home_taken = (home & kGenerationField) == generation_bits;
      w.dictionary.slots[(at + home_taken) & (kSlots - 1)] = term_of(++last_code) | (tag + home_taken);
    }
    emit_after_assigning(code_of(term));
    first = b;
    goto root;
  }
  w.prefix_code = static_cast<uint16_t>(code_of(term));
  goto done;

root:
  while (p != end) {
    const uint8_t b = *p++;
    const uint32_t pair = first << 8 | b;
    const uint32_t entry = w.dictionary.pairs[pair];
    if (entry != 0) {
      term = entry << kTermShift;
      goto longer;
    }
    // The pair is assigned the next code, and the byte goes out.
    w.dictionary.pairs[pair] = pair_entry(term_of(++last_code));
    const uint32_t line = pair / kPairsPerLine;
    w.dictionary.pair_lines_used[line / 64] |= uint64_t{1} << (line % 64);
    emit_after_assigning(first);
    first = b;
  }
  w.prefix_code = static_cast<uint16_t>(first);

done:
  e.store();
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
