// Where the handle API's walk (walk.h) stands, inside the reader instance.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

struct WalkState {
  // The archive the walk is in: its own copy, since decoding an entry of
  // another archive loads that one's header into the directory's.
  ArchiveFields header;
  uint64_t archive_offset;
  uint32_t index;            // archives before this one
  uint32_t count;            // entries of this archive the walk has given
  uint64_t position;         // where its next entry header stands
  bool archive_given;        // zq_reader_next_archive gave this archive
  bool ended;                // an error or the end: nothing further
};

}  // namespace zq
