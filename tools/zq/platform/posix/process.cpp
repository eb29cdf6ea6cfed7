// The process on POSIX: argv, and /proc/self/fd where there is one.
#include "platform/process.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/system_calls.h"

namespace zqtool::platform {

std::vector<std::string> command_line(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string open_file_named(bool (*is_name)(const char* name)) {
#if !ZQ_HAS_PROC_FD
  (void)is_name;
  return std::string();
#else
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return std::string();
  std::string found;
  while (dirent* e = readdir(d)) {
    char target[PATH_MAX];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    const char* base = std::strrchr(target, '/');
    if (is_name(base != nullptr ? base + 1 : target)) found = target;
  }
  closedir(d);
  return found;
#endif
}

}  // namespace zqtool::platform
