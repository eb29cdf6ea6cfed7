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

#include "reader/byte_source.h"
#include "reader/directory_state.h"
#include "reader/entry_cursor.h"
#include "reader/output_state.h"
#include "reader/record_layer_state.h"
#include "reader/salvage_state.h"
#include "reader/walk_state.h"
#include "zq.h"
#include "zqwin32.h"

namespace zq {

inline constexpr int kOutBlockSize = 1 << 16;

// Where the reader stands. A zeroed reader is closed.
enum class ReaderPhase : uint8_t {
  closed,    // no archive open
  open,      // an archive open, no entry selected for decoding
  selected,  // an entry selected and prepared, not yet decoded
  decoding,  // inside a decode: the legacy percent follows the byte source
};

// One member of state for each part of the reading, each defined beside
// the part that owns it.
struct Reader {
  ReaderPhase phase;
  // The handle API's record of the latest failure (zq_reader_error); the
  // reading code itself only returns codes (frame/codes.h).
  int32_t last_error;

  ByteSource source;          // byte_source.h: the archive's I/O, the read buffer
  DirectoryState directory;   // directory.h: the archive and entry headers read last
  WalkState walk;             // walk.h: the handle API's walk
  SalvageState salvage;       // salvage.h: the salvage walk, apart from the walk above
  OutputState output;         // output_stage.h: options, counters, where bytes go
  RecordLayerState records;   // record_layer.h
  EntryCursor cursor;         // entry_cursor.h: the selected entry's decoding; its tables last

  // The block that BlockDelivery gathers decoded bytes in for a sink; lent
  // out while no entry is decoded (scratch_block).
  uint8_t out_block[kOutBlockSize];
};

static_assert(std::is_trivially_default_constructible_v<Reader> && std::is_standard_layout_v<Reader>,
              "a Reader is made in place without writing its storage");
// Where the decoder tables begin: all before them is the state reader_clear
// zeroes.
inline constexpr size_t kReaderTablesAt = offsetof(Reader, cursor) + offsetof(EntryCursor, tables);
static_assert(offsetof(EntryCursor, tables) + sizeof(DecoderTables) == sizeof(EntryCursor) &&
                  offsetof(Reader, out_block) == kReaderTablesAt + sizeof(DecoderTables) &&
                  sizeof(Reader) - offsetof(Reader, out_block) - kOutBlockSize < alignof(Reader),
              "the tables and the output block are the last members");

// Makes r a reader with nothing open and no error, whatever its storage
// held. Only the members before the decoder tables are written (zeroed):
// the tables and the output block are always written before they are read,
// so their pages are left alone until a decoder or a scan for an archive
// header uses them. Of storage fresh from the system, a reader that lists
// an archive or decodes small entries keeps only the pages it needs.
inline void reader_clear(Reader& r) { std::memset(static_cast<void*>(&r), 0, kReaderTablesAt); }

// The output block, lent as a buffer to the jobs that need a large one
// while no entry is being decoded: the scan for an archive header
// (find_archive), the salvage walk's scan, and the hand-out of a stored
// entry (its bytes read ahead with the header, or passed on in pieces). It
// holds decoded bytes only inside decode_to_sink, whose sink may call
// nothing of the reader but its progress and last error (zq.h); every
// borrower is done with the block before it returns, and none runs inside
// a decode. A block for each job would grow the instance by 64 KiB apiece.
inline uint8_t* scratch_block(Reader& r) { return r.out_block; }

inline bool reader_is_open(const Reader& r) { return r.phase != ReaderPhase::closed; }
// Gives up a selection not yet decoded; the archive stays as it was.
inline void drop_selection(Reader& r) {
  if (r.phase == ReaderPhase::selected) r.phase = ReaderPhase::open;
}

}  // namespace zq
