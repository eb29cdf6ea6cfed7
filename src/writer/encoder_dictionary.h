// The method-18 encoder's dictionary: how it finds the code of a string.
//
// The stream depends only on which strings the dictionary holds and which
// code each one got, never on how a string is found, so the search structure
// is free. Every string the encoder looks up is a known string (its prefix)
// extended by one byte, so the dictionary is a map from the key (prefix
// code, byte) to the code assigned to that extension. All of them, the
// two-byte strings as much as the longer ones, are in one open-addressing
// hash table of 2^16 slots with linear probing inside a window of
// kProbeLimit slots. One kind of search for every byte is what lets the
// encoder's step run without a branch that depends on the data (see
// encoder.cpp). A window does not wrap around: the table has kProbeLimit - 1
// slots more past its last home slot, so the slot after any home slot is
// one index on, with no masking.
//
// The hash. The key is 23 bits. Multiplying it by an odd constant modulo
// 2^23 is a bijection; the hash is that product in the top 23 bits of a
// 32-bit word: its top 16 bits are the home slot, the 7 below them the
// quotient, and its 9 low bits are zero. Home slot and quotient together
// give back the key, so a slot needs no room for the key: an entry matches
// when its quotient (and generation and displacement, below) equal those
// the search expects at that probe.
//
// The hash of (prefix, byte) is the prefix's term, prefix * kPrefixFactor
// modulo 2^32, XOR the byte's, byte * kByteFactor. (The XOR of the two terms
// is as much a bijection as their sum: bits 9..16 of the hash are the
// byte's term alone and give back the byte, the bits above then give back
// the prefix's term.) The encoder keeps the string matched so far as its
// term rather than as its code: the slots store terms, so a step that
// extends the match goes from one slot to the next search with an XOR and a
// shift, and no multiplication. The low 16 bits of a slot do not reach the
// home slot through the XOR, so the slot needs no masking either, and the
// tag a search expects comes from the byte's term alone. The term is the
// code times the multiplier modulo 2^15, shifted up 17 bits, so the code
// comes back by multiplying with the inverse; that is needed only when a
// code is emitted. A match that starts again from one byte has that byte's
// term, which the byte gives without a look at the table.
//
// One 32-bit slot holds a whole entry:
//
//   bits 17..31  the term of the code
//   bit  16      zero
//   bits  9..15  quotient, where the hash has it
//   bits  5..8   generation (which dictionary the entry belongs to)
//   bits  0..4   displacement from the entry's home slot, 0..kProbeLimit-1
//
// A dictionary reset only moves to the next generation: slots of any other
// generation count as empty. The table is zeroed only when the generations
// run out (one reset in kGenerations), and generation 0 is never current, so
// a zeroed instance (the exports' static storage) starts with every slot
// empty. A handle instance, whose storage may hold anything, starts with the
// generations run out instead and a fallback entry counted (writer_clear),
// so that its first reset clears both.
//
// Linear probing degrades when many keys share a neighbourhood, which input
// can be made to do on purpose since the hash is fixed. The window bounds
// the probes: a string whose window is full goes to a fallback instead, a
// list of the children of its prefix that did not fit, at most 256 (one
// per byte value). A search therefore costs at most kProbeLimit probes plus
// 256 list steps, whatever the input.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

inline constexpr int kCodeBits = 15;                        // every code is below 2^15
inline constexpr int kKeyBits = kCodeBits + 8;              // (prefix code, byte)
inline constexpr int kSlotBits = 16;
inline constexpr uint32_t kSlots = 1u << kSlotBits;  // home slots
inline constexpr int kQuotientBits = kKeyBits - kSlotBits;  // 7
inline constexpr int kDisplacementBits = 5;
inline constexpr uint32_t kProbeLimit = 1u << kDisplacementBits;  // 32 slots a window
// The windows of the last home slots run on past them.
inline constexpr uint32_t kTableSlots = kSlots + kProbeLimit - 1;
inline constexpr int kGenerationShift = kDisplacementBits;
inline constexpr int kGenerationBits = 32 - kKeyBits - kDisplacementBits;  // 4: what the hash leaves
inline constexpr uint32_t kGenerations = (1u << kGenerationBits) - 1;  // 1..15; 0 is never current
inline constexpr int kTermShift = 32 - kCodeBits;                      // 17
inline constexpr uint32_t kTermMask = ~((1u << kTermShift) - 1);
inline constexpr uint32_t kTagMask = (1u << kSlotBits) - 1;            // quotient, generation, displacement
inline constexpr uint32_t kKeyMask = (1u << kKeyBits) - 1;
inline constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;
inline constexpr uint16_t kNoCode = 0xFFFF;

// 2^23 divided by the golden ratio, made odd: Fibonacci hashing on 23 bits.
inline constexpr uint32_t kHashMultiplier = 5184471;
// The terms of a prefix and of a byte: what each gives to the hash.
inline constexpr uint32_t kByteFactor = kHashMultiplier << (32 - kKeyBits);
inline constexpr uint32_t kPrefixFactor = kByteFactor << 8;

static_assert(kDictionarySize == 1 << kCodeBits, "a prefix code fits its field of the key");
static_assert(kGenerationBits >= 2, "there is more than one generation");
static_assert(kQuotientBits + kGenerationBits + kDisplacementBits == kSlotBits,
              "quotient, generation and displacement fill the low half of a slot, the quotient where the hash has it");
static_assert(kTermShift > kSlotBits, "the term lies above the tag");
static_assert(kHashMultiplier % 2 == 1 && kHashMultiplier < (1u << kKeyBits),
              "an odd multiplier modulo 2^23 is a bijection of the keys");
// At most 2^15 - 3 - 256 strings are ever assigned between two resets: the
// table stays below half full, so a probe finds an empty slot or the entry
// within a couple of steps on any input the hash has not been aimed at.
static_assert(2 * ((1u << kCodeBits) - 3 - 256) < kSlots, "the load factor stays below 1/2");

namespace detail {

// The inverse of an odd number modulo 2^32 (Newton's iteration doubles the
// correct low bits each step: 3, 6, 12, 24, 48 bits after four steps), which
// is its inverse modulo every smaller power of two too.
constexpr uint32_t inverse_of_odd(uint32_t odd) {
  uint32_t x = odd;  // correct in the low 3 bits, since odd * odd = 1 mod 8
  for (int i = 0; i < 4; ++i) x *= 2 - odd * x;
  return x;
}

}  // namespace detail

inline constexpr uint32_t kInverseMultiplier = detail::inverse_of_odd(kHashMultiplier);
static_assert(((kHashMultiplier * kInverseMultiplier) & kKeyMask) == 1, "the multiplier has an inverse");

// The term of a code, and back: code * multiplier modulo 2^15, shifted up.
constexpr uint32_t term_of(uint32_t code) { return code * kPrefixFactor; }
constexpr uint32_t code_of(uint32_t term) { return ((term >> kTermShift) * kInverseMultiplier) & kCodeMask; }
static_assert(code_of(term_of(0)) == 0 && code_of(term_of(257)) == 257 && code_of(term_of(kCodeMask)) == kCodeMask,
              "a term gives back its code");
static_assert((term_of(kCodeMask) & ~kTermMask) == 0, "a term has nothing below its field");

constexpr uint32_t byte_term(uint32_t byte) { return byte * kByteFactor; }
// term may carry anything in its low 16 bits (a slot's tag): they stay out
// of the home slot.
constexpr uint32_t home_slot(uint32_t term, uint32_t byte_term) { return (term ^ byte_term) >> (32 - kSlotBits); }
// The tag a slot holds when it has the string of this byte's term, at
// displacement 0, in the generation (already shifted into place); one more
// for each further probe.
constexpr uint32_t slot_tag(uint32_t byte_term, uint32_t generation_bits) {
  return (byte_term & kTagMask) | generation_bits;
}
static_assert((byte_term(255) & ((1u << (32 - kKeyBits)) - 1)) == 0, "a byte's term leaves the generation and displacement free");

struct EncoderDictionary {
  uint32_t slots[kTableSlots];
  uint32_t generation;        // 1..kGenerations once reset; 0 in a zeroed instance
  uint32_t fallback_entries;  // strings in the fallback lists since the last reset

  // The fallback lists. Only strings whose window was full are in them, so
  // on ordinary input none of this storage is touched. Bit c of
  // has_fallback tells whether code c has a list; fallback_first[c] is read
  // only then. The node arrays are indexed by the child's code and written
  // when that child is put in a list.
  uint64_t has_fallback[kDictionarySize / 64];
  uint16_t fallback_first[kDictionarySize];
  uint16_t fallback_next[kDictionarySize];
  uint8_t fallback_byte[kDictionarySize];
};

}  // namespace zq
