// The sweep on POSIX: each name taken as a leftover (temp_names.h: locked by
// the sweep, so no live zq holds it, and still under its name), then looked
// at for its age on the descriptor the lock is on.
#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/archive_file.h"
#include "platform/posix/retry.h"
#include "platform/posix/staging_dir.h"
#include "platform/posix/temp_names.h"

namespace zqtool::platform {

namespace {

bool aged(const struct stat& st, time_t now) { return now - st.st_mtime >= kLeftoverAge; }

void remove_file(int dirfd, const char* name, time_t now) {
  bool gone = false;
  const int fd = take_leftover(dirfd, name, false, &gone);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && aged(st, now)) retry_eintr([&] { return unlinkat(dirfd, name, 0); });
  ::close(fd);
}

// Whether the directory holds no name but the staged file's.
bool holds_only_staged(int fd) {
  const int listfd = retry_eintr([&] { return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  DIR* listing = listfd < 0 ? nullptr : fdopendir(listfd);
  if (listing == nullptr) {
    if (listfd >= 0) ::close(listfd);
    return false;
  }
  bool only = true;
  while (const dirent* e = readdir(listing)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != StagingDir::kFile) only = false;
  }
  closedir(listing);
  return only;
}

// A staging directory goes with its staged file, when both are old; one that
// holds anything else stays whole.
void remove_directory(int dirfd, const char* name, time_t now) {
  bool gone = false;
  const int fd = take_leftover(dirfd, name, true, &gone);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && aged(st, now) && holds_only_staged(fd)) {
    struct stat staged;
    const int looked = retry_eintr([&] { return fstatat(fd, StagingDir::kFile, &staged, AT_SYMLINK_NOFOLLOW); });
    const bool empty = looked != 0 && errno == ENOENT;
    const bool old_file = looked == 0 && !S_ISDIR(staged.st_mode) && aged(staged, now);
    if (old_file) retry_eintr([&] { return unlinkat(fd, StagingDir::kFile, 0); });
    if (empty || old_file) retry_eintr([&] { return unlinkat(dirfd, name, AT_REMOVEDIR); });
  }
  ::close(fd);
}

}  // namespace

void sweep_leftovers(const std::string& archive_path) {
  std::string target;
  if (final_target_of(archive_path, &target) != 0) return;
  const size_t cut = target.find_last_of('/');
  const std::string dir = cut == std::string::npos ? "." : target.substr(0, cut + 1);
  const int dirfd = retry_eintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirfd < 0) return;
  const int listfd = retry_eintr([&] { return fcntl(dirfd, F_DUPFD_CLOEXEC, 0); });
  DIR* listing = listfd < 0 ? nullptr : fdopendir(listfd);
  if (listing == nullptr) {
    if (listfd >= 0) ::close(listfd);
    ::close(dirfd);
    return;
  }
  const time_t now = std::time(nullptr);
  while (const dirent* e = readdir(listing)) {
    switch (leftover_form(e->d_name)) {
      case LeftoverForm::kFile:
        remove_file(dirfd, e->d_name, now);
        break;
      case LeftoverForm::kDirectory:
        remove_directory(dirfd, e->d_name, now);
        break;
      case LeftoverForm::kNone:
        break;
    }
  }
  closedir(listing);
  ::close(dirfd);
}

}  // namespace zqtool::platform
