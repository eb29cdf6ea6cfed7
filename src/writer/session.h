// The writer session: the archive header reserved and filled in at the end,
// entries begun, fed, ended (with the expansion fallback) and the commit.
// The exports' call order is the one these keep; the handle API adds whole
// entries from sources (add_entry.h) over the same steps.
//
// Functions returning int give 0 or the code (frame/codes.h); none records
// it in w.
#pragma once

#include <cstdint>

#include "writer/writer.h"

namespace zq {

// Gives up an archive begun and not committed: its I/O is closed without a
// commit (the path form removes its temporary file). Nothing open: nothing.
void writer_abort(Writer& w);
// Begins an archive on io, at offset base of it: 15 bytes reserved for the
// archive header, no entry. trim_tail: the committed archive ends at its
// last entry, else at the furthest byte written.
void writer_open(Writer& w, const zq_io& io, uint64_t base, bool trim_tail);
inline bool writer_is_open(const Writer& w) { return w.phase != WriterPhase::closed; }
// HDR_ZQC for an entry called name (at most 32 bytes: ENAMETOOLONG).
int writer_begin(Writer& w, const char* name);
// DO_ZQC: one chunk of the current entry. The code is that of a refusal
// (EBADF, EINVAL, EFBIG). A write of the entry's data that fails refuses
// nothing: the entry is failed, writer_end_entry reports it, and
// *write_error receives its code in the call where it happened (else 0).
int writer_feed(Writer& w, const void* data, int32_t length, int* write_error);
// FLS_ZQC: ends the entry; ZQ_ERR_EXPANDED asks for it again, stored.
// *legacy_percent_set: the reduction was set (the entry header was written).
int writer_end_entry(Writer& w, bool* legacy_percent_set);
// After a method-18 attempt that writer_end_entry refused with EFBIG because
// its bytes would have run past the archive's last offset: makes the entry
// wait to be begun again, stored (as after ZQ_ERR_EXPANDED), and gives true.
// An entry that does not fit compressed may fit stored when it expanded.
// False, changing nothing, after any other failure.
bool writer_rewind_stored(Writer& w);
// RESTART_ZQC.
int writer_restart(Writer& w);
// Gives up the entry in progress (begun, or waiting to be stored again): the
// next entry goes where it began.
void writer_drop_entry(Writer& w);
// END_ZQC: the archive header, then the commit.
int writer_commit(Writer& w);

}  // namespace zq
