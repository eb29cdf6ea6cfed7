// The one temporary file zq may have standing at any moment (the writer's
// temporary archive, or an extracted entry before it is verified), removed
// when zq gives up on it or is interrupted.
#pragma once

namespace zqtool {

// Catches SIGINT, SIGTERM and SIGHUP: the temporary file is removed and the
// signal then ends the process as usual.
void install_cleanup_handlers();

// Names the temporary file: path relative to dirfd (AT_FDCWD for a path of
// the current directory or an absolute one).
void cleanup_set(int dirfd, const char* path);
// zq is done with it (renamed into place or removed).
void cleanup_clear();
// Removes the file now and forgets it.
void cleanup_remove();

}  // namespace zqtool
