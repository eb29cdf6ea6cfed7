// An entry handed out as it is stored, for a copy into another archive:
// the header the copy is to carry, then the bytes of its extra area (when
// the copy keeps it) and of its data area, unchanged. By default the entry
// is decoded on the way, to nowhere, and its CRC and size are checked; the
// bytes handed out are the very bytes the decoder took.
//
// What the entry means must not depend on the archive it comes from:
//   - record entries (variant 19 with a record descriptor) are refused
//     with ZQ_ERR_COPY_RECORDS: without the record layer their prefixes
//     would read as data;
//   - an EBCDIC name is given in ASCII; one with a byte that has no ASCII
//     counterpart is refused with ZQ_ERR_COPY_NAME, unless the sink
//     renames the entry;
//   - the name keeps the case it is stored with (readers of the copy's
//     archive present it as that archive's variant says);
//   - numbers are given in the host's order, whatever the archive's;
//   - an extra area of writer level 17 or more (tagged records, read the
//     same in every such archive) is kept; one of level 16 or less, which
//     readers skip unread but an archive of level 17 would read as tags,
//     is left out;
//   - an entry of a no_verify archive is checked all the same (its copy
//     lands in an archive that checks), and refused with
//     ZQ_ERR_COPY_UNCHECKED when no check is asked for.
// Entries that no reader reads (an unknown method, a refused tag) are
// refused with the reader's codes.
#pragma once

#include <cstdint>

#include "reader/reader.h"
#include "zq.h"

namespace zq {

struct StoredEntrySink {
  void* context;
  // The header to write: name as stored (ASCII), numbers, extra_length of
  // the area that follows in bytes(). 0 or a positive code.
  int (*begin)(void* context, const EntryInfo& header);
  // The next count bytes (extra area first, then data). 0 or a positive code.
  int (*bytes)(void* context, const uint8_t* data, uint32_t count);
  // The sink gives the entry a name of its own: the stored name is neither
  // judged nor given (begin gets an empty one), so an entry whose name
  // cannot be carried can still be copied under another.
  bool renames = false;
};

// Hands out entry (a record of r's walk) to sink; verify: decode and check
// on the way. 0, or the code (a code of the sink's included).
int hand_out_stored_entry(Reader& r, const zq_entry& entry, bool verify, const StoredEntrySink& sink);

}  // namespace zq
