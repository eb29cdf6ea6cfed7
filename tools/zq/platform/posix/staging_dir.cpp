#include "platform/posix/staging_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/cleanup.h"
#include "platform/posix/cleanup_at.h"
#include "platform/posix/retry.h"
#include "platform/posix/temp_names.h"

namespace zqtool::platform {

namespace {

NameClaims g_claims;

// ".zq-" digits "-" digits ".d": the names staging directories are made under.
bool is_staging_name(const char* name) {
  if (std::strncmp(name, ".zq-", 4) != 0) return false;
  const char* p = name + 4;
  for (int part = 0; part < 2; ++part) {
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p != (part == 0 ? '-' : '.')) return false;
    ++p;
  }
  return std::strcmp(p, "d") == 0;
}

// Removes the directory name in dirfd when it is a staging directory that no
// live zq locks: it must be this user's, and hold nothing but a staged file
// (anything else in it stays, and so does the directory). True when the
// name is free afterwards.
bool remove_leftover(int dirfd, const char* name) {
  bool gone = false;
  const int fd = take_leftover(dirfd, name, true, &gone);
  if (fd < 0) return gone;
  retry_eintr([&] { return unlinkat(fd, StagingDir::kFile, 0); });
  const bool removed = retry_eintr([&] { return unlinkat(dirfd, name, AT_REMOVEDIR); }) == 0 || errno == ENOENT;
  ::close(fd);
  return removed;
}

// Removes the leftover staging directories in dirfd, of any process id.
void sweep_leftovers(int dirfd) {
  const int fd = retry_eintr([&] { return openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = readdir(dir)) {
    if (is_staging_name(e->d_name)) remove_leftover(dirfd, e->d_name);
  }
  closedir(dir);
}

}  // namespace

int StagingDir::in(int dirfd, const std::string& shown_dir) {
  if (parent_ == dirfd && (fd_ >= 0 || refused_)) return fd_;
  remove();
  parent_ = dirfd;
  refused_ = false;
  static std::once_flag swept;
  std::call_once(swept, [dirfd] { sweep_leftovers(dirfd); });
  fd_ = make(dirfd, shown_dir);
  refused_ = fd_ < 0;
  return fd_;
}

int StagingDir::make(int dirfd, const std::string& shown_dir) {
  for (int counter = 0; counter < kTempNames; ++counter) {
    if (!g_claims.claim(counter)) continue;
    std::snprintf(name_, sizeof name_, ".zq-%ld-%d.d", static_cast<long>(getpid()), counter);
    shown_ = shown_dir + "/" + name_;
    for (int attempt = 0; attempt < 2; ++attempt) {
      InterruptionsHeld held;  // from the mkdir to the arming of its removal
      if (retry_eintr([&] { return mkdirat(dirfd, name_, 0700); }) != 0) {
        const int err = errno;
        // A leftover of a killed zq goes, and its name is tried once more.
        if (err == EEXIST && attempt == 0 && remove_leftover(dirfd, name_)) continue;
        if (err == EEXIST) break;
        // No directory can be made here (no room, a read-only or odd file
        // system): -f does without.
        g_claims.unclaim(counter);
        return -1;
      }
      cleanup_set_dir(dirfd, name_, kFile, shown_.c_str());
      const int fd = retry_eintr([&] { return openat(dirfd, name_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
      // A remover may have taken it for a leftover between mkdir and lock;
      // then what stands under the name, if anything, is not this thread's.
      if (fd >= 0 && lock_live(fd) == 0 && still_named(fd, dirfd, name_)) {
        claimed_ = counter;
        return fd;
      }
      const bool taken = fd >= 0 && !still_named(fd, dirfd, name_);
      if (fd >= 0) ::close(fd);
      if (taken) {
        cleanup_clear_dir();
      } else {
        // Made here and given up (its open or lock failed): it goes, or its
        // removal is reported.
        cleanup_remove_dir();
      }
      break;
    }
    g_claims.unclaim(counter);
  }
  return -1;
}

std::string StagingDir::shown_file() const { return shown_ + "/" + kFile; }

void StagingDir::remove() {
  if (fd_ >= 0) {
    // Removed while still locked, so that no one takes it for a leftover.
    cleanup_remove_dir();
    ::close(fd_);
    fd_ = -1;
  }
  if (claimed_ >= 0) g_claims.unclaim(claimed_);
  claimed_ = -1;
  parent_ = -1;
  refused_ = false;
}

}  // namespace zqtool::platform
