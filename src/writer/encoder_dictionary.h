// The method-18 encoder's dictionary: how it finds the code of a string.
//
// The stream depends only on which strings the dictionary holds and which
// code each one got, never on how a string is found, so the search structure
// is free. Every string the encoder looks up is a known string (its prefix
// code) extended by one byte, so the dictionary is a map from the key
// (prefix code, byte) to the code assigned to that extension.
//
// The map is an open-addressing hash table of 2^16 slots with linear probing
// inside a window of kProbeLimit slots. One 32-bit slot holds a whole entry:
//
//   bits 27..31  generation (which dictionary the entry belongs to)
//   bits 20..26  quotient   (the key bits the slot position does not give)
//   bits 15..19  displacement from the entry's home slot, 0..kProbeLimit-1
//   bits  0..14  the code
//
// The key is 23 bits (a 15-bit code and a byte). Multiplying it by an odd
// constant modulo 2^23 is a bijection; its top 16 bits pick the home slot
// and its low 7 bits are the quotient. Home slot and quotient together give
// back the key, so a slot needs no room for the key itself: an entry matches
// when its generation, quotient and displacement equal those the search
// expects at that probe.
//
// A dictionary reset only moves to the next generation: slots of any other
// generation count as empty. The table is zeroed only when the generations
// run out (one reset in kGenerations), and generation 0 is never current, so
// a zeroed instance (static storage, or a handle instance made with {})
// starts with every slot empty.
//
// Linear probing degrades when many keys share a neighbourhood, which input
// can be made to do on purpose since the hash is fixed. The window bounds
// the probes: a string whose window is full goes to a fallback instead, the
// binary search tree of the children of its prefix keyed by their last byte
// (one tree per prefix code, holding only the children that did not fit).
// A search therefore costs at most kProbeLimit probes plus a walk down one
// tree of at most 256 nodes, whatever the input.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

inline constexpr int kCodeBits = 15;                        // every code is below 2^15
inline constexpr int kKeyBits = kCodeBits + 8;              // (prefix code, byte)
inline constexpr int kSlotBits = 16;
inline constexpr uint32_t kSlots = 1u << kSlotBits;
inline constexpr int kQuotientBits = kKeyBits - kSlotBits;  // 7
inline constexpr int kDisplacementBits = 5;
inline constexpr uint32_t kProbeLimit = 1u << kDisplacementBits;  // 32 slots a window
inline constexpr int kGenerationBits = 32 - kCodeBits - kDisplacementBits - kQuotientBits;  // 5
inline constexpr uint32_t kGenerations = (1u << kGenerationBits) - 1;  // 1..31; 0 is never current
inline constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;
inline constexpr uint32_t kKeyMask = (1u << kKeyBits) - 1;
inline constexpr uint16_t kNoCode = 0xFFFF;

// 2^23 divided by the golden ratio, made odd: Fibonacci hashing on 23 bits.
inline constexpr uint32_t kHashMultiplier = 5184471;

static_assert(kDictionarySize == 1 << kCodeBits, "a prefix code fits its field of the key");
static_assert(kGenerationBits >= 1, "the slot layout fits 32 bits");
static_assert(kHashMultiplier % 2 == 1 && kHashMultiplier < (1u << kKeyBits),
              "an odd multiplier modulo 2^23 is a bijection of the keys");
// At most 2^15 - 3 - 256 strings are ever assigned between two resets: the
// table stays below half full, so a probe finds an empty slot or the entry
// within a couple of steps on any input the hash has not been aimed at.
static_assert(2 * ((1u << kCodeBits) - 3 - 256) < kSlots, "the load factor stays below 1/2");

namespace detail {

// The multiplier's inverse modulo 2^23 (Newton's iteration doubles the
// correct low bits each step: 1, 2, 4, ... 32 >= 23 bits after five steps).
constexpr uint32_t inverse_modulo_key_space(uint32_t odd) {
  uint32_t x = odd;  // correct in the low 3 bits, since odd * odd = 1 mod 8
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x & kKeyMask;
}

// The smallest distance, around the table, between the home slots of two
// children of one prefix: the keys differ by d in 1..255, so their hashes
// by d * multiplier modulo 2^23.
constexpr uint32_t closest_sibling_homes() {
  uint32_t closest = kSlots;
  for (uint32_t d = 1; d < 256; ++d) {
    const uint32_t apart = ((d * kHashMultiplier) & kKeyMask) >> kQuotientBits;
    const uint32_t around = apart < kSlots - apart ? apart : kSlots - apart;
    if (around < closest) closest = around;
  }
  return closest;
}

}  // namespace detail

static_assert(((kHashMultiplier * detail::inverse_modulo_key_space(kHashMultiplier)) & kKeyMask) == 1,
              "the hash can be undone: home slot and quotient give back the key");
// The children of one prefix never compete for a window: their home slots
// lie further apart than two windows, so only strings of different
// prefixes can fill a window.
static_assert(detail::closest_sibling_homes() > 2 * kProbeLimit, "siblings hash far apart");

// Where the search for (prefix, byte) begins and what it expects there: the
// tag is the slot's upper 17 bits for displacement 0 (one more per probe).
struct SlotKey {
  uint32_t home;
  uint32_t tag;
};

inline SlotKey slot_key(uint32_t prefix, uint32_t byte, uint32_t generation) {
  const uint32_t hash = ((prefix << 8 | byte) * kHashMultiplier) & kKeyMask;
  return {hash >> kQuotientBits,
          generation << (kQuotientBits + kDisplacementBits) | (hash & ((1u << kQuotientBits) - 1)) << kDisplacementBits};
}

struct EncoderDictionary {
  uint32_t slots[kSlots];
  uint32_t generation;        // 1..kGenerations once reset; 0 in a zeroed instance
  uint32_t fallback_entries;  // strings in the fallback trees since the last reset

  // The fallback trees. Only strings whose window was full are in them, so
  // on ordinary input none of this storage is touched. Bit c of
  // has_fallback tells whether code c has a tree; fallback_root[c] is read
  // only then. The node arrays are indexed by the child's code and written
  // when that child is put in a tree.
  uint64_t has_fallback[kDictionarySize / 64];
  uint16_t fallback_root[kDictionarySize];
  uint8_t suffix_byte[kDictionarySize];
  uint16_t lesser_sibling[kDictionarySize];
  uint16_t greater_sibling[kDictionarySize];
};

}  // namespace zq
