// The cursor over the selected entry: what the decoders and the pull
// reading (pull_reading.h) consume of it beyond the byte source and the
// output stage, inside the reader instance. The decoder tables are its last
// member: they are always written before they are read, and reader_clear
// leaves them alone.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

// Decoder tables (method 18 uses all 32768 entries, method 16 the first 4096).
// For each code, in one 8-byte record: where in the entry's decoded bytes
// its string came out last (the low 32 bits of the position, see History),
// the code of the string without its last byte, and the string's length.
// Its last byte is in an array of its own: only a string rebuilt along the
// prefix links needs it. (A string's first byte needs no room: it is the
// first byte the string puts out.) Then the recent decoded bytes themselves,
// from which a string is copied while it is still there. Every part is
// written before it is read, so none needs clearing.
inline constexpr int kHistorySize = 1 << 17;
// Readable bytes past the end of any string in the history: its copies move
// whole 16-byte blocks, the last one running past the string.
inline constexpr int kHistoryMargin = 16;
struct DecoderEntry {
  uint32_t position;
  uint16_t prefix;
  uint16_t length;
};
static_assert(sizeof(DecoderEntry) == 8);
struct DecoderTables {
  DecoderEntry entry[kDictionarySize];
  uint8_t last_byte[kDictionarySize];
  uint8_t history[kHistorySize + kHistoryMargin];
};

// Where a dictionary decoder's history stands (history.h), kept between the
// calls of a suspended decoder: the position of its first byte and the
// bytes it holds, and when the next age-out is due.
struct HistoryState {
  uint64_t base;
  uint64_t age_out_at;
  uint32_t fill;
};

// A dictionary decoder between two codes, for the pull reading of
// zq_reader_read_some: what its loop keeps in registers, written out when it
// suspends and read back when it resumes.
struct DictionaryState {
  uint8_t phase;           // DecoderPhase (decoders.h)
  uint8_t max_bits;        // method 18: from the stream's first byte
  uint8_t width;           // method 18: the code width now
  uint8_t previous_first;  // the previous string's first byte
  uint16_t last_code;      // the highest entry assigned
  uint16_t previous;       // the previous code
  uint32_t previous_length;
  uint32_t previous_start; // the stamp where the previous string came out
  uint64_t bits;           // method 18: the bits at hand, from bit 63 down
  uint32_t bit_count;
  bool group_start;        // method 16: the next code starts a byte group
  uint8_t kept_half;       // method 16: the low half of the group's middle byte
  HistoryState history;
};

// The pull reading of one entry (zq_reader_open_entry, zq_reader_read_some).
// The decoded bytes not yet handed out lie in the history (dictionary
// methods, from `sent` to the history's fill) or in the read buffer (the
// stored method, up to `stored_end`); bytes the conversions made that did
// not fit the caller's buffer wait in `carry`.
struct PullState {
  bool open;               // an entry is open for pull reading
  bool decoder_ended;      // the decoder gave its result (decoder_result)
  bool finished;           // the result is final: `result` on every call
  bool record_overflowed;  // the record layer dropped a byte beyond the size
  uint8_t method;
  uint8_t stage;           // PullStage (pull_reading.cpp)
  uint8_t carry_count;
  uint8_t carry_at;
  uint8_t carry[8];
  int32_t decoder_result;  // 0 or the code the decoder ended with
  int32_t result;          // 0 or the code every later call gives
  uint32_t sent;           // history offset of the first byte not handed out
  int32_t stored_end;      // stored method: read buffer bytes that may go out
  uint8_t* out;            // during a read: the caller's buffer,
  uint32_t out_room;       // its size
  uint32_t out_fill;       // and the bytes a conversion put there
  DictionaryState decoder;
};

struct EntryCursor {
  // The selected entry's data area ends at data_end; once it is decoded
  // the rest of it not yet read must still be found in the file.
  bool data_unchecked;
  uint64_t data_end;
  float legacy_percent;      // WREDUCAO's progress once decoding ended
  PullState pull;
  DecoderTables tables;
};

}  // namespace zq
