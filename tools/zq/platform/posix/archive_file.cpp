// The archive file zq writes itself, on POSIX: made with O_EXCL beside its
// final name, locked with flock on a duplicate as the library's writer
// locks its own, and renamed over the name once flushed.
#include "platform/archive_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/cleanup.h"
#include "platform/posix/retry.h"
#include "platform/posix/system_calls.h"
#include "platform/threads.h"

namespace zqtool::platform {

namespace {

int fd_of(Handle h) { return static_cast<int>(h.value); }

}  // namespace

int final_target_of(const std::string& path, std::string* target) {
  *target = path;
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target->c_str(), link, sizeof link);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
    const std::string to(link, static_cast<size_t>(n));
    const size_t cut = target->find_last_of('/');
    *target = to[0] == '/' || cut == std::string::npos ? to : target->substr(0, cut + 1) + to;
  }
  return ELOOP;
}

struct ArchiveFileSteps {
  static int final_target(ArchiveFile& a, const std::string& path) { return final_target_of(path, &a.target_); }

  // The old archive's group and mode, before any byte is written.
  static int copy_attributes(ArchiveFile& a) {
    struct stat st {};
    if (::stat(a.target_.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    const int fd = fd_of(a.file_.get());
    (void)retry_eintr([&] { return ::fchown(fd, static_cast<uid_t>(-1), st.st_gid); });
    if (retry_eintr([&] { return ::fchmod(fd, st.st_mode & 0777); }) != 0) return errno;
    return 0;
  }
};

ArchiveFile::~ArchiveFile() = default;

int ArchiveFile::open(const std::string& path) {
  if (int err = ArchiveFileSteps::final_target(*this, path)) return err;
  const size_t cut = target_.find_last_of('/');
  directory_ = cut == std::string::npos ? std::string() : target_.substr(0, cut + 1);
  // As the library names it: "ZQTMP", a letter and five digits of the
  // thread id.
  char name[16];
  const unsigned id = static_cast<unsigned>(thread_id() % 100000);
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    std::snprintf(name, sizeof name, "ZQTMP%c%05u", letter, id);
    const std::string candidate = directory_ + name;
    InterruptionsHeld held;  // from the name's making to the arming of its removal
    const int fd = retry_eintr(
        [&] { return ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    file_ = File(Handle{fd});
    temp_ = candidate;
    cleanup_set_path(temp_);
    // Marked live as the library marks its own: locked on a duplicate.
    if (duplicate(file_.get(), &lock_) == 0) {
      retry_eintr([&] { return flock(fd_of(lock_.get()), LOCK_EX | LOCK_NB); });
    }
    return ArchiveFileSteps::copy_attributes(*this);
  }
  return EEXIST;
}

// Starts the writeout of what was appended since the last start, every few
// MiB, without waiting for it: the flush before the rename then has little
// left to wait for, and the disk works while the workers compress.
void ArchiveFile::written_up_to(uint64_t end) {
#if ZQ_HAS_SYNC_FILE_RANGE
  constexpr uint64_t kStep = uint64_t{4} << 20;
  if (end - written_out_ < kStep) return;
  (void)sync_file_range(fd_of(file_.get()), static_cast<off_t>(written_out_), static_cast<off_t>(end - written_out_),
                        SYNC_FILE_RANGE_WRITE);
  written_out_ = end;
#else
  (void)end;
#endif
}

int ArchiveFile::commit() {
  if (retry_eintr([&] { return ::fsync(fd_of(file_.get())); }) != 0) return errno;
  if (const int err = file_.close()) return err;
  if (retry_eintr([&] { return ::rename(temp_.c_str(), target_.c_str()); }) != 0) return errno;
  cleanup_clear();
  return 0;
}

}  // namespace zqtool::platform
