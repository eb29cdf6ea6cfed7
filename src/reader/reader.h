// A reader instance: everything one open archive and the decoding of its
// entries need, in one block of caller-owned (or, for the exports, static)
// storage. Nothing of the library's reading code reaches any other state,
// so instances in different threads never meet.
//
// No member has a constructor, and a zeroed instance has nothing open;
// reader_clear makes one of any storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format/headers.h"
#include "frame/io.h"
#include "reader/salvage_state.h"
#include "zq.h"
#include "zqwin32.h"

namespace zq {

inline constexpr int kReadBufferSize = 2048;
inline constexpr int kOutBlockSize = 1 << 16;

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

// Where the record layer (record_layer.h) stands in a record: its length
// prefix, the length word that follows a prefix in mode 0x40, or its data.
// A zeroed reader stands at a prefix.
enum class RecordState : uint8_t { prefix, length_word, data };

// Where the reader stands. A zeroed reader is closed.
enum class ReaderPhase : uint8_t {
  closed,    // no archive open
  open,      // an archive open, no entry selected for decoding
  selected,  // an entry selected and prepared, not yet decoded
  decoding,  // inside a decode: the legacy percent follows the byte source
};

// The output stage an entry gets: the conversion stage (its conversions, or
// none), or the record layer in front of it.
enum class OutputStage : uint8_t { conversions, record };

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

struct Reader {
  // The archive's I/O, and the state of the built-in forms behind it.
  zq_io io;
  ReaderPhase phase;
  FileIo file;
  MemoryIo memory;
  // An I/O that cannot seek is read through `forward`, which io then is:
  // the reader goes forward only, and reports ESPIPE for what would need
  // bytes further back than it holds.
  bool forward_only;
  ForwardIo forward;

  // Directory.
  EntryInfo entry;           // the entry header read last
  uint8_t entry_bytes[kEntryHeaderSize];  // that header as stored
  EntryInfo failure_record;  // name always empty
  ArchiveFields header;      // the archive header found last
  uint64_t next_header;      // next-header position of the header read last
  uint64_t archive_offset;   // where the current archive header starts
  uint32_t visited_count;    // NETX_ZQD calls since the archive header was found

  // The handle API's walk: the archive it is in (its own copy: decoding an
  // entry of another archive loads that one's header into `header`) and
  // where it stands.
  ArchiveFields walk_header;
  uint64_t walk_archive_offset;
  uint32_t walk_index;       // archives before this one
  uint32_t walk_count;       // entries of this archive the walk has given
  uint64_t walk_position;    // where its next entry header stands
  bool walk_archive_given;   // zq_reader_next_archive gave this archive
  bool walk_ended;           // an error or the end: nothing further

  // The salvage walk (salvage.h), apart from the walk above.
  SalvageState salvage;

  // Option switches and the conversion stage's members.
  bool ebcdic_to_ascii;
  bool lf_to_crlf;
  bool fixed_lines;
  bool fixed_mode;           // fixed_lines asked and line_length nonzero
  uint16_t break_column;
  OutputStage stage;
  // Counts of the entry being decoded, in 64 bits: a hostile entry can
  // decode far more than 2^32 bytes before the size check would see it.
  uint64_t delivered_count;  // bytes handed to the host, inserted ones included
  uint64_t inserted_count;   // CR and LF bytes the conversions added
  // Decoded bytes (record entries: data bytes) the entry may still yield
  // before it has produced more than its original_size.
  uint64_t decode_room;
  bool overran;              // decoding stopped there: the size check fails
  uint16_t crc;              // CRC register of the entry being decoded

  // Record layer.
  uint8_t record_mode;       // second descriptor byte AND 0xC0
  RecordState record_state;
  uint16_t record_count;
  uint16_t record_length;

  // Byte source. The buffer holds bytes of the selected entry's data area
  // only: a refill never reads past stored_size, so every byte handed out
  // belongs to the entry. Bytes handed out since decoding began are
  // consumed_base + read_position.
  uint8_t read_buffer[kReadBufferSize];
  int32_t fill_count;        // bytes the last refill delivered
  int32_t read_position;     // next byte to hand out
  uint32_t stored_remaining; // bytes of the entry's data not yet read from the file
  uint32_t consumed_base;    // bytes handed out before the last refill
  // The selected entry's data area ends at next_header; once it is decoded
  // the rest of it not yet read must still be found in the file.
  bool data_unchecked;
  uint64_t data_end;
  float legacy_percent;      // WREDUCAO's progress once decoding ended

  // Where decoded bytes go: the host's per-byte callback (the exports), or a
  // block sink fed from out_block.
  OutputCallback callback;
  zq_sink sink;
  void* sink_context;
  bool sink_stopped;

  // The handle API's record of the latest failure (zq_reader_error); the
  // reading code itself only returns codes (frame/codes.h).
  int32_t last_error;

  PullState pull;

  DecoderTables tables;
  uint8_t out_block[kOutBlockSize];
};

static_assert(std::is_trivially_default_constructible_v<Reader> && std::is_standard_layout_v<Reader>,
              "a Reader is made in place without writing its storage");
static_assert(offsetof(Reader, out_block) == offsetof(Reader, tables) + sizeof(DecoderTables) &&
                  sizeof(Reader) - offsetof(Reader, out_block) - kOutBlockSize < alignof(Reader),
              "the tables and the output block are the last members");

// Makes r a reader with nothing open and no error, whatever its storage
// held. Only the members before the decoder tables are written (zeroed):
// the tables and the output block are always written before they are read,
// so their pages are left alone until a decoder or a scan for an archive
// header uses them. Of storage fresh from the system, a reader that lists
// an archive or decodes small entries keeps only the pages it needs.
inline void reader_clear(Reader& r) { std::memset(static_cast<void*>(&r), 0, offsetof(Reader, tables)); }

inline bool reader_is_open(const Reader& r) { return r.phase != ReaderPhase::closed; }
// Gives up a selection not yet decoded; the archive stays as it was.
inline void drop_selection(Reader& r) {
  if (r.phase == ReaderPhase::selected) r.phase = ReaderPhase::open;
}

}  // namespace zq
