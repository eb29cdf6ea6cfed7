// Whole entries for the handle API: the bytes come from memory or from a
// source that can be read again from its start, and the expansion fallback
// happens inside: an entry that grows under method 18 is read again and
// stored over the longer attempt.
//
// Functions give 0 or the code (frame/codes.h); on failure the entry is
// left out and the writer stays open for the next one. *expanded: the entry
// grew under method 18 and was begun again, stored (the first attempt's
// ZQ_ERR_EXPANDED is a failure on the way, whatever the end).
#pragma once

#include <cstddef>

#include "writer/writer.h"
#include "zq.h"

namespace zq {

int writer_add_memory(Writer& w, const char* name, const void* data, size_t size, bool* expanded);
int writer_add_source(Writer& w, const char* name, const zq_source& source, bool* expanded);

}  // namespace zq
