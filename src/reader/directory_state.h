// What the directory (directory.h) keeps inside the reader instance: the
// archive header found last and the entry header read last, the ones the
// exports and a selection work on.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

struct DirectoryState {
  EntryInfo entry;           // the entry header read last
  uint8_t entry_bytes[kEntryHeaderSize];  // that header as stored
  EntryInfo failure_record;  // name always empty
  ArchiveFields header;      // the archive header found last
  uint64_t next_header;      // next-header position of the header read last
  uint64_t archive_offset;   // where the current archive header starts
  uint32_t visited_count;    // NETX_ZQD calls since the archive header was found
  // Entry headers are read, and the selection checked, with the archive the
  // handle API's walk stands in (walk.h) instead of `header`: set by every
  // step of the walk, cleared by whatever finds or loads an archive here.
  // The walk's archive is never copied over `header`.
  bool reads_walk_archive;
};

}  // namespace zq
