// What the directory (directory.h) keeps inside the reader instance: the
// archive header found last and the entry header read last, the ones the
// exports and a selection work on.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

// Whose archive entry headers are read, and a selection checked, with: the
// directory's own `header`, or the one of the walk (walk.h) or the salvage
// walk (salvage.h) that read the entry last. Each walk keeps its archive in
// its own state and this names it; none is copied over `header`.
enum class ArchiveInUse : uint8_t { directory, walk, salvage };

struct DirectoryState {
  EntryInfo entry;           // the entry header read last
  uint8_t entry_bytes[kEntryHeaderSize];  // that header as stored
  EntryInfo failure_record;  // name always empty
  ArchiveFields header;      // the archive header found last
  uint64_t next_header;      // next-header position of the header read last
  uint64_t archive_offset;   // where the current archive header starts
  uint32_t visited_count;    // NETX_ZQD calls since the archive header was found
  // Set by every step of a walk; back to `directory` by whatever finds or
  // loads an archive here. Zero, the directory's own, in a zeroed instance.
  ArchiveInUse archive_in_use;
};

}  // namespace zq
