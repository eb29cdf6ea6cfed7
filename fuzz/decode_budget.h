// What decoding an entry may cost a fuzz run. An entry's original_size
// bounds its decoding, but a mutated entry may declare tens of megabytes
// and its codes legitimately reach them from a few kilobytes: under the
// sanitizers that is seconds per read. So each target reads an entry in
// full only when the most it can decode stays within a budget that grows
// with the input, and otherwise reads it up to the budget (stopping its
// sink or pull loop) or not at all. Entries within the budget keep every
// check, the size bound among them: an entry whose codes reach past a
// declared size within the budget is still read to that bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqfuzz {

// Decoded bytes an entry may cost per read: 1 MiB plus 8 bytes for every
// byte of the input.
inline uint64_t decode_budget(size_t input_size) { return (uint64_t{1} << 18) + 4 * uint64_t{input_size}; }

// The most bytes decoding an entry can produce before it ends. A stored
// entry gives its data area. An LZW code stands for at most one byte more
// than the longest string made before it, so the k-th code of a stream (9
// bits or more each for method 18, 12 for method 16) stands for at most k
// bytes, and never for more than the dictionary holds. Decoding stops at
// the first byte beyond original_size, except for a record entry, whose
// length bytes are decoded but not counted, so only its stream bounds it.
inline uint64_t decode_work(uint8_t method, uint64_t stored_size, uint64_t original_size, bool record) {
  if (method == 0) return stored_size;
  if (method != 16 && method != 18) return 0;  // refused before any byte is read
  const uint64_t codes = stored_size * 8 / (method == 16 ? 12 : 9) + 1;
  const uint64_t longest = method == 16 ? 4096 : 32768;
  const uint64_t by_stream = codes < longest ? codes * (codes + 1) / 2 : codes * longest;
  if (record) return by_stream;
  return by_stream < original_size + 1 ? by_stream : original_size + 1;
}

}  // namespace zqfuzz
