// The library state: one static set for the whole process, zero at load.
//
// The writer session and the reader session are not separate objects. The
// members of `Shared` are one storage that both use, so a host runs the two
// sessions one after the other, never interleaved. Nothing here has a
// constructor: the set is zero-initialised static storage and no code of the
// library runs at load or unload.
#pragma once

#include <cstdint>

#include "format/headers.h"
#include "frame/platform.h"
#include "zqwin32.h"

namespace zq {

inline constexpr int kPathSize = 100;      // 99 characters and the NUL
inline constexpr int kTempPathSize = 256;  // directory part + "ZQTMPa00000"
inline constexpr int kBufferSize = 2048;   // write buffer and read buffer
inline constexpr int kDictionarySize = 32768;

// An open file of the library's own, and whether it is open: a closed slot is
// never passed to the file layer, since its number may by then belong to one
// of the host's files.
struct FileSlot {
  FileHandle handle;
  bool open;
};

// Method-18 encoder dictionary: the children of every code form an unbalanced
// binary search tree keyed by the child's last byte.
struct EncoderDictionary {
  uint8_t suffix_byte[kDictionarySize];
  uint16_t first_child[kDictionarySize];
  uint16_t greater_sibling[kDictionarySize];
  uint16_t lesser_sibling[kDictionarySize];
};

// Decoder tables (method 18 uses all 32768 entries, method 16 the first 4096).
// For each code, in one 16-byte record so that a code costs one cache line:
// where in the entry's decoded bytes its string came out last, the code of
// the string without its last byte, the string's length, its last and its
// first byte. Then the recent decoded bytes themselves, from which a string
// is copied while it is still there.
inline constexpr int kHistorySize = 1 << 17;
struct DecoderEntry {
  uint64_t position;
  uint16_t prefix;
  uint16_t length;
  uint8_t last_byte;
  uint8_t first_byte;
};
static_assert(sizeof(DecoderEntry) == 16);
struct DecoderTables {
  DecoderEntry entry[kDictionarySize];
  uint8_t history[kHistorySize + 16];  // 16 bytes of margin for whole-block copies
};

union Dictionary {
  EncoderDictionary encoder;
  DecoderTables decoder;
};

// Members both sessions use.
struct Shared {
  EntryInfo entry;           // entry being written / entry header read last
  ArchiveFields header;      // archive being written / read
  uint32_t byte_counter;     // writer: bytes written
  uint16_t crc;              // CRC register of the entry being written / decoded
  Dictionary dictionary;     // encoder dictionary / decoder tables
  char archive_path[kPathSize];
  float reduction;           // WREDUCAO
  int32_t last_error;        // WZQERR
};

// Output stage selector of the reader.
enum class OutputStage : uint8_t { plain, record };

struct ReaderState {
  FileSlot archive;
  EntryInfo failure_record;  // name always empty
  uint64_t next_header;      // next-header position of the header read last
  uint64_t archive_offset;   // where the current archive header starts
  uint32_t visited_count;    // NETX_ZQD calls since the archive header was found

  // Option switches and the plain output stage's members.
  bool ebcdic_to_ascii;
  bool lf_to_crlf;
  bool fixed_lines;
  bool fixed_mode;           // fixed_lines asked and line_length nonzero
  // Counts of the entry being decoded, in 64 bits: a hostile entry can
  // decode far more than 2^32 bytes before the size check would see it.
  uint64_t delivered_count;  // bytes handed to the host, inserted ones included
  uint64_t inserted_count;   // CR and LF bytes the conversions added
  // Decoded bytes (record entries: data bytes) the entry may still yield
  // before it has produced more than its original_size.
  uint64_t decode_room;
  bool overran;              // decoding stopped there: FLS_ZQD reports the size
  uint16_t break_column;
  OutputStage stage;

  // Record layer.
  uint8_t record_mode;       // second descriptor byte AND 0xC0
  uint8_t record_state;      // 0 prefix, 1 length word, 2 data
  uint16_t record_count;
  uint16_t record_length;

  // Byte source. The buffer holds bytes of the selected entry's data area
  // only: a refill never reads past stored_size, so every byte handed out
  // belongs to the entry. Bytes handed out since DO_ZQD began are
  // consumed_base + read_position.
  uint8_t read_buffer[kBufferSize];
  int32_t fill_count;        // bytes the last refill delivered
  int32_t read_position;     // next byte to hand out
  uint32_t stored_remaining; // bytes of the entry's data not yet read from the file
  uint32_t consumed_base;    // bytes handed out before the last refill
  OutputCallback callback;
  bool entry_ready;          // a successful HDR_ZQD not yet decoded by DO_ZQD
  bool decoding;             // inside DO_ZQD: WREDUCAO follows the byte source
};

// Where the writer session stands in its call order.
enum class WriterPhase : uint8_t {
  closed,    // no session: before INIT_ZQC, after END_ZQC
  open,      // between entries
  in_entry,  // HDR_ZQC or RESTART_ZQC began an entry; DO_ZQC feeds it
  rewound,   // FLS_ZQC reported an expanded entry; RESTART_ZQC stores it
};

struct WriterState {
  FileSlot archive;          // the temporary archive
  FileSlot mark;             // marks the temporary archive live until the rename
  WriterPhase phase;
  char temp_path[kTempPathSize];
  char target_path[kTempPathSize];  // the file the commit replaces (a link's target)
  char entry_name[kPathSize];  // final component of the last HDR_ZQC path
  uint8_t write_buffer[kBufferSize];
  int32_t buffer_fill;
  uint32_t header_offset;
  uint32_t data_offset;
  uint32_t input_bytes;      // bytes fed to the current entry
  uint32_t current_line;     // bytes since the last LF, across chunks
  uint32_t longest_line;
  bool entry_failed;         // a write of this entry's data failed
  int32_t entry_error;       // the errno of that failure
  bool position_lost;        // a write failed: seek to the byte counter first

  // Method-18 code emitter.
  uint16_t code_width;
  uint16_t pending_bits;
  uint16_t pending_code;
  // Method-18 encoder.
  uint16_t prefix_code;      // 0xFFFF: none
  uint16_t last_code;
  uint16_t width_limit;
  uint16_t capacity;
  uint16_t reset_count;
};

struct LibraryState {
  Shared shared;
  ReaderState reader;
  WriterState writer;
};

extern LibraryState g_lib;

// Records a failure: the one place that writes the last-error code.
inline int fail(int32_t code) {
  g_lib.shared.last_error = code;
  return -1;
}

}  // namespace zq
