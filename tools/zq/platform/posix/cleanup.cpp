#include "platform/cleanup.h"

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

#include "base/messages.h"
#include "platform/posix/cleanup_at.h"
#include "platform/posix/retry.h"

namespace zqtool::platform {

namespace {

// Read by the signal handler, so plain storage written before the file can
// exist and disarmed before it is gone. The arrays are static: pages of
// slots no thread ever takes are never touched and cost no memory.
struct Entry {
  char path[PATH_MAX];
  char shown[PATH_MAX];
  char inner[16];  // a directory's: its file, removed first on an interruption
  int dirfd;
  volatile sig_atomic_t armed;
};
struct Slot {
  Entry file;
  Entry dir;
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
void say_left(const char* shown, const char* what, int error) {
  char number[16];
  char* p = number + sizeof number;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + error % 10);
    error /= 10;
  } while (error > 0 && p > number);
  const char* parts[] = {"zq: ", shown, ": temporary ", what, " could not be removed (error ", p, ")\n"};
  for (const char* part : parts) {
    if (::write(STDERR_FILENO, part, std::strlen(part)) < 0) return;
  }
}

// Removes e if armed: the file, or with AT_REMOVEDIR the directory (with
// its file inner in it).
void remove_armed(Entry& e, int flags, const char* what) {
  if (!e.armed) return;
  if (e.inner[0] != '\0') {
    const int fd = retry_eintr([&] { return openat(e.dirfd, e.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd >= 0) {
      retry_eintr([&] { return unlinkat(fd, e.inner, 0); });
      ::close(fd);
    }
  }
  if (retry_eintr([&] { return unlinkat(e.dirfd, e.path, flags); }) != 0 && errno != ENOENT) {
    say_left(e.shown, what, errno);
  }
}

void on_signal(int sig) {
  const int taken = g_slots_taken.load();
  for (int i = 0; i < taken && i < kCleanupSlots; ++i) {
    remove_armed(g_slots[i].file, 0, "file");
    remove_armed(g_slots[i].dir, AT_REMOVEDIR, "directory");
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void copy(char* to, const char* from) {
  std::strncpy(to, from, PATH_MAX - 1);
  to[PATH_MAX - 1] = '\0';
}

void arm(Entry& e, int dirfd, const char* path, const char* inner, const char* shown) {
  e.armed = 0;
  copy(e.path, path);
  copy(e.shown, shown);
  std::strncpy(e.inner, inner, sizeof e.inner - 1);
  e.inner[sizeof e.inner - 1] = '\0';
  e.dirfd = dirfd;
  e.armed = 1;
}

bool remove_now(Entry& e, int flags, const char* what) {
  if (!e.armed) return true;
  e.armed = 0;
  if (retry_eintr([&] { return unlinkat(e.dirfd, e.path, flags); }) == 0 || errno == ENOENT) return true;
  report(e.shown, std::string("temporary ") + what + " could not be removed: " + std::strerror(errno));
  raise_status(kFatal);
  return false;
}

}  // namespace

void install_cleanup_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, on_signal);
}

void cleanup_set(int dirfd, const char* path, const char* shown) { arm(my_slot().file, dirfd, path, "", shown); }
void cleanup_clear() { my_slot().file.armed = 0; }
bool cleanup_remove() { return remove_now(my_slot().file, 0, "file"); }

void cleanup_set_dir(int dirfd, const char* name, const char* inner, const char* shown) {
  arm(my_slot().dir, dirfd, name, inner, shown);
}
void cleanup_clear_dir() { my_slot().dir.armed = 0; }
bool cleanup_remove_dir() { return remove_now(my_slot().dir, AT_REMOVEDIR, "directory"); }

void cleanup_set_path(const std::string& path) { cleanup_set(AT_FDCWD, path.c_str(), path.c_str()); }

namespace {

// The signals held off while an InterruptionsHeld lives, SIGQUIT too: the
// mask the thread had before the first one, and how many live.
thread_local sigset_t t_old_mask;
thread_local int t_held = 0;

}  // namespace

InterruptionsHeld::InterruptionsHeld() {
  if (t_held++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &t_old_mask);
}

InterruptionsHeld::~InterruptionsHeld() {
  if (--t_held == 0) pthread_sigmask(SIG_SETMASK, &t_old_mask, nullptr);
}

}  // namespace zqtool::platform
