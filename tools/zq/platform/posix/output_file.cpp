#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/cleanup.h"
#include "platform/posix/cleanup_at.h"
#include "platform/posix/file_info.h"
#include "platform/posix/retry.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/staging_dir.h"
#include "platform/posix/temp_names.h"

namespace zqtool::platform {

namespace {

// Removes the temporary name when what stands there is a regular file that
// no live zq locks. True when the name is free afterwards.
bool remove_leftover(int dirfd, const char* name) {
  bool gone = false;
  const int fd = take_leftover(dirfd, name, false, &gone);
  if (fd < 0) return gone;
  const bool removed = retry_eintr([&] { return unlinkat(dirfd, name, 0); }) == 0 || errno == ENOENT;
  ::close(fd);
  return removed;
}

NameClaims g_claims;

thread_local StagingDir t_staging;

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

#if ZQ_HAS_UNNAMED_FILES
// Whether /proc/self/fd is there, looked at once for all entries.
bool proc_fd_usable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}
#endif

// Links the unnamed file open as fd under name in dirfd: 0 or an errno. By
// the descriptor itself where the system lets this process (it saves a
// /proc path lookup per file, which counts in an extract of small files),
// else through its /proc path; neither follows a link standing under name.
int link_unnamed(int fd, int dirfd, const char* name) {
#if ZQ_HAS_LINK_BY_DESCRIPTOR
  static std::atomic<bool> refused{false};
  if (!refused.load(std::memory_order_relaxed)) {
    if (retry_eintr([&] { return linkat(fd, "", dirfd, name, AT_EMPTY_PATH); }) == 0) return 0;
    // Refused for want of a privilege: ENOENT (or EPERM). Any other
    // failure is the link's own, and the /proc path would meet it too.
    if (errno != ENOENT && errno != EPERM) return errno;
    refused.store(true, std::memory_order_relaxed);
  }
#endif
  const std::string from = proc_path(fd);
  if (retry_eintr([&] { return linkat(AT_FDCWD, from.c_str(), dirfd, name, AT_SYMLINK_FOLLOW); }) != 0) return errno;
  return 0;
}

int fd_of(Handle h) { return static_cast<int>(h.value); }

bool is_dir(const FileInfo* info) { return info != nullptr && info->kind == FileKind::kDirectory; }

}  // namespace

// The steps of the POSIX back end, on an OutputFile's state: the file is
// made relative to its Directory's descriptor; f.lock_ is a duplicate of the
// file written to that holds the lock and outlasts close().
struct OutputFileSteps {
  explicit OutputFileSteps(OutputFile& file)
      : f(file), dirfd(fd_of(file.dir_->native())), shown_dir(file.dir_->shown()) {}

  int open();
  int take_name(bool link_existing);
  static constexpr int kNotStaged = -1;
  int place(const std::string& name, bool replace, const FileInfo* existing);
  int replace_staged(const std::string& name, const FileInfo* existing);
  int replace_under(const std::string& name, const FileInfo* existing);
  int lock() const { return fd_of(f.lock_.get()); }
  void release() { release(f); }
  void drop_claim() { drop_claim(f); }

  // Done with the file: the lock and the temporary name's claim go (the
  // name itself has been renamed, swapped away or removed).
  static void release(OutputFile& f) {
    f.lock_.close();
    drop_claim(f);
  }
  static void drop_claim(OutputFile& f) {
    if (f.claimed_ >= 0) g_claims.unclaim(f.claimed_);
    f.claimed_ = -1;
  }
  static int duplicate_lock(OutputFile& f) { return duplicate(f.file_.get(), &f.lock_); }

  OutputFile& f;
  const int dirfd;
  const std::string& shown_dir;
};

OutputFile::~OutputFile() {
  file_.close();
  OutputFileSteps::release(*this);
}

int OutputFile::open(const Directory& dir) {
  dir_ = &dir;
  return OutputFileSteps(*this).open();
}

int OutputFileSteps::open() {
#if ZQ_HAS_UNNAMED_FILES
  // Linked by its /proc path later, so only where /proc is there.
  if (proc_fd_usable()) {
    const int fd = retry_eintr([&] { return openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (fd >= 0) {
      f.file_ = File(Handle{fd});
      f.anonymous_ = true;
      // Locked only once it is to have a temporary name (take_name): a
      // file linked straight under the entry's name never has one.
      return duplicate_lock(f);
    }
    // A file system without unnamed files: a named one instead.
  }
#endif
  return take_name(false);
}

// Finds a free temporary name and makes the file under it: a new file, or
// with link_existing the unnamed file linked there.
int OutputFileSteps::take_name(bool link_existing) {
  if (link_existing) {
    // Before it has a name, so that no one takes it for a leftover.
    if (int err = lock_live(lock())) return err;
  }
  char name[64];
  for (int counter = 0; counter < kTempNames; ++counter) {
    if (!g_claims.claim(counter)) continue;
    f.claimed_ = counter;
    std::snprintf(name, sizeof name, ".zq-%ld-%d.tmp", static_cast<long>(getpid()), counter);
    for (int attempt = 0; attempt < 2; ++attempt) {
      // From the name's making to the arming of its removal: a signal in
      // between would leave the name behind.
      InterruptionsHeld held;
      int err = 0;
      if (link_existing) {
        err = link_unnamed(lock(), dirfd, name);
      } else {
        const int fd = retry_eintr(
            [&] { return openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
        if (fd < 0) {
          err = errno;
        } else {
          f.file_ = File(Handle{fd});
        }
      }
      if (err == EEXIST) {
        // A leftover of a killed zq goes, and its name is tried once more.
        if (attempt == 0 && remove_leftover(dirfd, name)) continue;
        break;
      }
      if (err != 0) {
        drop_claim();
        return err;
      }
      f.name_ = name;
      cleanup_set(dirfd, name, (shown_dir + "/" + f.name_).c_str());
      if (link_existing) return 0;  // locked before it had a name
      if (int dup_err = duplicate_lock(f)) return dup_err;
      err = lock_live(lock());
      // A remover may have taken the file away between create and lock.
      if (err == 0 && !still_named(lock(), dirfd, name)) err = EEXIST;
      if (err == 0) return 0;
      cleanup_clear();
      f.name_.clear();
      f.file_.close();
      release();
      if (err != EEXIST) {
        drop_claim();
        return err;
      }
      break;
    }
    if (f.name_.empty()) drop_claim();
  }
  return EEXIST;
}

int OutputFile::close() { return file_.close(); }

int OutputFile::place(const std::string& name, bool replace, const FileInfo* existing) {
  return OutputFileSteps(*this).place(name, replace, existing);
}

int OutputFileSteps::place(const std::string& name, bool replace, const FileInfo* existing) {
  if (f.anonymous_ && !replace) {
    // A link fails when the name exists, atomically.
    if (int err = link_unnamed(lock(), dirfd, name.c_str())) return err;
    release();
    return 0;
  }
  if (f.anonymous_ && f.name_.empty()) {
    // A name seen free is most likely free still, and a link places the
    // file there in one call; it fails when the name is taken.
    if (existing == nullptr) {
      const int linked = link_unnamed(lock(), dirfd, name.c_str());
      if (linked == 0) {
        release();
        return 0;
      }
      if (linked != EEXIST) return linked;
    }
    if (replace) {
      const int staged = replace_staged(name, existing);
      if (staged != kNotStaged) return staged;
    }
    // Only a rename or a swap replaces in one step, and they need a name to
    // move.
    if (int err = take_name(true)) return err;
  }
  int err = 0;
  if (replace) {
    err = replace_under(name, existing);
  } else {
#if ZQ_HAS_RENAME_FLAGS
    if (retry_eintr([&] { return renameat2(dirfd, f.name_.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE); }) == 0) {
      f.name_.clear();
      cleanup_clear();
      release();
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // A hard link fails when the name exists, as atomically.
    if (retry_eintr([&] { return linkat(dirfd, f.name_.c_str(), dirfd, name.c_str(), 0); }) != 0) return errno;
    retry_eintr([&] { return unlinkat(dirfd, f.name_.c_str(), 0); });
  }
  if (err != 0) return err;
  f.name_.clear();
  cleanup_clear();
  release();
  return 0;
}

// The unnamed file takes the place of what stands under name through the
// thread's staging directory (staging_dir.h), in one step as below:
// linked into it and swapped with name, whereupon the file that stood under
// name is removed from it. kNotStaged when no staging directory can be had;
// the caller then replaces through a temporary name beside name.
int OutputFileSteps::replace_staged(const std::string& name, const FileInfo* existing) {
  struct stat st;
  FileInfo looked;
  if (existing == nullptr && retry_eintr([&] { return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0) {
    looked = info_from_stat(st);
    existing = &looked;
  }
  // A directory under the name stays: a rename would refuse it so.
  if (is_dir(existing)) return EISDIR;
  const int stage = t_staging.in(dirfd, shown_dir);
  if (stage < 0) return kNotStaged;
  const char* staged = StagingDir::kFile;
  int err = link_unnamed(lock(), stage, staged);
  if (err == EEXIST) {
    // Left by a removal that failed (and was reported) for an earlier file.
    retry_eintr([&] { return unlinkat(stage, staged, 0); });
    err = link_unnamed(lock(), stage, staged);
  }
  if (err != 0) return err;
  cleanup_set(stage, staged, t_staging.shown_file().c_str());
  bool placed = false;
  for (int attempt = 0; attempt < 2 && !placed; ++attempt) {
#if ZQ_HAS_RENAME_FLAGS
    if (retry_eintr([&] { return renameat2(stage, staged, dirfd, name.c_str(), RENAME_EXCHANGE); }) == 0) {
      // The staged name holds what stood under the entry's name: a file or
      // a link, removed as it is (a link is not followed).
      if (retry_eintr([&] { return fstatat(stage, staged, &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
          S_ISDIR(st.st_mode)) {
        // A directory came under the name between the look and the swap: it
        // goes back, and the entry is refused as above.
        retry_eintr([&] { return renameat2(stage, staged, dirfd, name.c_str(), RENAME_EXCHANGE); });
        cleanup_remove();
        return EISDIR;
      }
      cleanup_remove();
      release();
      return 0;
    }
    err = errno;
    if (err == ENOENT) {
      // The name went away meanwhile: the file is moved there instead, unless
      // the name is back already, when it is swapped once more.
      placed = retry_eintr([&] { return renameat2(stage, staged, dirfd, name.c_str(), RENAME_NOREPLACE); }) == 0;
      err = errno;
      if (placed || err == EEXIST) continue;
    }
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
      cleanup_remove();
      return err;
    }
#endif
    // No swap here: a rename replaces in one step too.
    placed = retry_eintr([&] { return renameat(stage, staged, dirfd, name.c_str()); }) == 0;
    if (!placed) break;
  }
  if (!placed) {
    err = errno;
    cleanup_remove();
    return err;
  }
  cleanup_clear();
  release();
  return 0;
}

// The file under its temporary name takes the place of what stands under
// name, in one step: whoever looks at name sees the old file or the new one,
// never none and never a part.
//
// Where the system can, the two names are swapped, and the old file is then
// removed under the temporary name. A plain rename over an existing file is
// what ext4 (by default, auto_da_alloc) takes for an application's
// replace-by-rename, and writes the new file's data out right in the rename,
// so that replacing files just replaced waits for the disk; a swap is no
// such rename, and costs what a link into an empty directory costs.
int OutputFileSteps::replace_under(const std::string& name, const FileInfo* existing) {
#if ZQ_HAS_RENAME_FLAGS
  struct stat st;
  FileInfo looked;
  if (existing == nullptr && retry_eintr([&] { return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0) {
    looked = info_from_stat(st);
    existing = &looked;
  }
  // A directory under the name stays: a rename would refuse it so.
  if (is_dir(existing)) return EISDIR;
  if (retry_eintr([&] { return renameat2(dirfd, f.name_.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE); }) == 0) {
    // The temporary name holds what stood under the entry's name: a file or
    // a link, removed as it is (a link is not followed); the cleanup that
    // is armed for the temporary name takes it on an interruption.
    if (retry_eintr([&] { return fstatat(dirfd, f.name_.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        S_ISDIR(st.st_mode)) {
      // A directory came under the name between the look and the swap: it
      // goes back, and the entry is refused as above.
      retry_eintr([&] { return renameat2(dirfd, f.name_.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE); });
      return EISDIR;
    }
    cleanup_remove();
    f.name_.clear();
    return 0;
  }
  // ENOENT: the name went away meanwhile, and a rename puts the file there.
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#else
  (void)existing;
#endif
  if (retry_eintr([&] { return renameat(dirfd, f.name_.c_str(), dirfd, name.c_str()); }) != 0) return errno;
  return 0;
}

void output_files_done() { t_staging.remove(); }

void OutputFile::discard() {
  file_.close();
  if (!name_.empty()) cleanup_remove();
  name_.clear();
  OutputFileSteps::release(*this);
}

}  // namespace zqtool::platform
