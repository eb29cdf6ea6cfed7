// POSIX implementation of the platform file layer.
#if !defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "frame/platform.h"

namespace zq {
namespace {

int open_read(const char* path, FileHandle* handle) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int create_exclusive(const char* path, FileHandle* handle) {
  int fd;
  do {
    fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int read_bytes(FileHandle handle, void* buffer, uint32_t count, uint32_t* got) {
  auto* p = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(static_cast<int>(handle), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return 0;
}

int write_bytes(FileHandle handle, const void* buffer, uint32_t count, uint32_t* put) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(static_cast<int>(handle), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *put = done;
      return errno;
    }
    if (n == 0) {  // no progress and no error: treat as a full device
      *put = done;
      return ENOSPC;
    }
    done += static_cast<uint32_t>(n);
  }
  *put = done;
  return 0;
}

int seek(FileHandle handle, int64_t offset, SeekFrom from, uint64_t* position) {
  off_t r = ::lseek(static_cast<int>(handle), static_cast<off_t>(offset),
                    from == SeekFrom::start ? SEEK_SET : SEEK_CUR);
  if (r < 0) return errno;
  *position = static_cast<uint64_t>(r);
  return 0;
}

int sync(FileHandle handle) {
  int r;
  do {
    r = ::fsync(static_cast<int>(handle));
  } while (r < 0 && errno == EINTR);
  // File systems that cannot sync (pipes, some special files) are not a
  // reason to refuse the commit.
  if (r < 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

int close_file(FileHandle handle) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux; retrying could close a descriptor that another thread reopened.
  if (::close(static_cast<int>(handle)) < 0 && errno != EINTR) return errno;
  return 0;
}

int remove_file(const char* path) {
  if (::unlink(path) < 0) return errno;
  return 0;
}

int rename_replace(const char* from, const char* to) {
  if (::rename(from, to) < 0) return errno;
  return 0;
}

bool name_taken(const char* path) {
  struct stat st;
  if (::lstat(path, &st) == 0) return true;
  return errno == EACCES;
}

uint32_t thread_id() {
#if defined(SYS_gettid)
  return static_cast<uint32_t>(::syscall(SYS_gettid));
#else
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_self()));
#endif
}

constexpr FileOps kPosixOps = {
    open_read, create_exclusive, read_bytes, write_bytes, seek,      sync,
    close_file, remove_file,     rename_replace, name_taken, thread_id,
};

}  // namespace

const FileOps& native_file_ops() { return kPosixOps; }

FileHandle descriptor_handle(int fd) { return fd; }

}  // namespace zq

#endif
