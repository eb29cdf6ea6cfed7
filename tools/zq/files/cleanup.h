// The temporary files zq may have standing under a name (the temporary
// archive, an extracted entry before it is verified), removed when zq gives
// up on them or is interrupted. Each thread has at most one at a time, and
// one temporary directory (staging_dir.h), removed after the file, in a slot
// of its own, so the threads of -j never wait for each other here. A removal
// that fails says which file or directory it left.
#pragma once

#include <signal.h>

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

// The same for the calling thread's temporary directory, removed after its
// file: name in dirfd, shown as messages name it. An interruption removes
// the file named inner in it too, whatever the thread's file slot says:
// the directory is the thread's own, and so is all it holds.
void cleanup_set_dir(int dirfd, const char* name, const char* inner, const char* shown);
void cleanup_clear_dir();
bool cleanup_remove_dir();

// Holds off, in the calling thread while it lives, the signals zq cleans up
// after and SIGQUIT: between making a name and arming its removal, such a
// signal would leave the name behind.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace zqtool
