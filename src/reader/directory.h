// The reader's directory: opening an archive, walking its entry headers,
// selecting an entry, verifying it, and finding further archives. The
// functions with the exports' names in their comments keep those exports'
// call order and positioning; the handle API's walk (walk.cpp) is built from
// the same pieces.
//
// Functions returning int give 0 or the code (frame/codes.h); none records
// it in r.
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace zq {

// Closes an archive left open (its I/O's close, unchecked: nothing can use
// it any more), resets the visited count and the selection, installs the
// conversion stage.
void reader_abandon(Reader& r);
// INIT_ZQD on an I/O: reader_abandon, then takes io over and scans from its
// current position for the first archive header. The archive counts as open
// even when the scan fails.
int reader_open(Reader& r, const zq_io& io);
// GET_FN_ZQD, NETX_ZQD: 0 with the entry's header in r.directory.entry, or the code
// (the exports then give the failure record).
int reader_get_entry(Reader& r);
int reader_next_entry(Reader& r);
// HDR_ZQD: selects the entry called name, searching forward.
int reader_select(Reader& r, const char* name, int options);
// FLS_ZQD: to the next-header position, then the CRC and size checks.
int reader_verify(Reader& r);
// NEXT_HDR_ZQD. *legacy_percent_set: the legacy percent was set back to 0
// (all but the EBADF of a reader with nothing open).
int reader_next_archive(Reader& r, bool* legacy_percent_set);
// END_ZQD: closes the I/O (EBADF when nothing is open).
int reader_close(Reader& r);

// Pieces the handle API's walk shares.

// The archive entry headers are read with and a selection is checked
// against (DirectoryState::archive_in_use), and where it starts.
inline const ArchiveFields& read_archive(const Reader& r) {
  switch (r.directory.archive_in_use) {
    case ArchiveInUse::walk: return r.walk.header;
    case ArchiveInUse::salvage: return r.salvage.archive;
    case ArchiveInUse::directory: break;
  }
  return r.directory.header;
}
inline uint64_t read_archive_offset(const Reader& r) {
  switch (r.directory.archive_in_use) {
    case ArchiveInUse::walk: return r.walk.archive_offset;
    case ArchiveInUse::salvage: return r.salvage.archive_offset;
    case ArchiveInUse::directory: break;
  }
  return r.directory.archive_offset;
}

// Reads the 48-byte entry header at the current position into r.directory.entry and
// records its next-header position; *header_at receives its offset. 0 or
// the code (ZQ_ERR_TRUNCATED when the file ends inside it).
int read_entry_header(Reader& r, uint64_t* header_at);
// The same for a header already in r.directory.entry_bytes, read at header_at.
void take_entry_header(Reader& r, uint64_t header_at);
// Scans from the current position for an archive header: 0 with
// r.directory.header, r.directory.archive_offset (the archive read with from
// then on) and the next-header position (its first entry header) set, or
// the code of scan_for_archive.
int find_archive(Reader& r);
// Makes the entry whose header was just read at header_at the selection:
// takes the options over, installs its output stage, walks its extra area
// and leaves the file at its data, decoding prepared. 0 or the code.
int select_read_entry(Reader& r, uint64_t header_at, int options);
// The last offset a seek can name: an I/O takes signed 64-bit offsets.
inline constexpr uint64_t kLastSeekable = static_cast<uint64_t>(INT64_MAX);
// Moves the file: 0 or the code; EINVAL, with the I/O untouched, for a
// position past kLastSeekable (offsets made from a file's fields or from a
// caller's record can be).
int reader_seek(Reader& r, uint64_t position);
// The size and CRC checks of the entry decoded last: 0 or the code.
int check_decoded(const Reader& r);
// Checks that the file holds every byte before end and leaves it there: 0,
// ZQ_ERR_TRUNCATED when it ends first, or the code of a failed read or seek.
// A file that seeks is probed at its byte end - 1; a forward-only one is
// read up to end.
int reach(Reader& r, uint64_t end);
// Once the selected entry is decoded: checks that the rest of its data area,
// what decoding left unread (a method-18 stream's padding after its end
// code, say), stands whole in the file. 0 or the code, ZQ_ERR_TRUNCATED when
// the file ends inside it; only the first call after a selection checks.
int check_data_area(Reader& r);

}  // namespace zq
