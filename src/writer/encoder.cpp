#include "writer/encoder.h"

#include <bit>
#include <cstring>

#include "writer/code_emitter.h"

namespace zq {

namespace {

constexpr uint32_t kFirstWidth = 9;
constexpr uint32_t kCapacity = (1u << kMaxBits) - 3;  // the last code assigned before a clear

static_assert(kCapacity < (1u << kCodeBits), "every code fits a slot's code field");
static_assert(kMaxBits == kCodeBits, "the table is sized for the widest stream the writer makes");

// Invariants between two resets: codes 257 to last_code are assigned in
// increasing order, and each assigned code is in exactly one place: a slot
// of the current generation inside the window of its key, or, when that
// window was full at the time, the fallback list of its prefix. Slots are never emptied
// before the next reset, so a window that was full stays full: a search
// that meets an empty slot inside the window knows the string is in
// neither place.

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
    ++at;  // below kTableSlots: the window does not wrap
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

// value = x when flag (0 or 1) is 1, without a branch.
inline void select_if(uint32_t flag, uint32_t x, uint32_t& value) {
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("test %[f], %[f]\n\tcmovne %[x], %[v]" : [v] "+r"(value) : [f] "r"(flag), [x] "r"(x) : "cc");
#else
  if (flag != 0) value = x;
#endif
}

// The choice at the heart of the encoder's fast step, without a branch:
// where the search of the next byte goes (at) and the string matched next
// (term) become at0 and s0 when the low half of s0 (its tag) is tag, else
// at1 and s1 when that of s1 is tag1, else they keep the restart values
// they come in with. Compilers make a branch of such a choice when they
// judge it predictable, which the end of a match is not, so on x86-64 it is
// written out; it compares the low halves as 16-bit words, which saves
// the time of cutting them out first.
inline void choose(uint32_t s0, uint32_t tag, uint32_t s1, uint32_t tag1, size_t at0, size_t at1, size_t& at,
                   uint32_t& term) {
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("cmp %w[tag1], %w[s1]\n\t"
          "cmove %[at1], %[at]\n\t"
          "cmove %[s1], %[term]\n\t"
          "cmp %w[tag], %w[s0]\n\t"
          "cmove %[at0], %[at]\n\t"
          "cmove %[s0], %[term]"
          : [at] "+r"(at), [term] "+r"(term)
          : [s0] "r"(s0), [tag] "r"(tag), [s1] "r"(s1), [tag1] "r"(tag1), [at0] "r"(at0), [at1] "r"(at1)
          : "cc");
#else
  if ((s0 & kTagMask) == tag) {
    at = at0;
    term = s0;
  } else if ((s1 & kTagMask) == tag1) {
    at = at1;
    term = s1;
  }
#endif
}

// What a block of fast steps leaves: the codes it put in the list and the
// string matched after it.
struct BlockEnd {
  uint32_t count;
  uint32_t term;
};

// The fast steps over bytes q[0] to q[block - 1] (q[block] is read too: the
// caller makes sure it exists), from the string matched so far, term. Each
// new string gets the code after the last, starting at next_code; each
// string that ends goes into codes, as its term.
// A byte whose two slots are both taken by other strings goes on to the
// rest of the window with a branch. Out of line, so that the loop has the
// registers to itself.
[[gnu::noinline]] BlockEnd fast_block(EncoderDictionary& d, const uint8_t* q, uint32_t block, uint32_t term,
                                      uint32_t generation_bits, uint32_t next_code, uint32_t* codes) {
  constexpr uint32_t kGenerationField = kGenerations << kGenerationShift;
  uint32_t* const slots = d.slots;
  uint32_t* out = codes;
  uint32_t next_entry = term_of(next_code);
  const uint8_t* p = q;
  const uint8_t* const end = q + block;
  // The byte's term with the generation in its tag bits: the home slot is
  // the same (the generation lies below bit 16), and its low half is the
  // tag a slot has for it at displacement 0. And the term of the byte as a
  // string of its own, where the match starts again after it.
  uint32_t btg = byte_term(*p) | generation_bits;
  uint32_t restart = term_of(*p);
  // 64-bit, so that the slot after it is reached by the address alone.
  size_t at = home_slot(term, btg);
  for (; p != end; ++p) {
    const uint32_t next_b = p[1];
    const uint32_t next_btg = byte_term(next_b) | generation_bits;
    const uint32_t next_restart = term_of(next_b);
    const uint32_t s0 = slots[at];
    const uint32_t s1 = slots[at + 1];
    const uint32_t tag = btg & kTagMask;
    const uint32_t g0 = s0 ^ generation_bits;
    // The restart, unless the string is found. Its low half is zero, where
    // every slot of the generation has its generation: so the low half
    // tells whether the string is new.
    uint32_t next_term = restart;
    size_t next_at = home_slot(restart, next_btg);
    // Where the next search looks when the match ends here depends on the
    // bytes alone, so that slot is asked for while the loads before it are
    // still on their way: a match that ends then finds its slot in L1
    // rather than waiting for it at the end of the chain of slot loads.
    __builtin_prefetch(&slots[next_at]);
    choose(s0, tag, s1, tag + 1, home_slot(s0, next_btg), home_slot(s1, next_btg), next_at, next_term);
    const uint32_t miss = (next_term & kTagMask) == 0;
    if (miss & static_cast<uint32_t>(((g0 | (s1 ^ generation_bits)) & kGenerationField) == 0)) [[unlikely]] {
      // Both slots taken by other strings: the rest of the window, then
      // the fallback, and the new string where that search says.
      Place place{nullptr, 0, nullptr};
      const uint32_t found = search_window(d, static_cast<uint32_t>(at) + 1, tag, term, *p, place);
      if (found != kNoCode) {
        term = found;
      } else {
        insert(d, place, next_code + static_cast<uint32_t>(out - codes), *p);
        next_entry += kPrefixFactor;
        *out++ = term;
        term = restart;
      }
      at = home_slot(term, next_btg);
      btg = next_btg;
      restart = next_restart;
      continue;
    }
    // The slot is written back unchanged when the string was found: the
    // home slot is then taken, so it is the next one, s1.
    const uint32_t taken0 = (g0 & kGenerationField) == 0;
    uint32_t value = s1;
    select_if(miss, next_entry + tag + taken0, value);
    slots[at + taken0] = value;
    next_entry += miss * kPrefixFactor;
    *out = term;
    out += miss;
    term = next_term;
    at = next_at;
    btg = next_btg;
    restart = next_restart;
  }
  return {static_cast<uint32_t>(out - codes), term};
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
    if (p == end) return;
  }

  // All of the state a step needs is local here, so that it stays in
  // registers for the length of the chunk: nothing out of line takes it by
  // reference. The table is reached through w, at a fixed offset, which
  // leaves a register or two more for that state.
  EncoderDictionary& d = w.dictionary;
  constexpr uint32_t kGenerationField = kGenerations << kGenerationShift;
  Emitter e = Emitter::load(w);
  uint32_t last_code = w.last_code;
  uint32_t width_limit = w.width_limit;
  uint32_t generation_bits = d.generation << kGenerationShift;
  // The string matched so far, as its term (see encoder_dictionary.h); its
  // low 16 bits may hold the tag of the slot it came from.
  uint32_t term = term_of(w.prefix_code);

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

  // The full step for one byte, with a branch for every case.
  const auto step = [&](uint32_t b) {
    const uint32_t bt = byte_term(b);
    const uint32_t at = home_slot(term, bt);
    const uint32_t tag = slot_tag(bt, generation_bits);
    const uint32_t home = d.slots[at];
    if ((home & kTagMask) == tag) {
      term = home;
      return;
    }
    const uint32_t next = d.slots[at + 1];
    const bool home_taken = ((home ^ generation_bits) & kGenerationField) == 0;
    const bool next_taken = ((next ^ generation_bits) & kGenerationField) == 0;
    Place place{&d.slots[at + home_taken], tag + home_taken, nullptr};
    if (home_taken & next_taken) {
      if ((next & kTagMask) == tag + 1) {
        term = next;
        return;
      }
      const uint32_t found = search_window(d, at + 1, tag, term, b, place);
      if (found != kNoCode) {
        term = found;
        return;
      }
    }
    insert(d, place, ++last_code, static_cast<uint8_t>(b));
    emit_after_assigning(code_of(term));
    term = term_of(b);
  };

  // The fast step, over a block of bytes. Its search reads the home slot
  // and the one after it; unless both are taken by other strings, the
  // string is at one of them and the match grows, or it is in neither and
  // goes into the first of them that is empty, the code of the string so
  // far goes out, and the byte starts the match again. Which of these it
  // is only decides, through selects, what is stored and where the next
  // search looks: the step always stores a slot (the new string, or the
  // slot after the home slot as it was when the string was found) and
  // always stores a code into the block's list (whose count moves on only
  // when a code goes out), so that a match that ends costs no mispredicted
  // branch. The home slot of the next byte's search is chosen from the
  // three it can be (after either slot, or after a new start), each
  // computed while the compares run, so that the chain from one slot load
  // to the next holds a compare and two selects.
  //
  // The block is as long as no code in it needs a wider width first, none
  // of its assignments is the dictionary's last one and its codes fit the
  // write buffer's room with four bytes to spare, so the codes go out
  // after it, through the emitter's fast path, and the steps need no test
  // for any of that. It ends before the chunk's last byte, so that the next
  // byte can always be read. A byte whose two slots are both taken by other
  // strings goes on with the rest of the window inside the block, through a
  // branch. Every byte where no block fits takes the full step (the last
  // byte of the chunk, a stretch where the width must grow, the
  // dictionary's last code, a write buffer about to be written out).
  constexpr int32_t kBlock = 512;
  uint32_t codes[kBlock];  // the terms of the codes, in order
  while (p != end) {
    int32_t block = static_cast<int32_t>(end - p) - 1;
    if (block > kBlock) block = kBlock;
    const int32_t widths_left = static_cast<int32_t>(width_limit) - static_cast<int32_t>(last_code);
    if (block > widths_left) block = widths_left;
    const int32_t codes_left = static_cast<int32_t>(kCapacity) - 1 - static_cast<int32_t>(last_code);
    if (block > codes_left) block = codes_left;
    const int32_t room = (kWriteBufferSize - 4 - e.fill) / 2;
    if (block > room) block = room;
    if (block <= 0) {
      step(*p++);
      continue;
    }
    const BlockEnd stop = fast_block(d, p, static_cast<uint32_t>(block), term, generation_bits, last_code + 1, codes);
    p += block;
    term = stop.term;
    const uint32_t count = stop.count;
    last_code += count;
    for (uint32_t i = 0; i < count; ++i) e.emit(code_of(codes[i]));
  }
  w.prefix_code = static_cast<uint16_t>(code_of(term));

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
