#include "cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

#include "messages.h"
#include "retry.h"

namespace zqtool {

namespace {

// Read by the signal handler, so plain storage written before the file can
// exist and cleared after it is gone.
char g_path[PATH_MAX];
char g_shown[PATH_MAX];
int g_dirfd = AT_FDCWD;
volatile sig_atomic_t g_armed = 0;

// Only async-signal-safe calls: the message is put together with write, the
// error as its number (strerror may not be called here).
void say_left(int error) {
  char number[16];
  char* p = number + sizeof number;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + error % 10);
    error /= 10;
  } while (error > 0 && p > number);
  const char* parts[] = {"zq: ", g_shown, ": temporary file could not be removed (error ", p, ")\n"};
  for (const char* part : parts) {
    if (::write(STDERR_FILENO, part, std::strlen(part)) < 0) return;
  }
}

void on_signal(int sig) {
  if (g_armed && retry_eintr([] { return unlinkat(g_dirfd, g_path, 0); }) != 0 && errno != ENOENT) say_left(errno);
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
  g_armed = 0;
  copy(g_path, path);
  copy(g_shown, shown);
  g_dirfd = dirfd;
  g_armed = 1;
}

void cleanup_clear() { g_armed = 0; }

bool cleanup_remove() {
  if (!g_armed) return true;
  g_armed = 0;
  if (retry_eintr([] { return unlinkat(g_dirfd, g_path, 0); }) == 0 || errno == ENOENT) return true;
  report(g_shown, std::string("temporary file could not be removed: ") + std::strerror(errno));
  raise_status(kFatal);
  return false;
}

}  // namespace zqtool
