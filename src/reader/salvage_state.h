// What the salvage walk (salvage.h) keeps between its calls, inside the
// reader instance. All zero is a walk not yet begun.
#pragma once

#include <cstdint>

#include "format/headers.h"

namespace zq {

// Where the walk stands.
enum class SalvageMode : uint8_t {
  unstarted,  // nothing looked at since the archive was opened
  walk,       // at an entry header that the chain of an archive's headers leads to
  scan,       // looking, offset by offset, for an archive header or a plausible entry header
  ended,      // the end of the file, or an error: nothing further
};

// What the walk found and has not yet given: a run of passed-over bytes is
// given first, then the thing found after it.
enum class SalvageFind : uint8_t { none, entry, archive, end };

struct SalvageState {
  SalvageMode mode;
  SalvageFind pending;         // found at pending_at, not yet given
  bool pending_by_walk;        // the entry pending was reached by the walk
  bool have_archive;           // an archive header (or the assumed one) gives the entries' layout
  bool assumed;                // entries of the assumed archive were given since the open
  ArchiveFields archive;       // the layout entries are read with
  uint64_t archive_offset;     // of its header; kAssumedArchiveOffset for none
  uint32_t archive_index;      // archives begun before it
  uint32_t archives_begun;     // archives begun so far, the assumed one included
  uint32_t count_left;         // entries of the archive the walk may still give
  uint64_t position;           // where the walk looks next
  uint64_t pending_at;
  uint64_t covered_to;         // every byte before it belongs to something given
  uint64_t file_size;
  uint64_t failed_reads;       // stored bytes the verifications of entries that failed took
};

}  // namespace zq
