/*
 * Tells leftovers from names in use by device and inode numbers and by flock locks taken without
 * waiting. A leftover is looked at, opened, locked and looked at again, since its name can change
 * hands between steps. The lock lasts while the descriptor is open, so the name must go before the
 * close.
 */
#include "platform/posix/temp_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry.h"

namespace zqtool::platform {

namespace {

bool locks_unsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// Inode numbers are unique only within one device.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int lock_live(int fd) {
  // Separate opens of one file conflict here, even within this process.
  if (retry_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
  if (errno == EWOULDBLOCK) return EEXIST;
  return locks_unsupported(errno) ? 0 : errno;
}

bool still_named(int fd, int dirfd, const char* name) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 &&
         retry_eintr([&] { return fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
         same_file(opened, named);
}

int take_leftover(int dirfd, const char* name, bool directory, bool* gone) {
  *gone = false;
  struct stat named;
  if (retry_eintr([&] { return fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW); }) != 0) {
    *gone = errno == ENOENT;
    return -1;
  }
  if (directory ? !S_ISDIR(named.st_mode) || named.st_uid != geteuid() : !S_ISREG(named.st_mode)) return -1;
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has replaced the file since the
  // fstatat.
  const int flags = directory ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
  const int fd = retry_eintr([&] { return openat(dirfd, name, flags | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) {
    *gone = errno == ENOENT;
    return -1;
  }
  struct stat opened;
  // The file looked at, locked, and still under the name.
  if (fstat(fd, &opened) == 0 && same_file(opened, named) &&
      retry_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0 && still_named(fd, dirfd, name)) {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace zqtool::platform
