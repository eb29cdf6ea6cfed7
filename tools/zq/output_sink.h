// Where decoded bytes go. The library hands over one byte per callback call;
// the callback only stores it in a large static buffer, which is written out
// in whole blocks, so extraction runs at the decoder's speed.
#pragma once

#include <cstdint>

#include "progress.h"
#include "zqwin32.h"

namespace zqtool {

// Starts an entry: bytes go to fd, or are only counted when fd is -1. The
// progress bar, when active, is redrawn as blocks are written.
void sink_begin(int fd, Progress* progress);

// The OutputCallback to give DO_ZQD.
int ZQ_CALL sink_put(int byte);

// Writes out what is left. Returns 0, or the errno of the first write that
// failed (bytes after that failure are dropped).
int sink_finish();

// Bytes delivered since sink_begin.
uint64_t sink_count();

}  // namespace zqtool
