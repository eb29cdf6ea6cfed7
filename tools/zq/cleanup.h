// The temporary files zq may have standing under a name (the temporary
// archive, an extracted entry before it is verified), removed when zq gives
// up on them or is interrupted. Each thread has at most one at a time, in a
// slot of its own, so the threads of -j never wait for each other here. A
// removal that fails says which file it left.
#pragma once

namespace zqtool {

// The most threads that may hold a temporary file at once: the main thread
// and the workers of -j (whose count is capped by it).
constexpr int kCleanupSlots = 64;

// Catches SIGINT, SIGTERM and SIGHUP: every temporary file is removed and
// the signal then ends the process as usual.
void install_cleanup_handlers();

// Names the calling thread's temporary file: path relative to dirfd
// (AT_FDCWD for a path of the current directory or an absolute one); shown
// is the file as messages name it.
void cleanup_set(int dirfd, const char* path, const char* shown);
// The thread is done with it (renamed into place or removed).
void cleanup_clear();
// Removes the thread's file now and forgets it. A file already gone is no
// failure; any other failure is reported with the file's name. True when no
// file is left.
bool cleanup_remove();

}  // namespace zqtool
