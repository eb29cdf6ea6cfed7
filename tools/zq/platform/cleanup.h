// The temporaries zq may have standing under a name (the temporary archive,
// an extracted entry before it is verified), removed when zq gives up on
// them or is interrupted: on POSIX by SIGINT, SIGTERM or SIGHUP, on Windows
// by Ctrl-C, Ctrl-Break or the console closing. Each thread has at most
// one file at a time, and one temporary directory of the back end's, in a
// slot of its own, so the threads of -j never wait for each other here. A
// removal that fails says which file it left.
#pragma once

#include <string>

namespace zqtool::platform {

// The most threads that may hold a temporary at once: the main thread and
// the workers of -j (whose count is capped by it).
constexpr int kCleanupSlots = 64;

// From now on an interruption removes every armed temporary, then ends the
// process as that interruption does.
void install_cleanup_handlers();

// Names the calling thread's temporary file: a path of the current
// directory or an absolute one, shown in messages as it is.
void cleanup_set_path(const std::string& path);
// The thread is done with it (put under its name or removed).
void cleanup_clear();
// Removes the thread's file now and forgets it. A file already gone is no
// failure; any other failure is reported with the file's name and raises
// the exit status. True when no file is left.
bool cleanup_remove();

// Holds interruptions off in the calling thread while it lives (between
// making a name and arming its removal one would leave the name behind);
// one that comes meanwhile takes effect when the last InterruptionsHeld
// of the thread goes. Nests.
class InterruptionsHeld {
 public:
  InterruptionsHeld();
  ~InterruptionsHeld();
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

}  // namespace zqtool::platform
