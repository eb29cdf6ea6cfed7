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
#include "legacy/archive_path.h"
#include "zqwin32.h"

namespace zq {

inline constexpr int kTempPathSize = 256;  // directory part + "ZQTMPa00000"
inline constexpr int kBufferSize = 2048;   // write buffer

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

// Members both sessions use.
struct Shared {
  EntryInfo entry;           // entry being written / entry header read last
  ArchiveFields header;      // archive being written / read
  uint32_t byte_counter;     // writer: bytes written
  uint16_t crc;              // CRC register of the entry being written / decoded
  EncoderDictionary encoder; // encoder dictionary
  char archive_path[kPathSize];
  float reduction;           // WREDUCAO
  int32_t last_error;        // WZQERR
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
  uint32_t figure_sets;      // times FLS_ZQC set the reduction figure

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
  WriterState writer;
};

extern LibraryState g_lib;

// Records a failure: the one place that writes the last-error code.
inline int fail(int32_t code) {
  g_lib.shared.last_error = code;
  return -1;
}

}  // namespace zq
