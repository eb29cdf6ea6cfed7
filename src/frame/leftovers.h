// Leftovers of writers that died (a killed host, a crash, a power cut):
// temporary archives that no commit renamed and no close removed. Each
// create sweeps the directory it writes in, so that they do not pile up.
//
// A name is swept when it has the writer's form (temp_file.h: "ZQTMP", a
// letter, five digits), is a regular file that no live writer marks, and has
// not been modified for kLeftoverAge seconds. Writers of other programs
// that make names of this form without marking them (older hosts) cannot be
// told from leftovers by the mark, only by their writes; an hour without a
// write is far beyond any pause a live writer makes between its chunks, and
// short enough that what a killed create leaves is gone by the next day's
// runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

inline constexpr int64_t kLeftoverAge = 3600;

// Whether name (a final component) has the form of a writer's temporary.
bool is_temp_archive_name(const char* name);

// Sweeps the directory whose path is the first dir_length bytes of path
// (ending in a separator; 0 for the current directory). What cannot be
// removed stays, unreported: the sweep serves the create that runs it,
// which it never fails.
void sweep_leftovers(const char* path, size_t dir_length);

}  // namespace zq
