#include "cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "messages.h"
#include "retry.h"

namespace zqtool {

namespace {

// Read by the signal handler, so plain storage written before the file can
// exist and disarmed before it is gone. The arrays are static: pages of
// slots no thread ever takes are never touched and cost no memory.
struct Slot {
  char path[PATH_MAX];
  char shown[PATH_MAX];
  int dirfd;
  volatile sig_atomic_t armed;
};
Slot g_slots[kCleanupSlots];
std::atomic<int> g_slots_taken{0};
thread_local int t_slot = -1;

Slot& my_slot() {
  if (t_slot < 0) {
    t_slot = g_slots_taken.fetch_add(1);
    // The worker count is capped at kCleanupSlots - 1, so this cannot
    // happen unless that cap is broken; better to stop than to share.
    if (t_slot >= kCleanupSlots) std::abort();
  }
  return g_slots[t_slot];
}

// Only async-signal-safe calls: the message is put together with write, the
// error as its number (strerror may not be called here).
void say_left(const char* shown, int error) {
  char number[16];
  char* p = number + sizeof number;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + error % 10);
    error /= 10;
  } while (error > 0 && p > number);
  const char* parts[] = {"zq: ", shown, ": temporary file could not be removed (error ", p, ")\n"};
  for (const char* part : parts) {
    if (::write(STDERR_FILENO, part, std::strlen(part)) < 0) return;
  }
}

void on_signal(int sig) {
  const int taken = g_slots_taken.load();
  for (int i = 0; i < taken && i < kCleanupSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.armed && retry_eintr([&] { return unlinkat(s.dirfd, s.path, 0); }) != 0 && errno != ENOENT) {
      say_left(s.shown, errno);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void copy(char* to, const char* from) {
  std::strncpy(to, from, PATH_MAX - 1);
  to[PATH_MAX - 1] = '\0';
}

}  // namespace

void install_cleanup_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, on_signal);
}

void cleanup_set(int dirfd, const char* path, const char* shown) {
  Slot& s = my_slot();
  s.armed = 0;
  copy(s.path, path);
  copy(s.shown, shown);
  s.dirfd = dirfd;
  s.armed = 1;
}

void cleanup_clear() { my_slot().armed = 0; }

bool cleanup_remove() {
  Slot& s = my_slot();
  if (!s.armed) return true;
  s.armed = 0;
  if (retry_eintr([&] { return unlinkat(s.dirfd, s.path, 0); }) == 0 || errno == ENOENT) return true;
  report(s.shown, std::string("temporary file could not be removed: ") + std::strerror(errno));
  raise_status(kFatal);
  return false;
}

}  // namespace zqtool
