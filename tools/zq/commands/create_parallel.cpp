// zq create -j N: every file is compressed by a worker thread with a writer
// of its own into a single-entry archive, and the main thread copies the
// entries, as they are stored, into the archive's writer in the order of
// the command line (zq_writer_copy_entry, unchecked: the worker's writer
// has just made them). A copied entry is byte for byte the entry the
// archive's writer would have made of the file itself, so the archive is
// the one a single writer makes, whatever the thread count.
//
// The archive is written as a serial create writes it (archive_output.h):
// in zq's temporary beside the final file, put under the name once
// complete, and on any failure removed, leaving the old archive untouched.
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
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "commands/archive_output.h"
#include "commands/create_entries.h"
#include "commands/ordered_jobs.h"
#include "platform/cleanup.h"
#include "platform/file.h"
#include "platform/temp_file.h"
#include "zq.hpp"

namespace zqtool {

namespace {

constexpr size_t kHeldInMemory = size_t{1} << 20;
constexpr size_t kMemoryBudget = size_t{32} << 20;
constexpr size_t kEntriesAhead = 64;  // per worker

// The bytes of entry archives held in memory by all workers together.
std::atomic<size_t> g_memory_held{0};

// A single-entry archive as a worker's writer makes it, through zq_io: in
// memory up to kHeldInMemory bytes, then in an unnamed file; read back
// through zq_io once the writer committed it.
class EntryBytes {
 public:
  explicit EntryBytes(const std::string* directory) : directory_(directory) {}
  ~EntryBytes() { g_memory_held.fetch_sub(memory_.size()); }
  EntryBytes(const EntryBytes&) = delete;
  EntryBytes& operator=(const EntryBytes&) = delete;

  zq_io io() { return zq_io{this, nullptr, write, seek, commit, nullptr}; }
  // The committed archive, for a reader.
  zq_io read_io() { return zq_io{this, read, nullptr, seek, nullptr, nullptr}; }

 private:
  // Reads stop at the committed size: bytes of a longer attempt beyond it
  // are no part of the archive.
  static int64_t read(void* context, void* buffer, size_t size) {
    auto* e = static_cast<EntryBytes*>(context);
    if (e->position_ >= e->size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, e->size_ - e->position_));
    if (e->spill_.is_open()) {
      const int64_t got = platform::read_at(e->spill_.get(), buffer, n, e->position_);
      if (got > 0) e->position_ += static_cast<uint64_t>(got);
      return got;
    }
    std::memcpy(buffer, e->memory_.data() + e->position_, n);
    e->position_ += n;
    return static_cast<int64_t>(n);
  }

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

int give_up(ArchiveOutput& out, const std::string& archive, bool stored_failed) {
  out.abort();
  // The temporary archive goes; whether it did is looked at here.
  const bool clean = platform::cleanup_remove();
  if (stored_failed) report(archive, clean ? "not written; nothing was changed" : "not written");
  return kFatal;
}

}  // namespace

int create_in_parallel(const std::string& archive, const std::vector<Item>& items, unsigned threads,
                       bool verbose) {
  ArchiveOutput out;
  if (int err = out.open(archive); err != 0) {
    platform::cleanup_remove();
    report(archive, describe_code(err));
    return kFatal;
  }
  // One writer per worker, made by the worker on its first entry and
  // opened anew for each entry after: a writer made afresh clears all of
  // its tables at its first entry, where one that goes on clears only what
  // the entry before used, which for small files is most of the work.
  std::vector<std::optional<zq::writer>> writers(threads);
  const std::string* directory = &out.directory();
  OrderedJobs<EntryJob> jobs(threads, [&](EntryJob& job, unsigned worker) {
    MessageCapture capture(job.log);
    std::optional<zq::writer>& own = writers[worker];
    if (!own) own.emplace();
    zq_writer* writer = own->get();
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

  zq::reader own_reader;
  zq_reader* reader = own_reader.get();
  Progress bar;
  // Takes the oldest entry back and copies it into the archive; false when
  // it failed (the archive is given up).
  auto take_oldest = [&]() -> bool {
    EntryJob& job = jobs.oldest();
    wait_showing(jobs, job.item->name, job.item->size, *job.share, bar);
    job.log.replay();
    if (!job.ok) return false;
    const zq_io in = job.bytes->read_io();
    int result = zq_reader_open_io(reader, &in);
    zq_entry entry;
    if (result == 0) {
      const int found = zq_reader_next(reader, &entry);
      result = found == 1 ? 0 : (found == 0 ? -EIO : found);
    }
    if (result == 0) result = zq_writer_copy_entry(out.writer(), reader, &entry, ZQ_COPY_NO_VERIFY);
    zq_reader_close(reader);
    if (result == -EFBIG) {
      // What the single writer says when the archive would not hold it.
      report(shown_path(job.item->path), "does not fit: the archive would exceed 4294967295 bytes, the most it can hold");
      return false;
    }
    if (result < 0) {
      report(archive, describe_code(-result));
      return false;
    }
    jobs.pop();
    out.written_so_far();
    return true;
  };

  const size_t window = kEntriesAhead * static_cast<size_t>(threads);
  for (const Item& item : items) {
    EntryJob job;
    job.item = &item;
    jobs.submit(std::move(job));
    while (jobs.out() >= window) {
      if (!take_oldest()) return give_up(out, archive, true);
    }
  }
  while (jobs.out() > 0) {
    if (!take_oldest()) return give_up(out, archive, true);
  }

  if (const int err = out.finish(); err != 0) {
    report(archive, describe_code(err));
    return give_up(out, archive, false);
  }
  if (verbose && !g_quiet) list_created(archive);
  return current_status();
}

}  // namespace zqtool
