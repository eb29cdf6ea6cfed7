// The salvage walk of the handle API (zq_reader_salvage_next): the entries
// of a damaged file, found by following the chain of entry headers where it
// holds and by scanning forward for the next archive header or plausible
// entry header where it breaks. Every entry it gives is verified on the way,
// and what that shows decides where the walk goes on.
#pragma once

#include <cstdint>

#include "format/headers.h"
#include "reader/reader.h"
#include "zq.h"

namespace zq {

// The archive_offset of the entries that stand before any archive header,
// and the layout they are read with: the writer's own.
inline constexpr uint64_t kAssumedArchiveOffset = ZQ_ASSUMED_ARCHIVE;
inline constexpr ArchiveFields kAssumedArchive = {kFormatVersion, kWriterLevel, kWriterVariant, 0, 1, 0, 0};

// Forgets where the walk stood: the next salvage_next looks at offset 0.
void salvage_reset(Reader& r);

// 0 with *given and *entry (for an entry) and *item filled, 0 without
// *given at the end, or the code (the walk is then over).
int salvage_next(Reader& r, zq_entry* entry, zq_salvage_item* item, bool* given);

}  // namespace zq
