// The handle API's reading: a walk over every entry of every archive in the
// file, lookup by name from the start, and decoding of any entry the walk
// gave into a block sink with its checks. Built from the directory's pieces;
// functions give 0 or the code (frame/codes.h), and *found tells whether
// the walk found something or has nothing further.
#pragma once

#include "reader/reader.h"
#include "zq.h"

namespace zq {

// Opens io as the reader's archive: from position 0, the first archive
// header found (ZQ_ERR_NO_ARCHIVE when there is none). On failure nothing
// is open. Without need_archive (the salvage mode) a file without an
// archive header of format 4 opens too, with the walk over at once.
int walk_open(Reader& r, const zq_io& io, bool need_archive = true);
int walk_next(Reader& r, zq_entry* entry, bool* found);
int walk_next_archive(Reader& r, zq_archive* archive, bool* found);
void walk_archive(const Reader& r, zq_archive* archive);
int walk_find(Reader& r, const char* name, zq_entry* entry, bool* found);
// Makes entry (a record this file's walk gave) the selection, checked
// against the header that stands at its place, with the file at its data
// and decoding prepared: 0, or the code (EINVAL: no such entry).
int walk_select(Reader& r, const zq_entry& entry, int options);
// The same, reading with the header as many of the bytes after it as fit
// in size bytes of ahead; *got receives the count read, the header's among
// them. Less than a header's size: the header alone, as walk_select.
int walk_select_ahead(Reader& r, const zq_entry& entry, int options, uint8_t* ahead, uint32_t size,
                      uint32_t* got);
// 0, or the code of the first fault: selection, decoding, checks.
// *decoded: the selection held and decoding began.
int walk_read(Reader& r, const zq_entry& entry, int options, zq_sink sink, void* context, bool* decoded);

}  // namespace zq
