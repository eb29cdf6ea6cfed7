// The method-18 encoder: turns an entry's bytes into the method-18 code
// stream.
//
// For each byte it looks up the string matched so far extended by that
// byte; when the dictionary has it, the match grows, otherwise the longer
// string gets the next code, the code of the shorter one goes out and the
// match starts again from the byte. How strings are found (a hash table of
// (prefix code, byte) keys with a bounded fallback) is in
// encoder_dictionary.h; it has no bearing on the stream.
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
