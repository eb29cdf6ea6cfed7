// Files zq needs to be able to seek in while their data comes from a pipe:
// an archive read from standard input, a file of create read from it, and
// an archive written to standard output (the writer fills in headers
// afterwards). Each is a file without a name in a directory of its own.
#pragma once

#include <cstdint>

namespace zqtool {

// A new empty file open for reading and writing that no other process can
// reach: made in a fresh mkdtemp directory (mode 0700) under $TMPDIR or
// /tmp, exclusively, and its name and directory removed before this
// returns, with the catchable signals held off meanwhile. So nothing is left
// on any exit path, SIGKILL included. The descriptor, or -errno.
int private_temp_file();

// Copies everything that can be read from `from` into a new private
// temporary file. The descriptor at offset 0, or -errno: -EFBIG once more
// than limit bytes came (nothing more is read then). *size receives the
// count copied.
int spool_to_private_file(int from, uint64_t limit, uint64_t* size);

// Writes all bytes from `from` (read from its current offset to its end) to
// `to`. 0 or the errno of the read or write that failed; *failed_write is
// set when it was a write.
int copy_fd(int from, int to, bool* failed_write);

}  // namespace zqtool
