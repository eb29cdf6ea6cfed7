// Method 18: LZW with code widths of 9 to max_bits bits, changed only by
// escape pairs.
//
// States:
//   literal  after the max_bits byte and after every clear: width 9,
//            last_code 256; the next code is a root and stands for its byte.
//   codes    every further code is a root, an assigned entry, the entry this
//            very step assigns (last_code + 1), or the escape code 256 with a
//            sub-code: 0 ends the stream, 1 widens by one bit, 2 clears (back
//            to literal).
// Refused with ZQ_ERR_BAD_CODE, the faulty code delivering nothing: max_bits
// outside 9 to 15, a literal above 255 (the escape code included), a code
// above last_code + 1, the code capacity + 1 once the dictionary is full, a
// widen past max_bits, any other sub-code.
//
// Invariant: entries 257..last_code were all assigned since the last start or
// clear, and each one's prefix is a root or a lower assigned entry. The checks
// above keep it, so every walk stays within them. An entry's string is as long
// as its prefix's plus one, so entry k is at most k - 255 bytes long and no
// string exceeds capacity - 255 = 2^max_bits - 258 bytes: the 32768-byte
// buffer holds any string with max_bits up to 15.
#include <bit>
#include <cstddef>
#include <cstring>

#include "reader/byte_source.h"
#include "reader/decoders.h"
#include "reader/block_history.h"
#include "reader/history.h"
#include "reader/pull_history.h"

namespace zq {

namespace {

constexpr uint16_t kEscape = 256;
constexpr unsigned kStartWidth = 9;
constexpr unsigned kLowestMaxBits = 9;
constexpr unsigned kHighestMaxBits = 15;
constexpr uint16_t kNoPrefix = 0xFFFF;

static_assert((1u << kHighestMaxBits) <= kDictionarySize,
              "every code up to capacity + 1 has an entry");
static_assert((1u << kHighestMaxBits) - 3 + 1 < kDictionarySize,
              "the entry past a full dictionary's last code, capacity + 1, is in the table");
static_assert((1u << kHighestMaxBits) - 258 <= (1u << 15),
              "the longest string fits the history's margin");

// The eight bytes at p as a number, the first the most significant.
inline uint64_t load_big_endian64(const uint8_t* p) {
  return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
         uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | uint64_t{p[7]};
}

// Codes packed most significant bit first, back to back. A byte is taken
// only when the bits at hand are fewer than the width, so the legacy
// percent counts exactly the bytes the codes so far needed.
//
// The bits at hand sit at the top of a 64-bit word; the read position and
// the buffer's fill stay in registers, written back to the byte source
// before each refill and when the reader goes. With kEveryByte (a host that
// may read the percent at any byte) the position is also written back at
// every byte, and bytes are taken one at a time.
//
// Without it (a block sink, whose host sees only how much of the entry was
// read), a code short of bits tops the word up to 56 bits or more in one
// step while the buffer holds eight bytes more (three 15-bit codes then
// come from the word alone); the bytes taken ahead are given back when the
// reader goes, so the count it leaves is the same. A refill still comes
// exactly when a needed byte is missing: by then the byte-at-a-time reader
// has taken every byte of the buffer too, and holds the same bits.
template <bool kEveryByte>
struct BitReader {
  Reader& r;
  int32_t position;
  int32_t fill;
  uint64_t bits = 0;  // the next `count` bits of the stream, from bit 63 down
  unsigned count = 0;

  // Resumes with the bits a suspended decoder held (none at the start).
  BitReader(Reader& reader, uint64_t held, unsigned held_count)
      : r(reader),
        position(reader.source.read_position),
        fill(reader.source.fill_count),
        bits(held),
        count(held_count) {}
  BitReader(const BitReader&) = delete;
  // Keeps the bits at hand in s for the decoder's resumption, none given
  // back: the byte source stands after every byte they came from.
  void suspend(DictionaryState& s) {
    s.bits = bits;
    s.bit_count = count;
    count = 0;
  }
  // Gives back the whole bytes held beyond the codes read. They came from
  // the buffer as it is now: only the top-up takes bytes ahead, and the
  // first code after a refill leaves fewer than 8 bits over. A failed
  // refill leaves nothing to give back (see read).
  ~BitReader() { r.source.read_position = position - static_cast<int32_t>(count / 8); }

  int read(unsigned width, uint16_t* code) {
    if constexpr (!kEveryByte) {
      if (count < width && fill - position >= 8) {
        // count is below 64: the whole bytes that fit below the bits held.
        bits |= load_big_endian64(r.source.read_buffer + position) >> count;
        position += static_cast<int32_t>((63 - count) >> 3);
        count |= 56;
      }
    }
    while (count < width) {
      if (position == fill) [[unlikely]] {
        r.source.read_position = position;
        const int err = refill_read_buffer(r.source);
        position = r.source.read_position;
        fill = r.source.fill_count;
        if (err != 0) {
          // Every byte taken counts, none is given back.
          count = 0;
          return err;
        }
      }
      bits |= uint64_t{r.source.read_buffer[position++]} << (56 - count);
      if constexpr (kEveryByte) r.source.read_position = position;
      count += 8;
    }
    *code = static_cast<uint16_t>(bits >> (64 - width));
    bits <<= width;
    count -= width;
    return 0;
  }
};

// What a run of strings (below) takes over and gives back: the bits at
// hand and the read position, the history's fill, the last code assigned
// and the previous code.
struct StringRun {
  uint64_t word;
  uint32_t count;
  int32_t position;
  uint32_t fill;
  uint16_t last;
  uint16_t before;
};

// The escape code's length in the table: longer than any run of strings
// lets a string be (see run_strings), so that a run stops before the escape
// code at the check of the string's length, with no test of its own.
constexpr uint16_t kEscapeLength = 0xFFFF;

// The entry {position, prefix, length} as a code makes it, in one store.
[[gnu::always_inline]] inline void make_entry(DecoderEntry& entry, uint32_t position, uint16_t prefix,
                                              uint32_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t packed = uint64_t{position} | uint64_t{prefix} << 32 | uint64_t{length} << 48;
    static_assert(offsetof(DecoderEntry, prefix) == 4 && offsetof(DecoderEntry, length) == 6);
    std::memcpy(&entry, &packed, sizeof packed);
  } else {
    entry = {position, prefix, static_cast<uint16_t>(length)};
  }
}

// The loop of a run of strings, a function of its own so that everything it
// carries from one code to the next stays in registers (inlined, with the
// decoder's loop state live around it, much of it went to stack slots),
// made for each code width so that it shifts by constants. Everything it
// reads lies at fixed offsets in r: the tables, the history and the read
// buffer.
//
// The entry the next code would assign, the previous string and that
// code's first byte, is written before the code's own entry is read (at
// the start of the run, then after each string): a code that stands for
// that very entry then finds it like any other, its string the previous
// string's bytes and one more. The write is harmless when the run stops
// before the code: the entry is above the last code assigned, not read
// before it is assigned again; with the dictionary full it is capacity + 1,
// which no code reaches (kDictionarySize has room).
//
// The byte past the last string is always that string's first byte (the
// run writes it there at its start and after each string), so that the
// copy of such an entry, from where the previous string starts, takes it
// as its last byte. The history's margin has room for it.
//
// Stamps are kept as such: a string's source is `age` bytes before `at`,
// in the buffer when its age is no more than the fill (modulo 2^32, as
// HistoryCore::find has it).
template <unsigned kWidth>
[[gnu::noinline]] StringRun run_string_loop(Reader& r, StringRun run, uint16_t capacity, ptrdiff_t top_up_below,
                                             uint32_t limit, uint32_t base_stamp) {
  DecoderTables& t = r.cursor.tables;
  uint64_t word = run.word;
  unsigned count = run.count;
  ptrdiff_t position = run.position;
  uint32_t fill = run.fill;
  uint32_t stamp = base_stamp + fill;
  // The code the next string assigns; past capacity once the dictionary
  // is full, when it assigns none.
  uint32_t next = run.last + 1u;
  uint16_t before = run.before;
  // The previous string's stamp and length are its code's entry's (the
  // decoder's loop keeps them so), and it ends at the fill.
  const DecoderEntry previous = t.entry[before];
  make_entry(t.entry[next], previous.position, before, previous.length + 1u);
  t.history[fill] = t.history[fill - previous.length];
  for (;;) {
    if (count < kWidth) {
      if (position > top_up_below) break;
      word |= load_big_endian64(r.source.read_buffer + position) >> count;
      position += static_cast<ptrdiff_t>((63 - count) >> 3);
      count |= 56;
    }
    const uint32_t code = static_cast<uint32_t>(word >> (64 - kWidth));
    // The highest code allowed: next, or with the dictionary full capacity.
    const uint32_t top = next <= capacity ? next : capacity;
    if (code > top) break;
    const DecoderEntry e = t.entry[code];
    const uint32_t length = e.length;
    if (fill + length > limit) break;
    word <<= kWidth;
    count -= kWidth;
    uint8_t* const at = t.history + fill;
    const uint32_t age = stamp - e.position;
    uint8_t first;
    if (age <= fill) [[likely]] {
      first = copy_string(t, at - age, static_cast<uint16_t>(code), length, at);
    } else {
      first = copy_string(t, nullptr, static_cast<uint16_t>(code), length, at);
      // Rebuilt, the entry being made ends in the byte its table does not
      // hold yet: its first.
      if (code == next) at[length - 1] = first;
    }
    at[length] = first;
    t.last_byte[next] = first;
    t.entry[code].position = stamp;
    const uint32_t here = stamp;
    fill += length;
    stamp += length;
    next += next <= capacity ? 1u : 0u;
    make_entry(t.entry[next], here, static_cast<uint16_t>(code), length + 1);
    before = static_cast<uint16_t>(code);
  }
  return {word, count, static_cast<int32_t>(position), fill, static_cast<uint16_t>(next - 1), before};
}

// The codes that need nothing but their string, as many as come one after
// the other: the loop above stops before a code that would need more (the
// escape code, a code to refuse, fewer than eight bytes left in the read
// buffer when the word of bits needs topping up, or a string that does not
// fit the history's limit: see BlockHistory), leaving it and everything
// after it to the decoder's own loop. Each string it takes is the decoder's
// own for that code, put out in the same way (see method18_body).
template <class Bits, class Hist>
[[gnu::always_inline]] inline void run_strings(Reader& r, Bits& bits, Hist& history, unsigned width,
                                               uint16_t capacity, uint16_t& last_code, uint16_t& previous,
                                               uint32_t& previous_start, uint32_t& previous_length,
                                               uint8_t& previous_first) {
  const uint32_t start_fill = history.fill();
  const StringRun in{bits.bits, bits.count, bits.position, start_fill, last_code, previous};
  // There are eight bytes to top the word up from at a position up to this.
  const ptrdiff_t top_up_below = bits.fill - 8;
  // No string of the run goes further than this, so that the escape
  // code's length stops it.
  const uint32_t history_limit = history.limit();
  const uint32_t run_limit = start_fill + (kEscapeLength - 1u);
  const uint32_t limit = history_limit < run_limit ? history_limit : run_limit;
  const uint32_t base_stamp = history.base_stamp();
  StringRun run = in;
  switch (width) {
#define ZQ_WIDTH_(w) \
  case w:            \
    run = run_string_loop<w>(r, in, capacity, top_up_below, limit, base_stamp); \
    break;
    ZQ_WIDTH_(9) ZQ_WIDTH_(10) ZQ_WIDTH_(11) ZQ_WIDTH_(12) ZQ_WIDTH_(13) ZQ_WIDTH_(14) ZQ_WIDTH_(15)
#undef ZQ_WIDTH_
  }
  bits.bits = run.word;
  bits.count = run.count;
  bits.position = run.position;
  history.set_fill(run.fill);
  last_code = run.last;
  if (run.fill != start_fill) {
    // The last string came out last, at the buffer's end.
    const DecoderEntry e = r.cursor.tables.entry[run.before];
    previous = run.before;
    previous_start = e.position;
    previous_length = e.length;
    previous_first = r.cursor.tables.history[run.fill - e.length];
  }
}

}  // namespace

// The decoder from where s stands (kPhaseStart for a new one) until the
// stream ends, a fault, or pause asks it to stop between two codes: then s
// holds everything to go on with and the result is kSuspended.
template <class Out, class Hist, class Pause>
[[gnu::always_inline]] inline int method18_body(Reader& r, Out& stage, Hist& history, DictionaryState& s,
                                                Pause pause) {
  DecoderTables& t = r.cursor.tables;
  if (s.phase == kPhaseStart) {
    uint8_t max_bits = 0;
    if (int err = take_byte(r.source, &max_bits)) return err;
    if (max_bits < kLowestMaxBits || max_bits > kHighestMaxBits) return ZQ_ERR_BAD_CODE;
    s.max_bits = max_bits;
    // The roots, and the escape code's entry (never read as a string, but
    // age_out goes over every entry up to last_code). A root's stamp is
    // that of the byte just before the buffer's first, which the buffer
    // never holds, until the root comes out.
    const uint32_t gone = history.base_stamp() - 1;
    for (unsigned i = 0; i < 256; ++i) {
      t.entry[i] = {gone, kNoPrefix, 1};
      t.last_byte[i] = static_cast<uint8_t>(i);
    }
    t.entry[kEscape] = {gone, kNoPrefix, kEscapeLength};
    t.last_byte[kEscape] = 0;
    s.phase = kPhaseLiteral;
  }
  const uint8_t max_bits = s.max_bits;
  const uint16_t capacity = static_cast<uint16_t>((1u << max_bits) - 3);
  BitReader<!Out::kTakesReadRuns> bits(r, s.bits, s.bit_count);
  unsigned width = s.width;
  uint16_t last_code = s.last_code;
  uint16_t code = 0;
  uint32_t previous_start = s.previous_start;
  uint16_t previous = s.previous;
  uint8_t previous_first = s.previous_first;
  uint32_t previous_length = s.previous_length;
  if (s.phase == kPhaseCodes) goto codes;
  for (;;) {
    // literal
    width = kStartWidth;
    last_code = 256;
    if (int err = bits.read(width, &code)) return err;
    if (code > 255) return ZQ_ERR_BAD_CODE;
    {
      uint8_t* literal = history.reserve(1);
      *literal = static_cast<uint8_t>(code);
      previous_start = history.stamp_here(last_code + 1u);
      t.entry[code].position = previous_start;  // as for every code (run_strings reads it)
      if (!pass_on(stage, history, literal, 1)) return ZQ_ERR_SIZE;
    }
    previous = code;
    previous_first = static_cast<uint8_t>(code);
    previous_length = 1;

  codes:
    for (;;) {
      if constexpr (Pause::kCanPause) {
        if (pause(history)) {
          s.phase = kPhaseCodes;
          s.width = static_cast<uint8_t>(width);
          s.last_code = last_code;
          s.previous_start = previous_start;
          s.previous = previous;
          s.previous_first = previous_first;
          s.previous_length = previous_length;
          bits.suspend(s);
          return kSuspended;
        }
      }
      if constexpr (Hist::kRunsStrings) {
        run_strings(r, bits, history, width, capacity, last_code, previous, previous_start, previous_length,
                    previous_first);
      }
      if (int err = bits.read(width, &code)) return err;
      if (code == kEscape) {
        uint16_t sub = 0;
        if (int err = bits.read(width, &sub)) return err;
        if (sub == 0) return 0;
        if (sub == 1 && width < max_bits) {
          ++width;
          continue;
        }
        if (sub == 2) break;
        return ZQ_ERR_BAD_CODE;
      }
      // last_code <= capacity <= 32765: next cannot overflow.
      const uint16_t next = static_cast<uint16_t>(last_code + 1);
      if (code > next || code > capacity) return ZQ_ERR_BAD_CODE;
      uint32_t length;
      uint8_t* at;
      uint8_t first;
      if (code < next) {
        length = t.entry[code].length;
        at = history.reserve(length);
        first = put_string(t, history, code, length, t.entry[code].position, at);
      } else {
        // The entry being made: the previous string and its own first byte.
        length = previous_length + 1u;
        first = previous_first;
        at = history.reserve(length);
        put_string(t, history, previous, previous_length, previous_start, at);
        at[length - 1] = first;
      }
      const uint32_t here = history.stamp_here(last_code + 1u);
      if (!pass_on(stage, history, at, length)) return ZQ_ERR_SIZE;
      if (last_code < capacity) {
        // The previous string and this string's first byte came out
        // together at previous_start.
        last_code = next;
        t.entry[next] = {previous_start, previous, static_cast<uint16_t>(previous_length + 1)};
        t.last_byte[next] = first;
      }
      t.entry[code].position = here;  // the most recent copy stays longest
      previous_start = here;
      previous = code;
      previous_first = first;
      previous_length = length;
    }
  }
}

template <class Out>
int decode_method18(Reader& r, Out& output) {
  return run_with_history(r, output, [&r](Out& local, auto& history) {
    DictionaryState s{};
    return method18_body(r, local, history, s, NeverPause{});
  });
}

int resume_method18(Reader& r, uint64_t* room, uint32_t chunk) {
  return resume_with(r, room, chunk, [&r](PullOutput& stage, PullHistory& history, ChunkPause pause) {
    return method18_body(r, stage, history, r.cursor.pull.decoder, pause);
  });
}

#define ZQ_INSTANTIATE_(Out) template int decode_method18(Reader&, Out&);
ZQ_FOR_EACH_OUTPUT(ZQ_INSTANTIATE_)
#undef ZQ_INSTANTIATE_

}  // namespace zq
