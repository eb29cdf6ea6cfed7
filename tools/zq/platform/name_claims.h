// The counters of zq's temporary names (".zq-PID-N.tmp", ".zq-PID-N.d")
// that this process's threads hold: a name is claimed within the process
// before it is tried, so the threads of -j pass over each other's names
// without asking the file system. Both back ends make their names so.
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

}  // namespace zqtool::platform
