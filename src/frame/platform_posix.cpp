// POSIX implementation of the platform file layer.
#if !defined(_WIN32)

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cstring>

#include "frame/platform.h"
#include "frame/thread_identity.h"

namespace zq {
namespace {

// Runs a system call again for as long as a signal interrupts it.
template <typename Call>
auto again(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file system that has no locks (some network and user-space ones) cannot
// tell live temporary files from leftovers; writing there goes on unmarked.
bool locks_unsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

int open_read(const char* path, FileHandle* handle) {
  const int fd = again([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int create_exclusive(const char* path, FileHandle* handle) {
  const int fd = again([&] { return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); });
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
  const off_t r = again([&] {
    return ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), from == SeekFrom::start ? SEEK_SET : SEEK_CUR);
  });
  if (r < 0) return errno;
  *position = static_cast<uint64_t>(r);
  return 0;
}

int sync(FileHandle handle) {
  const int r = again([&] { return ::fsync(static_cast<int>(handle)); });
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
  if (again([&] { return ::unlink(path); }) < 0) return errno;
  return 0;
}

int rename_replace(const char* from, const char* to) {
  if (again([&] { return ::rename(from, to); }) < 0) return errno;
  return 0;
}

bool name_taken(const char* path) {
  struct stat st;
  if (again([&] { return ::lstat(path, &st); }) == 0) return true;
  return errno == EACCES;
}

// Linux's thread id, unique in the system while the thread runs (the
// process id in a process's first thread). Other systems have no portable
// call for it, and ZQ_PORTABLE_THREAD_ID builds Linux without it too, so
// that the fallback is tested where the tests run.
uint32_t thread_id() {
#if defined(__linux__) && !defined(ZQ_PORTABLE_THREAD_ID)
  return static_cast<uint32_t>(::syscall(SYS_gettid));
#else
  return portable_thread_id();
#endif
}

// The lock sits on a duplicate of the descriptor: flock belongs to the open
// file description, which the duplicate keeps alive after the writer closes
// its own descriptor, until the rename is done.
int mark_live(FileHandle handle, const char* path, FileHandle* mark) {
  const int fd = again([&] { return ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0); });
  if (fd < 0) return errno;
  int err = 0;
  if (again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0) {
    err = errno == EWOULDBLOCK ? EEXIST : errno;
    if (locks_unsupported(err)) err = 0;
  }
  // A remover that locked the file before us may have taken its name away
  // (and another writer may have created a new file under it): the name
  // must still be ours.
  struct stat mine, named;
  if (err == 0 && again([&] { return ::fstat(fd, &mine); }) < 0) err = errno;
  if (err == 0 && (again([&] { return ::lstat(path, &named); }) < 0 || !same_file(mine, named))) err = EEXIST;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  *mark = fd;
  return 0;
}

void release(FileHandle mark) { ::close(static_cast<int>(mark)); }

// The file under path, when no live writer marks it and (min_age >= 0) it
// was last modified min_age seconds ago or earlier, is removed.
int remove_unmarked(const char* path, int64_t min_age) {
  struct stat named;
  if (again([&] { return ::lstat(path, &named); }) < 0) return errno == ENOENT ? 0 : errno;
  // Only a regular file can be a leftover; opening anything else (a device,
  // a pipe) could have effects of its own.
  if (!S_ISREG(named.st_mode)) return EEXIST;
  const int fd = again([&] { return ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int err = 0;
  struct stat opened;
  if (again([&] { return ::fstat(fd, &opened); }) < 0) {
    err = errno;
  } else if (!same_file(opened, named)) {
    err = EBUSY;  // replaced since the look: someone is at work on the name
  } else if (again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0) {
    err = errno == EWOULDBLOCK ? EBUSY : errno;
  } else if (min_age >= 0 && (again([&] { return ::fstat(fd, &opened); }) < 0 ||
                              static_cast<int64_t>(::time(nullptr)) - static_cast<int64_t>(opened.st_mtime) < min_age)) {
    err = EBUSY;  // written lately, by a writer that takes no lock perhaps
  } else if (again([&] { return ::lstat(path, &named); }) < 0 || !same_file(opened, named)) {
    // Another remover took the leftover first, and the name may by now be
    // a live writer's new file.
    err = EBUSY;
  } else if (again([&] { return ::unlink(path); }) < 0 && errno != ENOENT) {
    err = errno;
  }
  ::close(fd);
  return err;
}

int remove_abandoned(const char* path) { return remove_unmarked(path, -1); }

int remove_stale(const char* path, int64_t min_age) { return remove_unmarked(path, min_age < 0 ? 0 : min_age); }

// Linux reads the directory into a buffer of the caller's (getdents64);
// elsewhere readdir's stream is the system's.
int list_directory(const char* dir, void (*visit)(void* context, const char* name), void* context) {
  const int fd = again([&] { return ::open(dir[0] != '\0' ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return errno;
#if defined(__linux__) && defined(SYS_getdents64)
  alignas(8) char buffer[4096];
  int err = 0;
  for (;;) {
    const long n = again([&] { return ::syscall(SYS_getdents64, fd, buffer, sizeof buffer); });
    if (n < 0) err = errno;
    if (n <= 0) break;
    // Each record: inode (8), offset (8), record length (2), type (1), name.
    for (long at = 0; at + 19 < n;) {
      uint16_t length;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      if (length < 20 || at + length > n) break;
      const char* name = buffer + at + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(context, name);
      at += length;
    }
  }
  ::close(fd);
  return err;
#else
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) visit(context, e->d_name);
  }
  ::closedir(d);
  return 0;
#endif
}

int final_target(const char* path, char* target, uint32_t size) {
  constexpr int kMaxLinks = 40;  // as the kernel allows in one lookup
  const size_t length = std::strlen(path);
  if (length >= size) return ENAMETOOLONG;
  std::memcpy(target, path, length + 1);
  char link[4096];
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    // A name that cannot be looked at is not followed: the create beside
    // it reports why.
    if (again([&] { return ::lstat(target, &st); }) < 0 || !S_ISLNK(st.st_mode)) return 0;
    const ssize_t n = again([&] { return ::readlink(target, link, sizeof link); });
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
    // A relative link is read from the directory that holds it.
    size_t keep = 0;
    if (link[0] != '/') {
      if (const char* slash = std::strrchr(target, '/')) keep = static_cast<size_t>(slash - target) + 1;
    }
    if (keep + static_cast<size_t>(n) >= size) return ENAMETOOLONG;
    std::memcpy(target + keep, link, static_cast<size_t>(n));
    target[keep + static_cast<size_t>(n)] = '\0';
  }
  return ELOOP;
}

int copy_attributes(const char* from, FileHandle handle) {
  struct stat st;
  if (again([&] { return ::stat(from, &st); }) < 0) return errno == ENOENT ? 0 : errno;
  const int fd = static_cast<int>(handle);
  // The group first: a change of group may clear mode bits. Only a member of
  // the group (or the superuser) may give it, so a refusal is no failure.
  (void)again([&] { return ::fchown(fd, static_cast<uid_t>(-1), st.st_gid); });
  if (again([&] { return ::fchmod(fd, st.st_mode & 0777); }) < 0) return errno;
  return 0;
}

int truncate_file(FileHandle handle, uint64_t size) {
  int r;
  do {
    r = ::ftruncate(static_cast<int>(handle), static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

constexpr FileOps kPosixOps = {
    open_read,      create_exclusive, read_bytes,   write_bytes,      seek,
    sync,           close_file,       remove_file,  rename_replace,   name_taken,
    thread_id,      mark_live,        release,      remove_abandoned, final_target,
    truncate_file,  copy_attributes,  list_directory, remove_stale,
};

}  // namespace

const FileOps& native_file_ops() { return kPosixOps; }

FileHandle descriptor_handle(int fd) { return fd; }

bool handle_seekable(FileHandle handle) { return ::lseek(static_cast<int>(handle), 0, SEEK_CUR) >= 0 || errno != ESPIPE; }

}  // namespace zq

#endif
