// Files zq needs to be able to seek in while their data comes from a pipe
// (an archive read from standard input, a file of create read from it, an
// archive written to standard output, whose headers the writer fills in
// afterwards), and spill files for entries made in memory that grew too
// large. None has a name anyone else can reach, and none is left behind on
// any exit, a kill included.
#pragma once

#include <string>

#include "platform/file.h"

namespace zqtool::platform {

// A new empty file open for reading and writing that no other process can
// reach, under the user's temporary directory ($TMPDIR or /tmp on POSIX,
// GetTempPath on Windows): 0 or an errno. POSIX makes it in a fresh
// directory of mode 0700 and removes its name and the directory before this
// returns; Windows opens it for deletion on close and shares it with no one.
int private_temp_file(File* file);

// A new empty file for reading and writing in directory ("" for the current
// one), which is known to be writable and on the file system the data is
// bound for; it has no name, or loses it when closed: 0 or an errno.
int spill_file_in(const std::string& directory, File* file);

}  // namespace zqtool::platform
