#include "output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cleanup.h"
#include "retry.h"

namespace zqtool {

namespace {

constexpr int kNames = 100;  // counters tried per process id

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file system without locks cannot tell live files from leftovers; the
// file is then used unlocked, and such names are never removed.
bool locks_unsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// Locks fd's file: 0, EEXIST when another holds the lock, else an errno.
int lock(int fd) {
  if (retry_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
  if (errno == EWOULDBLOCK) return EEXIST;
  return locks_unsupported(errno) ? 0 : errno;
}

// Removes the temporary name when what stands there is a regular file that
// no live zq locks. True when the name is free afterwards.
bool remove_leftover(int dirfd, const char* name) {
  struct stat named;
  if (retry_eintr([&] { return fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW); }) != 0) return errno == ENOENT;
  if (!S_ISREG(named.st_mode)) return false;
  const int fd = retry_eintr([&] { return openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return errno == ENOENT;
  struct stat opened;
  bool removed = false;
  // Locked, and still the file under the name: no one else can be at work
  // on it, so removing the name takes nothing from a live zq.
  if (fstat(fd, &opened) == 0 && same_file(opened, named) &&
      retry_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
      retry_eintr([&] { return fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      same_file(opened, named)) {
    removed = retry_eintr([&] { return unlinkat(dirfd, name, 0); }) == 0 || errno == ENOENT;
  }
  ::close(fd);
  return removed;
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  release();
}

void OutputFile::release() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

int OutputFile::open(int dirfd, const std::string& shown_dir) {
  dirfd_ = dirfd;
  shown_dir_ = shown_dir;
#if defined(O_TMPFILE)
  // Linked by its /proc path later, so only where /proc is there.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = retry_eintr([&] { return openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (fd_ >= 0) {
      anonymous_ = true;
      lock_ = retry_eintr([&] { return fcntl(fd_, F_DUPFD_CLOEXEC, 0); });
      if (lock_ < 0) return errno;
      return lock(lock_);
    }
    // A file system without unnamed files: a named one instead.
  }
#endif
  return take_name(false);
}

// Finds a free temporary name and makes the file under it: a new file, or
// with link_existing the unnamed file linked there.
int OutputFile::take_name(bool link_existing) {
  char name[64];
  for (int counter = 0; counter < kNames; ++counter) {
    std::snprintf(name, sizeof name, ".zq-%ld-%d.tmp", static_cast<long>(getpid()), counter);
    for (int attempt = 0; attempt < 2; ++attempt) {
      int err = 0;
      if (link_existing) {
        const std::string from = proc_path(lock_);
        if (retry_eintr([&] { return linkat(AT_FDCWD, from.c_str(), dirfd_, name, AT_SYMLINK_FOLLOW); }) != 0) {
          err = errno;
        }
      } else {
        fd_ = retry_eintr(
            [&] { return openat(dirfd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
        if (fd_ < 0) err = errno;
      }
      if (err == EEXIST) {
        // A leftover of a killed zq goes, and its name is tried once more.
        if (attempt == 0 && remove_leftover(dirfd_, name)) continue;
        break;
      }
      if (err != 0) return err;
      name_ = name;
      cleanup_set(dirfd_, name, (shown_dir_ + "/" + name_).c_str());
      if (link_existing) return 0;  // locked before it had a name
      lock_ = retry_eintr([&] { return fcntl(fd_, F_DUPFD_CLOEXEC, 0); });
      if (lock_ < 0) return errno;
      err = lock(lock_);
      // A remover may have taken the file away between create and lock.
      struct stat mine, named;
      if (err == 0 && (fstat(lock_, &mine) != 0 || fstatat(dirfd_, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                       !same_file(mine, named))) {
        err = EEXIST;
      }
      if (err == 0) return 0;
      cleanup_clear();
      name_.clear();
      ::close(fd_);
      fd_ = -1;
      release();
      if (err != EEXIST) return err;
      break;
    }
  }
  return EEXIST;
}

int OutputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 ? 0 : errno;
}

int OutputFile::place(const std::string& name, bool replace) {
  if (anonymous_ && !replace) {
    // A link fails when the name exists, atomically.
    const std::string from = proc_path(lock_);
    if (retry_eintr([&] { return linkat(AT_FDCWD, from.c_str(), dirfd_, name.c_str(), AT_SYMLINK_FOLLOW); }) != 0) {
      return errno;
    }
    release();
    return 0;
  }
  if (anonymous_ && name_.empty()) {
    // Only a rename replaces in one step, and it needs a name to move.
    if (int err = take_name(true)) return err;
  }
  int err = 0;
  if (replace) {
    if (retry_eintr([&] { return renameat(dirfd_, name_.c_str(), dirfd_, name.c_str()); }) != 0) err = errno;
  } else {
#if defined(RENAME_NOREPLACE)
    if (retry_eintr([&] { return renameat2(dirfd_, name_.c_str(), dirfd_, name.c_str(), RENAME_NOREPLACE); }) == 0) {
      name_.clear();
      cleanup_clear();
      release();
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // A hard link fails when the name exists, as atomically.
    if (retry_eintr([&] { return linkat(dirfd_, name_.c_str(), dirfd_, name.c_str(), 0); }) != 0) return errno;
    retry_eintr([&] { return unlinkat(dirfd_, name_.c_str(), 0); });
  }
  if (err != 0) return err;
  name_.clear();
  cleanup_clear();
  release();
  return 0;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!name_.empty()) cleanup_remove();
  name_.clear();
  release();
}

}  // namespace zqtool
