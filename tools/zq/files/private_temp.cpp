/*
 * Makes nameless temporary files and pumps data through descriptors. The spooling function first
 * obtains such a file, then fills it in 64 KiB pieces and rewinds it, closing it on every failure.
 * Reads, writes and opens are wrapped in retry_eintr.
 */
#include "files/private_temp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/cleanup.h"
#include "files/retry.h"

namespace zqtool {

int private_temp_file() {
  const char* base = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is passed over for /tmp.
  std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
  pattern += "/zq-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  CleanupSignalsHeld held;
  if (mkdtemp(dir.data()) == nullptr) return -errno;
  const int dirfd = retry_eintr([&] { return open(dir.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (dirfd < 0) {
    const int err = errno;
    rmdir(dir.data());
    return -err;
  }
  int fd = -1;
#if defined(O_TMPFILE)
  // O_EXCL: the file can never be given a name later.
  fd = retry_eintr([&] { return openat(dirfd, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600); });
#endif
  // Reached where O_TMPFILE is not defined or the open with it failed, as on a file system that
  // does not support it.
  if (fd < 0) {
    fd = retry_eintr(
        [&] { return openat(dirfd, "data", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    // The name must go before the rmdir below, which takes only empty directories; the open
    // descriptor keeps the data.
    if (fd >= 0 && unlinkat(dirfd, "data", 0) != 0) {
      const int err = errno;
      close(fd);
      close(dirfd);
      rmdir(dir.data());
      return -err;
    }
  }
  // Saved before close and rmdir can overwrite it; it is used only when no file could be opened.
  const int err = errno;
  close(dirfd);
  if (rmdir(dir.data()) != 0 && fd >= 0) {
    const int rm_err = errno;
    close(fd);
    return -rm_err;
  }
  return fd >= 0 ? fd : -err;
}

int copy_fd(int from, int to, bool* failed_write) {
  *failed_write = false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = retry_eintr([&] { return read(from, buffer.data(), buffer.size()); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    // A write may take fewer bytes than asked, so the rest is offered again.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = retry_eintr([&] { return write(to, buffer.data() + done, static_cast<size_t>(n - done)); });
      if (w < 0) {
        *failed_write = true;
        return errno;
      }
      done += w;
    }
  }
}

int spool_to_private_file(int from, uint64_t limit, uint64_t* size) {
  *size = 0;
  const int fd = private_temp_file();
  if (fd < 0) return fd;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = retry_eintr([&] { return read(from, buffer.data(), buffer.size()); });
    // Tested before the piece is written: with a limit of 100000 and two full reads, 65536 passes
    // and 131072 gives EFBIG.
    if (n < 0 || (n > 0 && *size + static_cast<uint64_t>(n) > limit)) {
      const int err = n < 0 ? errno : EFBIG;
      close(fd);
      return -err;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = retry_eintr([&] { return write(fd, buffer.data() + done, static_cast<size_t>(n - done)); });
      if (w < 0) {
        const int err = errno;
        close(fd);
        return -err;
      }
      done += w;
    }
    *size += static_cast<uint64_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    close(fd);
    return -err;
  }
  return fd;
}

}  // namespace zqtool
