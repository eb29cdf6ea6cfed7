/*
 * Takes exclusive flock locks without waiting, so a held lock shows that a file is in use.
 */
#include "temp_names.h"

#include <sys/file.h>

#include <cerrno>

#include "retry.h"

namespace zqtool {

namespace {

bool locks_unsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

}  // namespace

int lock_live(int fd) {
  if (retry_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
  if (errno == EWOULDBLOCK) return EEXIST;
  // Without lock support the caller goes on unlocked.
  return locks_unsupported(errno) ? 0 : errno;
}

// Every failure gives false, even unsupported locks.
bool lock_leftover(int fd) { return retry_eintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0; }

}  // namespace zqtool
