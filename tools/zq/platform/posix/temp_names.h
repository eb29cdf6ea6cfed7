// What the temporary names of zq (files ".zq-PID-N.tmp", directories
// ".zq-PID-N.d") share: a name is claimed within the process before it is
// tried, so the threads of -j pass over each other's names without asking
// the file system, and what stands under it is locked (flock) while a live
// zq uses it, so a name found taken and not locked is a leftover of a killed
// zq (process ids repeat, in containers above all).
#pragma once

#include <mutex>

#include "platform/threads.h"

namespace zqtool::platform {

// Counters tried per process id and kind of name.
constexpr int kTempNames = 100;

// The counters of one kind of name that this process's threads hold.
class NameClaims {
 public:
  bool claim(int counter) {
    std::lock_guard<Mutex> lock(mutex_);
    if (claimed_[counter]) return false;
    claimed_[counter] = true;
    return true;
  }
  void unclaim(int counter) {
    std::lock_guard<Mutex> lock(mutex_);
    claimed_[counter] = false;
  }

 private:
  Mutex mutex_;
  bool claimed_[kTempNames] = {};
};

// Whether fd is still the file that stands under name in dirfd (a link
// there is not followed): a remover may have taken it away meanwhile.
bool still_named(int fd, int dirfd, const char* name);

// Locks fd's file for this process: 0, EEXIST when another holds the lock,
// else an errno. A file system without locks cannot tell live names from
// leftovers; what stands there is then used unlocked (0), and such names are
// never removed as leftovers.
int lock_live(int fd);

// What stands under name in dirfd, when it is a leftover of a killed zq: a
// regular file, or with directory a directory of this user's, that no live
// zq locks. Its descriptor, locked and checked to be still the one under
// the name (so removing the name takes nothing from a live zq); else -1,
// with *gone telling whether nothing stands under the name at all.
int take_leftover(int dirfd, const char* name, bool directory, bool* gone);

}  // namespace zqtool::platform
