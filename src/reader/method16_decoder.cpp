// Method 16: LZW with fixed 12-bit codes, two codes in three bytes, no header
// byte. Codes: 0-255 roots, 256-4092 entries, 4093 restart, 4094 end, 4095
// never assigned.
//
// States:
//   literal  at the start and after every restart code: last_code 255; the
//            next code stands for its low eight bits, whatever its value (a
//            first code 4094 delivers 0xFE and decoding goes on).
//   codes    every further code is the end code, the restart code, an entry
//            up to last_code, or the entry this very step assigns
//            (last_code + 1).
// Refused with ZQ_ERR_BAD_CODE, the faulty code delivering nothing: a code
// above last_code + 1, and a walk that would start at or pass an entry not
// assigned since the last start or restart. A literal above 255 names no
// assigned entry, so an entry built on it is marked as unusable (length 0)
// and so is every entry built on one of those; a walk from a marked entry,
// or the "last_code + 1" step right after such a literal, is refused.
//
// Invariant: entries 256..last_code were assigned since the last start or
// restart; an unmarked one has a root or a lower unmarked entry as prefix. So
// every walk stays within them, and no string exceeds 4092 - 255 + 1 = 3838
// bytes.
#include "reader/byte_source.h"
#include "reader/decoders.h"
#include "reader/block_history.h"
#include "reader/history.h"
#include "reader/pull_history.h"

namespace zq {

namespace {

constexpr uint16_t kHighestEntry = 4092;
constexpr uint16_t kRestart = 4093;
constexpr uint16_t kEnd = 4094;
constexpr uint16_t kNoPrefix = 0xFFFF;

static_assert(4096 <= kDictionarySize);
static_assert(kHighestEntry - 255 + 1 <= (1u << 15),
              "the longest string fits the history's margin");

// Two codes per three bytes A B C: A:B>>4, then (B&15):C. The packing runs on
// across restart codes.
struct CodeReader12 {
  Reader& r;
  bool group_start = true;
  uint8_t kept_half = 0;

  int read(uint16_t* code) {
    uint8_t a = 0;
    if (int err = take_byte(r.source, &a)) return err;
    if (!group_start) {
      group_start = true;
      *code = static_cast<uint16_t>(kept_half << 8 | a);
      return 0;
    }
    uint8_t b = 0;
    if (int err = take_byte(r.source, &b)) return err;
    group_start = false;
    kept_half = b & 0x0F;
    *code = static_cast<uint16_t>(a << 4 | b >> 4);
    return 0;
  }
};

}  // namespace

// The decoder from where s stands (kPhaseStart for a new one) until the
// stream ends, a fault, or pause asks it to stop between two codes: then s
// holds everything to go on with and the result is kSuspended.
template <class Out, class Hist, class Pause>
[[gnu::always_inline]] inline int method16_body(Reader& r, Out& stage, Hist& history, DictionaryState& s,
                                                Pause pause) {
  DecoderTables& t = r.cursor.tables;
  if (s.phase == kPhaseStart) {
    for (unsigned i = 0; i < 256; ++i) {
      t.entry[i] = {0, kNoPrefix, 1};
      t.last_byte[i] = static_cast<uint8_t>(i);
    }
    s.group_start = true;
    s.phase = kPhaseLiteral;
  }
  CodeReader12 codes{r, s.group_start, s.kept_half};
  uint16_t last_code = s.last_code;
  uint16_t code = 0;
  uint8_t first = 0;
  uint32_t previous_start = s.previous_start;
  uint16_t previous = s.previous;
  uint16_t previous_first = s.previous_first;
  uint32_t previous_length = s.previous_length;
  if (s.phase == kPhaseCodes) goto codes_loop;
  for (;;) {
    // literal
    last_code = 255;
    if (int err = codes.read(&code)) return err;
    first = static_cast<uint8_t>(code);
    {
      uint8_t* literal = history.reserve(1);
      *literal = first;
      previous_start = history.stamp_here(last_code + 1u);
      if (!pass_on(stage, history, literal, 1)) return ZQ_ERR_SIZE;
    }
    previous = code;
    previous_first = first;
    previous_length = code <= 255 ? 1 : 0;  // 0: names no assigned entry

  codes_loop:
    for (;;) {
      if constexpr (Pause::kCanPause) {
        if (pause(history)) {
          s.phase = kPhaseCodes;
          s.last_code = last_code;
          s.previous_start = previous_start;
          s.previous = previous;
          s.previous_first = static_cast<uint8_t>(previous_first);
          s.previous_length = previous_length;
          s.group_start = codes.group_start;
          s.kept_half = codes.kept_half;
          return kSuspended;
        }
      }
      if (int err = codes.read(&code)) return err;
      if (code == kEnd) return 0;
      if (code == kRestart) break;
      const uint16_t next = static_cast<uint16_t>(last_code + 1);
      if (code > next) return ZQ_ERR_BAD_CODE;
      uint32_t length;
      uint8_t* at;
      if (code < next) {
        length = t.entry[code].length;
        if (length == 0) return ZQ_ERR_BAD_CODE;
        at = history.reserve(length);
        put_string(t, history, code, length, t.entry[code].position, at);
        first = at[0];
      } else {
        if (previous_length == 0) return ZQ_ERR_BAD_CODE;
        length = previous_length + 1;
        first = static_cast<uint8_t>(previous_first);
        at = history.reserve(length);
        put_string(t, history, previous, previous_length, previous_start, at);
        at[length - 1] = first;
      }
      const uint32_t here = history.stamp_here(last_code + 1u);
      if (!pass_on(stage, history, at, length)) return ZQ_ERR_SIZE;
      if (last_code < kHighestEntry) {
        last_code = next;
        t.entry[next] = {previous_start, previous,
                         static_cast<uint16_t>(previous_length == 0 ? 0 : previous_length + 1)};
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
int decode_method16(Reader& r, Out& output) {
  return run_with_history(r, output, [&r](Out& local, auto& history) {
    DictionaryState s{};
    return method16_body(r, local, history, s, NeverPause{});
  });
}

int resume_method16(Reader& r, uint64_t* room, uint32_t chunk) {
  return resume_with(r, room, chunk, [&r](PullOutput& stage, PullHistory& history, ChunkPause pause) {
    return method16_body(r, stage, history, r.cursor.pull.decoder, pause);
  });
}

#define ZQ_INSTANTIATE_(Out) template int decode_method16(Reader&, Out&);
ZQ_FOR_EACH_OUTPUT(ZQ_INSTANTIATE_)
#undef ZQ_INSTANTIATE_

}  // namespace zq
