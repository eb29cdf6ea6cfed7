// zq create -j N: every file is compressed by a worker thread with a writer
// of its own into a single-entry archive, and the main thread puts the
// entries together in the order of the command line. An entry of a
// single-entry archive (its header and data, the bytes after the archive
// header) is byte for byte what a multi-entry archive holds for it, since
// no entry records where it stands: so the archive is the one a single
// writer makes, whatever the thread count, and only the archive header's
// entry count is written anew.
//
// The archive is made as zq_writer_open_path makes it: in a temporary file
// of the same name form beside the final file (a symbolic link followed to
// its target), locked against the library's removal of abandoned files,
// with the mode and group of the file it replaces; it is flushed to stable
// storage and renamed over the name once complete, and on any failure
// removed, leaving the old archive untouched.
//
// Memory: an entry's single-entry archive is kept in memory up to
// kHeldInMemory bytes, and all entries handed out and not yet appended keep
// at most kMemoryBudget bytes so together; beyond either the entry goes on
// in an unnamed temporary file in the archive's directory. Besides that
// come the N writer instances (zq_writer_sizeof each) and at most
// kEntriesAhead x N entries' bookkeeping. Many entries are handed out
// ahead, so that the main thread, which appends them in order, seldom has
// to wait for one.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/cleanup.h"
#include "commands/create_entries.h"
#include "archive/instance.h"
#include "commands/messages.h"
#include "commands/ordered_jobs.h"
#include "files/retry.h"

namespace zqtool {

namespace {

constexpr size_t kHeldInMemory = size_t{1} << 20;
constexpr size_t kMemoryBudget = size_t{32} << 20;
constexpr size_t kEntriesAhead = 64;  // per worker

// The bytes of entry archives held in memory by all workers together.
std::atomic<size_t> g_memory_held{0};
constexpr size_t kArchiveHeaderSize = 15;
constexpr size_t kEntryCountOffset = 13;  // u16, little-endian, as the writer writes

// Writes all of size bytes at offset: 0 or an errno.
int write_all_at(int fd, const uint8_t* bytes, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = retry_eintr([&] { return ::pwrite(fd, bytes, size, static_cast<off_t>(offset)); });
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

// An unnamed file in directory (the archive's, so known to be writable), or
// where the system has none a named one removed at once: -1 and errno on
// failure.
int unnamed_file(const std::string& directory) {
  const std::string dir = directory.empty() ? "." : directory;
  int fd = -1;
#if defined(O_TMPFILE)
  fd = retry_eintr([&] { return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) return fd;
#endif
  std::string path = dir + "/.zq-spill-XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

// A single-entry archive as a worker's writer makes it, through zq_io: in
// memory up to kHeldInMemory bytes, then in an unnamed file.
class EntryBytes {
 public:
  explicit EntryBytes(const std::string* directory) : directory_(directory) {}
  ~EntryBytes() {
    if (fd_ >= 0) ::close(fd_);
    g_memory_held.fetch_sub(memory_.size());
  }
  EntryBytes(const EntryBytes&) = delete;
  EntryBytes& operator=(const EntryBytes&) = delete;

  zq_io io() { return zq_io{this, nullptr, write, seek, commit, nullptr}; }
  uint64_t size() const { return size_; }

  // Copies bytes [from, size()) to fd at offset: 0 or an errno.
  int copy_to(int fd, uint64_t from, uint64_t offset) const {
    if (fd_ < 0) return write_all_at(fd, memory_.data() + from, static_cast<size_t>(size_ - from), offset);
    std::vector<uint8_t> block(64 * 1024);
    for (uint64_t at = from; at < size_;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size_ - at));
      const ssize_t n = retry_eintr([&] { return ::pread(fd_, block.data(), want, static_cast<off_t>(at)); });
      if (n < 0) return errno;
      if (n == 0) return EIO;
      if (int err = write_all_at(fd, block.data(), static_cast<size_t>(n), offset + (at - from))) return err;
      at += static_cast<uint64_t>(n);
    }
    return 0;
  }

  // The archive header, the first kArchiveHeaderSize bytes.
  int header(uint8_t* out) const {
    if (size_ < kArchiveHeaderSize) return EIO;
    if (fd_ < 0) {
      std::memcpy(out, memory_.data(), kArchiveHeaderSize);
      return 0;
    }
    const ssize_t n = retry_eintr([&] { return ::pread(fd_, out, kArchiveHeaderSize, 0); });
    return n == static_cast<ssize_t>(kArchiveHeaderSize) ? 0 : (n < 0 ? errno : EIO);
  }

 private:
  static int64_t write(void* context, const void* buffer, size_t size) {
    auto* e = static_cast<EntryBytes*>(context);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint64_t end = e->position_ + size;
    if (e->fd_ < 0 && end > e->memory_.size()) {
      // Grown in steps, each taken from the budget before it is used.
      const size_t grow = static_cast<size_t>(end) - e->memory_.size();
      if (end > kHeldInMemory || g_memory_held.fetch_add(grow) + grow > kMemoryBudget) {
        if (end <= kHeldInMemory) g_memory_held.fetch_sub(grow);
        if (int err = e->spill()) return -err;
      } else {
        e->memory_.resize(static_cast<size_t>(end));
      }
    }
    if (e->fd_ >= 0) {
      if (int err = write_all_at(e->fd_, bytes, size, e->position_)) return -err;
    } else {
      std::memcpy(e->memory_.data() + e->position_, bytes, size);
    }
    e->position_ = end;
    return static_cast<int64_t>(size);
  }

  static int64_t seek(void* context, int64_t offset, int whence) {
    auto* e = static_cast<EntryBytes*>(context);
    const int64_t to = whence == ZQ_SEEK_CUR ? static_cast<int64_t>(e->position_) + offset : offset;
    if (to < 0) return -EINVAL;
    e->position_ = static_cast<uint64_t>(to);
    return to;
  }

  // The writer says how long the archive is; bytes of a longer attempt
  // beyond it (an entry stored after it grew) are not part of it.
  static int commit(void* context, uint64_t size) {
    static_cast<EntryBytes*>(context)->size_ = size;
    return 0;
  }

  int spill() {
    fd_ = unnamed_file(*directory_);
    if (fd_ < 0) return errno;
    const int err = write_all_at(fd_, memory_.data(), memory_.size(), 0);
    g_memory_held.fetch_sub(memory_.size());
    std::vector<uint8_t>().swap(memory_);
    return err;
  }

  const std::string* directory_;
  std::vector<uint8_t> memory_;
  int fd_ = -1;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
};

struct EntryJob {
  const Item* item = nullptr;
  std::unique_ptr<EntryBytes> bytes;
  bool ok = false;
  MessageLog log;
  std::unique_ptr<ProgressShare> share = std::make_unique<ProgressShare>();
};

// The archive file being made: its temporary file, then its commit.
class ArchiveFile {
 public:
  ~ArchiveFile() {
    if (fd_ >= 0) ::close(fd_);
    if (lock_ >= 0) ::close(lock_);
  }

  // 0 or an errno.
  int open(const std::string& path) {
    if (int err = final_target(path)) return err;
    const size_t cut = target_.find_last_of('/');
    directory_ = cut == std::string::npos ? std::string() : target_.substr(0, cut + 1);
    // As the library names it: "ZQTMP", a letter and five digits of the
    // thread id.
    char name[16];
    const unsigned id = static_cast<unsigned>(gettid()) % 100000;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      std::snprintf(name, sizeof name, "ZQTMP%c%05u", letter, id);
      const std::string candidate = directory_ + name;
      fd_ = retry_eintr([&] {
        return ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      });
      if (fd_ < 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      temp_ = candidate;
      cleanup_set(AT_FDCWD, temp_.c_str(), temp_.c_str());
      // Marked live as the library marks its own: locked on a duplicate.
      lock_ = retry_eintr([&] { return fcntl(fd_, F_DUPFD_CLOEXEC, 0); });
      if (lock_ >= 0) retry_eintr([&] { return flock(lock_, LOCK_EX | LOCK_NB); });
      return copy_attributes();
    }
    return EEXIST;
  }

  const std::string& directory() const { return directory_; }
  int fd() const { return fd_; }

  // Flushes, closes and renames: 0 or an errno.
  int commit() {
    if (retry_eintr([&] { return ::fsync(fd_); }) != 0) return errno;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return errno;
    if (retry_eintr([&] { return ::rename(temp_.c_str(), target_.c_str()); }) != 0) return errno;
    cleanup_clear();
    return 0;
  }

 private:
  // The file a symbolic link at path leads to, link after link.
  int final_target(const std::string& path) {
    target_ = path;
    for (int hop = 0; hop <= 40; ++hop) {
      struct stat st {};
      if (::lstat(target_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
      char link[PATH_MAX];
      const ssize_t n = ::readlink(target_.c_str(), link, sizeof link);
      if (n < 0) return errno;
      if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
      const std::string to(link, static_cast<size_t>(n));
      const size_t cut = target_.find_last_of('/');
      target_ = to[0] == '/' || cut == std::string::npos ? to : target_.substr(0, cut + 1) + to;
    }
    return ELOOP;
  }

  // The old archive's group and mode, before any byte is written.
  int copy_attributes() {
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    (void)retry_eintr([&] { return ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid); });
    if (retry_eintr([&] { return ::fchmod(fd_, st.st_mode & 0777); }) != 0) return errno;
    return 0;
  }

  std::string target_;
  std::string directory_;
  std::string temp_;
  int fd_ = -1;
  int lock_ = -1;
};

// Starts the writeout of what was appended since the last start, every few
// MiB, without waiting for it: the flush before the rename then has little
// left to wait for (it was a third of an archive of small files' wall time
// on 15 threads), and the disk works while the workers compress.
void start_writeout(int fd, uint64_t end, uint64_t* started) {
#if defined(SYNC_FILE_RANGE_WRITE)
  constexpr uint64_t kStep = uint64_t{4} << 20;
  if (end - *started < kStep) return;
  (void)sync_file_range(fd, static_cast<off_t>(*started), static_cast<off_t>(end - *started), SYNC_FILE_RANGE_WRITE);
  *started = end;
#else
  (void)fd;
  (void)end;
  (void)started;
#endif
}

int give_up(const std::string& archive, bool stored_failed) {
  // The temporary archive goes; whether it did is looked at here.
  const bool clean = cleanup_remove();
  if (stored_failed) report(archive, clean ? "not written; nothing was changed" : "not written");
  return kFatal;
}

}  // namespace

int create_in_parallel(const std::string& archive, const std::vector<Item>& items, unsigned threads,
                       bool verbose) {
  ArchiveFile out;
  if (int err = out.open(archive); err != 0) {
    cleanup_remove();
    report(archive, describe_code(err));
    return kFatal;
  }
  // One writer per worker, made by the worker on its first entry.
  std::vector<std::unique_ptr<InstanceMemory>> writers(threads);
  const std::string* directory = &out.directory();
  OrderedJobs<EntryJob> jobs(threads, [&](EntryJob& job, unsigned worker) {
    MessageCapture capture(job.log);
    std::unique_ptr<InstanceMemory>& memory = writers[worker];
    if (!memory) memory = std::make_unique<InstanceMemory>(zq_writer_sizeof());
    zq_writer* writer = zq_writer_init(memory->data(), memory->size());
    job.bytes = std::make_unique<EntryBytes>(directory);
    const zq_io io = job.bytes->io();
    if (const int result = zq_writer_open_io(writer, &io); result < 0) {
      report(archive, describe_code(-result));
      return;
    }
    Progress progress;
    progress.share_to(job.share.get());
    if (!store_item(writer, archive, *job.item, &progress)) {
      zq_writer_abort(writer);
      return;
    }
    if (const int result = zq_writer_finish(writer); result < 0) {
      report(archive, describe_code(-result));
      return;
    }
    job.ok = true;
  });

  uint8_t header[kArchiveHeaderSize] = {};
  uint64_t end = kArchiveHeaderSize;
  uint64_t written_out = 0;
  unsigned count = 0;
  Progress bar;
  // Takes the oldest entry back and appends it; false when it failed (the
  // archive is given up).
  auto take_oldest = [&]() -> bool {
    EntryJob& job = jobs.oldest();
    wait_showing(jobs, job.item->name, job.item->size, *job.share, bar);
    job.log.replay();
    if (!job.ok) return false;
    int err = count == 0 ? job.bytes->header(header) : 0;
    const uint64_t entry_bytes = job.bytes->size() - kArchiveHeaderSize;
    if (err == 0 && end + entry_bytes > kMaxArchiveSize) {
      // What the single writer says when the archive would not hold it.
      report(shown_path(job.item->path), "does not fit: the archive would exceed 4294967295 bytes, the most it can hold");
      return false;
    }
    if (err == 0) err = job.bytes->copy_to(out.fd(), kArchiveHeaderSize, end);
    if (err != 0) {
      report(archive, describe_code(err));
      return false;
    }
    end += entry_bytes;
    ++count;
    jobs.pop();
    start_writeout(out.fd(), end, &written_out);
    return true;
  };

  const size_t window = kEntriesAhead * static_cast<size_t>(threads);
  for (const Item& item : items) {
    EntryJob job;
    job.item = &item;
    jobs.submit(std::move(job));
    while (jobs.out() >= window) {
      if (!take_oldest()) return give_up(archive, true);
    }
  }
  while (jobs.out() > 0) {
    if (!take_oldest()) return give_up(archive, true);
  }

  header[kEntryCountOffset] = static_cast<uint8_t>(count & 0xFF);
  header[kEntryCountOffset + 1] = static_cast<uint8_t>(count >> 8);
  int err = write_all_at(out.fd(), header, sizeof header, 0);
  if (err == 0) err = out.commit();
  if (err != 0) {
    report(archive, describe_code(err));
    return give_up(archive, false);
  }
  if (verbose && !g_quiet) list_created(archive);
  return current_status();
}

}  // namespace zqtool
