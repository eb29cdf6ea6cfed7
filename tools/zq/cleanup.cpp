#include "cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace zqtool {

namespace {

// Read by the signal handler, so plain storage written before the file can
// exist and cleared after it is gone.
char g_path[PATH_MAX];
int g_dirfd = AT_FDCWD;
volatile sig_atomic_t g_armed = 0;

void on_signal(int sig) {
  if (g_armed) unlinkat(g_dirfd, g_path, 0);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void install_cleanup_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, on_signal);
}

void cleanup_set(int dirfd, const char* path) {
  g_armed = 0;
  std::strncpy(g_path, path, sizeof g_path - 1);
  g_path[sizeof g_path - 1] = '\0';
  g_dirfd = dirfd;
  g_armed = 1;
}

void cleanup_clear() { g_armed = 0; }

void cleanup_remove() {
  if (g_armed) unlinkat(g_dirfd, g_path, 0);
  g_armed = 0;
}

}  // namespace zqtool
