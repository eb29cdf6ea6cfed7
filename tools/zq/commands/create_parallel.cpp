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
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/create_entries.h"
#include "archive/instance.h"
#include "base/messages.h"
#include "commands/ordered_jobs.h"
#include "platform/archive_file.h"
#include "platform/cleanup.h"
#include "platform/file.h"
#include "platform/temp_file.h"

namespace zqtool {

namespace {

constexpr size_t kHeldInMemory = size_t{1} << 20;
constexpr size_t kMemoryBudget = size_t{32} << 20;
constexpr size_t kEntriesAhead = 64;  // per worker

// The bytes of entry archives held in memory by all workers together.
std::atomic<size_t> g_memory_held{0};
constexpr size_t kArchiveHeaderSize = 15;
constexpr size_t kEntryCountOffset = 13;  // u16, little-endian, as the writer writes

// A single-entry archive as a worker's writer makes it, through zq_io: in
// memory up to kHeldInMemory bytes, then in an unnamed file.
class EntryBytes {
 public:
  explicit EntryBytes(const std::string* directory) : directory_(directory) {}
  ~EntryBytes() { g_memory_held.fetch_sub(memory_.size()); }
  EntryBytes(const EntryBytes&) = delete;
  EntryBytes& operator=(const EntryBytes&) = delete;

  zq_io io() { return zq_io{this, nullptr, write, seek, commit, nullptr}; }
  uint64_t size() const { return size_; }
  // The bytes, while they are held in memory; nullptr once spilled.
  const uint8_t* held() const { return spill_.is_open() ? nullptr : memory_.data(); }

  // Copies bytes [from, size()) to out at offset: 0 or an errno.
  int copy_to(platform::Handle out, uint64_t from, uint64_t offset) const {
    if (!spill_.is_open()) {
      return platform::write_all_at(out, memory_.data() + from, static_cast<size_t>(size_ - from), offset);
    }
    std::vector<uint8_t> block(64 * 1024);
    for (uint64_t at = from; at < size_;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size_ - at));
      const int64_t n = platform::read_at(spill_.get(), block.data(), want, at);
      if (n < 0) return static_cast<int>(-n);
      if (n == 0) return EIO;
      if (int err = platform::write_all_at(out, block.data(), static_cast<size_t>(n), offset + (at - from))) return err;
      at += static_cast<uint64_t>(n);
    }
    return 0;
  }

  // The archive header, the first kArchiveHeaderSize bytes.
  int header(uint8_t* out) const {
    if (size_ < kArchiveHeaderSize) return EIO;
    if (!spill_.is_open()) {
      std::memcpy(out, memory_.data(), kArchiveHeaderSize);
      return 0;
    }
    const int64_t n = platform::read_at(spill_.get(), out, kArchiveHeaderSize, 0);
    return n == static_cast<int64_t>(kArchiveHeaderSize) ? 0 : (n < 0 ? static_cast<int>(-n) : EIO);
  }

 private:
  static int64_t write(void* context, const void* buffer, size_t size) {
    auto* e = static_cast<EntryBytes*>(context);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint64_t end = e->position_ + size;
    if (!e->spill_.is_open() && end > e->memory_.size()) {
      // Grown in steps, each taken from the budget before it is used.
      const size_t grow = static_cast<size_t>(end) - e->memory_.size();
      if (end > kHeldInMemory || g_memory_held.fetch_add(grow) + grow > kMemoryBudget) {
        if (end <= kHeldInMemory) g_memory_held.fetch_sub(grow);
        if (int err = e->spill()) return -err;
      } else {
        e->memory_.resize(static_cast<size_t>(end));
      }
    }
    if (e->spill_.is_open()) {
      if (int err = platform::write_all_at(e->spill_.get(), bytes, size, e->position_)) return -err;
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
    if (int err = platform::spill_file_in(*directory_, &spill_)) return err;
    const int err = platform::write_all_at(spill_.get(), memory_.data(), memory_.size(), 0);
    g_memory_held.fetch_sub(memory_.size());
    std::vector<uint8_t>().swap(memory_);
    return err;
  }

  const std::string* directory_;
  std::vector<uint8_t> memory_;
  platform::File spill_;  // the bytes once they are no longer held in memory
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

int give_up(const std::string& archive, bool stored_failed) {
  // The temporary archive goes; whether it did is looked at here.
  const bool clean = platform::cleanup_remove();
  if (stored_failed) report(archive, clean ? "not written; nothing was changed" : "not written");
  return kFatal;
}

}  // namespace

int create_in_parallel(const std::string& archive, const std::vector<Item>& items, unsigned threads,
                       bool verbose) {
  platform::ArchiveFile out;
  if (int err = out.open(archive); err != 0) {
    platform::cleanup_remove();
    report(archive, describe_code(err));
    return kFatal;
  }
  // One writer per worker, made by the worker on its first entry and
  // opened anew for each entry after: a writer made afresh clears all of
  // its tables at its first entry, where one that goes on clears only what
  // the entry before used, which for small files is most of the work.
  std::vector<std::unique_ptr<InstanceMemory>> writers(threads);
  std::vector<zq_writer*> writer_of(threads, nullptr);
  const std::string* directory = &out.directory();
  OrderedJobs<EntryJob> jobs(threads, [&](EntryJob& job, unsigned worker) {
    MessageCapture capture(job.log);
    std::unique_ptr<InstanceMemory>& memory = writers[worker];
    if (!memory) {
      memory = std::make_unique<InstanceMemory>(zq_writer_sizeof());
      writer_of[worker] = zq_writer_init(memory->data(), memory->size());
    }
    zq_writer* writer = writer_of[worker];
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
  unsigned count = 0;
  Progress bar;
  // Entries held in memory are gathered here and written out together, up
  // to kBatch bytes at a time: one write per entry cost the main thread,
  // which all the workers wait for, more than their copies cost. The batch
  // is written out before an entry with messages has them shown, so that a
  // failed write is reported where one thread would have reported it.
  constexpr size_t kBatch = 256 * 1024;
  std::vector<uint8_t> batch;
  uint64_t batch_at = kArchiveHeaderSize;  // where batch[0] goes; batch_at + batch.size() == end
  auto write_batch = [&]() -> int {
    if (batch.empty()) return 0;
    const int err = platform::write_all_at(out.handle(), batch.data(), batch.size(), batch_at);
    batch_at += batch.size();
    batch.clear();
    if (err == 0) out.written_up_to(batch_at);
    return err;
  };
  // Takes the oldest entry back and appends it; false when it failed (the
  // archive is given up).
  auto take_oldest = [&]() -> bool {
    EntryJob& job = jobs.oldest();
    wait_showing(jobs, job.item->name, job.item->size, *job.share, bar);
    if (!job.log.empty() || !job.ok) {
      if (const int err = write_batch(); err != 0) {
        report(archive, describe_code(err));
        return false;
      }
    }
    job.log.replay();
    if (!job.ok) return false;
    int err = count == 0 ? job.bytes->header(header) : 0;
    const uint64_t entry_bytes = job.bytes->size() - kArchiveHeaderSize;
    if (err == 0 && end + entry_bytes > kMaxArchiveSize) {
      // What the single writer says when the archive would not hold it.
      report(shown_path(job.item->path), "does not fit: the archive would exceed 4294967295 bytes, the most it can hold");
      return false;
    }
    if (err == 0) {
      const uint8_t* held = job.bytes->held();
      if (held != nullptr && entry_bytes <= kBatch) {
        batch.insert(batch.end(), held + kArchiveHeaderSize, held + job.bytes->size());
        if (batch.size() >= kBatch) err = write_batch();
      } else {
        err = write_batch();
        if (err == 0) err = job.bytes->copy_to(out.handle(), kArchiveHeaderSize, end);
        batch_at = end + entry_bytes;
        if (err == 0) out.written_up_to(batch_at);
      }
    }
    if (err != 0) {
      report(archive, describe_code(err));
      return false;
    }
    end += entry_bytes;
    ++count;
    jobs.pop();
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
  int err = write_batch();
  if (err == 0) err = platform::write_all_at(out.handle(), header, sizeof header, 0);
  if (err == 0) err = out.commit();
  if (err != 0) {
    report(archive, describe_code(err));
    return give_up(archive, false);
  }
  if (verbose && !g_quiet) list_created(archive);
  return current_status();
}

}  // namespace zqtool
