#include "platform/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/posix/retry.h"
#include "platform/posix/system_calls.h"

namespace zqtool::platform {

int private_temp_file(File* file) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
  pattern += "/zq-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  InterruptionsHeld held;
  if (mkdtemp(dir.data()) == nullptr) return errno;
  const int dirfd = retry_eintr([&] { return open(dir.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (dirfd < 0) {
    const int err = errno;
    rmdir(dir.data());
    return err;
  }
  int fd = -1;
#if ZQ_HAS_UNNAMED_FILES
  // O_EXCL: the file can never be given a name later.
  fd = retry_eintr([&] { return openat(dirfd, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600); });
#endif
  if (fd < 0) {
    fd = retry_eintr(
        [&] { return openat(dirfd, "data", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (fd >= 0 && unlinkat(dirfd, "data", 0) != 0) {
      const int err = errno;
      close(fd);
      close(dirfd);
      rmdir(dir.data());
      return err;
    }
  }
  const int err = errno;
  close(dirfd);
  if (rmdir(dir.data()) != 0 && fd >= 0) {
    const int rm_err = errno;
    close(fd);
    return rm_err;
  }
  if (fd < 0) return err;
  *file = File(Handle{fd});
  return 0;
}

// An unnamed file in directory (the archive's, so known to be writable), or
// where the system has none a named one removed at once.
int spill_file_in(const std::string& directory, File* file) {
  const std::string dir = directory.empty() ? "." : directory;
  int fd = -1;
#if ZQ_HAS_UNNAMED_FILES
  fd = retry_eintr([&] { return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) {
    *file = File(Handle{fd});
    return 0;
  }
#endif
  std::string path = dir + "/.zq-spill-XXXXXX";
  InterruptionsHeld held;  // the name goes before an interruption can end zq
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::unlink(path.c_str());
  *file = File(Handle{fd});
  return 0;
}

}  // namespace zqtool::platform
