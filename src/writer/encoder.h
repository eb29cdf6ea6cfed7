// The method-18 encoder: turns an entry's bytes into the method-18 code
// stream.
//
// The dictionary holds, for every assigned code, its string's last byte and
// three links: the first child (the first code assigned to a one-byte
// extension of this code's string) and two siblings that order the children
// of one parent by their last byte. The children of every code thus form an
// unbalanced binary search tree rooted at its first child.
//
// Widening is lazy: a widen pair goes out only right before a code that does
// not fit the current width. The dictionary is cleared as soon as its last
// code, `capacity`, has been assigned.
#pragma once

#include <cstdint>

#include "writer/writer.h"

namespace zq {

// Begins a method-18 stream: the max_bits byte into the write buffer, the
// emitter's pending bits cleared, the dictionary reset.
void start_method18(Writer& w);

// Encodes length bytes (nothing when length is 0 or below). The state
// carries over from one call to the next, so the chunking never changes the
// stream.
void encode_method18(Writer& w, const uint8_t* data, int32_t length);

// Ends the stream: the widen pairs the final code needs, the final code, the
// end pair and three padding codes. Only for an entry that received bytes.
void end_method18(Writer& w);

}  // namespace zq
