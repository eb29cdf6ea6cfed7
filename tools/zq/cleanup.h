// The one temporary file zq may have standing under a name at any moment
// (the writer's temporary archive, or an extracted entry before it is
// verified), removed when zq gives up on it or is interrupted. A removal
// that fails says which file it left.
#pragma once

namespace zqtool {

// Catches SIGINT, SIGTERM and SIGHUP: the temporary file is removed and the
// signal then ends the process as usual.
void install_cleanup_handlers();

// Names the temporary file: path relative to dirfd (AT_FDCWD for a path of
// the current directory or an absolute one); shown is the file as messages
// name it.
void cleanup_set(int dirfd, const char* path, const char* shown);
// zq is done with it (renamed into place or removed).
void cleanup_clear();
// Removes the file now and forgets it. A file already gone is no failure;
// any other failure is reported with the file's name. True when no file is
// left.
bool cleanup_remove();

}  // namespace zqtool
