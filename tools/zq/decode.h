// Decoding the entry the reader stands at: HDR_ZQD, DO_ZQD through the
// buffered sink, FLS_ZQD.
#pragma once

#include <string>

#include "progress.h"
#include "reader_walk.h"

namespace zqtool {

struct DecodeResult {
  int library_code = 0;  // last-error code of the call that failed, or 0
  int write_error = 0;   // errno of a failed write to the output, or 0
  bool ok() const { return library_code == 0 && write_error == 0; }
};

// Decodes entry into fd (-1: bytes are only counted) with the given option
// bits, showing progress for large entries.
DecodeResult decode_entry(const Entry& entry, int options, int fd, Progress* progress);

}  // namespace zqtool
