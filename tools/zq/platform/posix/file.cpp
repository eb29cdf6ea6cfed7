// Open files on POSIX: descriptors, fstat and stat, read, pread, write and
// pwrite.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_info.h"
#include "platform/posix/retry.h"

namespace zqtool::platform {

namespace {

int fd_of(Handle h) { return static_cast<int>(h.value); }

}  // namespace

FileInfo info_from_stat(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::kSymlink;
  }
  info.size = static_cast<uint64_t>(st.st_size);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.mtime = static_cast<int64_t>(st.st_mtime);
  info.identity.volume = static_cast<uint64_t>(st.st_dev);
  info.identity.index = static_cast<uint64_t>(st.st_ino);
  info.identity.known = true;
  return info;
}

int File::close() {
  if (!handle_.valid()) return 0;
  const int fd = fd_of(release());
  // A close that a signal interrupted has still released the descriptor
  // (Linux, and the BSDs), so it is neither retried, which could close a
  // descriptor another thread has just opened, nor a failure of the file:
  // its data went to the system with the writes, and what could still fail
  // (a deferred write of a network file system) has no EINTR to report.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int open_for_reading(const std::string& path, File* file) {
  const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno;
  *file = File(Handle{fd});
  return 0;
}

int info_of(Handle file, FileInfo* info) {
  struct stat st {};
  if (fstat(fd_of(file), &st) != 0) return errno;
  *info = info_from_stat(st);
  return 0;
}

int info_at(const std::string& path, bool follow, FileInfo* info) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return errno;
  *info = info_from_stat(st);
  return 0;
}

int64_t read_some(Handle file, void* buffer, size_t size) {
  const ssize_t n = retry_eintr([&] { return ::read(fd_of(file), buffer, size); });
  return n < 0 ? -errno : n;
}

int64_t read_at(Handle file, void* buffer, size_t size, uint64_t offset) {
  const ssize_t n = retry_eintr([&] { return ::pread(fd_of(file), buffer, size, static_cast<off_t>(offset)); });
  return n < 0 ? -errno : n;
}

int write_all(Handle file, const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t done = 0; done < size;) {
    const ssize_t n = retry_eintr([&] { return ::write(fd_of(file), p + done, size - done); });
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int write_all_at(Handle file, const void* bytes, size_t size, uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t n = retry_eintr([&] { return ::pwrite(fd_of(file), p, size, static_cast<off_t>(offset)); });
    if (n < 0) return errno;
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

int rewind(Handle file) {
  return retry_eintr([&] { return ::lseek(fd_of(file), 0, SEEK_SET); }) == 0 ? 0 : errno;
}

int truncate_to(Handle file, uint64_t size) {
  return retry_eintr([&] { return ::ftruncate(fd_of(file), static_cast<off_t>(size)); }) == 0 ? 0 : errno;
}

int duplicate(Handle file, File* copy) {
  const int fd = retry_eintr([&] { return fcntl(fd_of(file), F_DUPFD_CLOEXEC, 0); });
  if (fd < 0) return errno;
  *copy = File(Handle{fd});
  return 0;
}

Handle standard_input() { return Handle{STDIN_FILENO}; }
Handle standard_output() { return Handle{STDOUT_FILENO}; }
Handle standard_error() { return Handle{STDERR_FILENO}; }

bool is_terminal(Handle file) { return isatty(fd_of(file)) == 1; }

void prepare_standard_streams() {}

}  // namespace zqtool::platform
