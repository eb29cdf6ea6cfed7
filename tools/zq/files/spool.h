// Copying what a stream holds: into a private temporary file, so that it
// can be read again and sought in, or from one file to another.
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace zqtool {

// Copies everything that can be read from `from` into a new private
// temporary file (platform/temp_file.h), left at offset 0 in *spool: 0 or an
// errno, EFBIG once more than limit bytes came (nothing more is read then).
// *size receives the count copied.
int spool_to_private_file(platform::Handle from, uint64_t limit, platform::File* spool, uint64_t* size);

// Writes all bytes from `from` (read from its current offset to its end) to
// `to`. 0 or the errno of the read or write that failed; *failed_write is
// set when it was a write.
int copy_all(platform::Handle from, platform::Handle to, bool* failed_write);

}  // namespace zqtool
