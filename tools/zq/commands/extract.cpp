// zq extract, zq cat and zq test.
//
// Extraction treats every entry name as hostile. A name is created only when
// it is one plain component (archive/names.h), and only relative to the
// target directory (platform/directory.h). The bytes go to a temporary file
// made there (platform/output_file.h), which is given the entry's name only
// after the reader has verified CRC and size, in one step that fails when
// the name exists or, with -f, replaces what stands there. Neither follows
// a symbolic link that stands under the name; a replace replaces the link
// itself. So a failed entry leaves nothing under its name, and no file
// outside the target directory is ever opened for writing. The archive
// being read is never replaced, whatever name it has in the target
// directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "commands/commands.h"
#include "base/messages.h"
#include "archive/names.h"
#include "commands/ordered_jobs.h"
#include "digest/sha256.h"
#include "digest/entry_digest.h"
#include "archive/patterns.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/output_file.h"

namespace zqtool {

namespace {

// Entries handed out to the workers of -j and not yet told in order. Each
// holds no more than its zq_entry and its messages once done, so the count
// can be large: a main thread that the system puts aside for a while (it
// walks the headers and tells the messages) leaves the workers that many
// entries to go on with.
constexpr size_t kEntriesAhead = 1024;

// Reports a failed decode of entry and raises the status.
void report_decode(const std::string& archive, const zq_entry& entry, const DecodeResult& result,
                   const std::string& output) {
  if (result.library_code != 0) {
    report(archive, quoted(name_of(entry)) + ": " + describe_code(result.library_code));
    raise_status(status_of_code(result.library_code));
  }
  if (result.write_error != 0) {
    report(output, std::strerror(result.write_error));
    raise_status(kFatal);
  }
}

// One entry's extraction, from its name's check to its file under the
// name: the same whether the main thread or a worker of -j runs it. Reads
// nothing but constant state, so workers share one.
class EntryExtractor {
 public:
  // archive: the identity of the file being read.
  EntryExtractor(const Options& options, const platform::Directory& dir, const platform::FileIdentity& archive)
      : options_(options), dir_(dir), archive_(archive) {}

  void extract(const zq_entry& e, ArchiveReader& reader, Progress& progress) const {
    const std::string name = name_of(e);
    if (const char* why = extract_name_reason(name)) {
      report(reader.path(), quoted(name) + ": " + why + "; not extracted");
      raise_status(kDataError);
      return;
    }
    const std::string shown_output = output_label(name);
    // The name is looked at only when it matters: a link fails on a name
    // taken, so the entry is decoded first, and the name looked at when
    // something failed (what one look before would have refused is told
    // instead, as ever) and before a replace. Looks at names that do not
    // exist take the directory's lock, which the links of the other
    // threads of -j wait for.
    platform::OutputFile output;
    if (int err = output.open(dir_)) {
      output.discard();
      if (refused_by_name(name, shown_output)) return;
      report(options_.directory, std::string("cannot create a file there: ") + std::strerror(err));
      raise_status(kFatal);
      return;
    }
    DecodeResult result = reader.decode(e, options_.convert, output.handle(), &progress);
    if (int err = output.close(); err != 0 && result.write_error == 0) result.write_error = err;
    if (!result.ok()) {
      output.discard();
      if (refused_by_name(name, shown_output)) return;
      report_decode(reader.path(), e, result, shown_output);
      return;
    }
    // A replace looks first: the archive is never replaced.
    int err = 0;
    if (options_.force) {
      platform::FileInfo st;
      const bool taken = dir_.look(name, &st) == 0;
      err = taken && is_the_archive(st) ? EBUSY : output.place(name, true, taken ? &st : nullptr);
    } else {
      err = output.place(name, false);
      if (err == EEXIST && is_the_archive(name)) err = EBUSY;
    }
    if (err != 0) {
      output.discard();
      if (err == EEXIST && options_.keep) {
        kept(shown_output);
        return;
      }
      if (err == EEXIST) {
        report(shown_output, kExists);
      } else if (err == EBUSY) {
        report(shown_output, kIsTheArchive);
      } else {
        report(shown_output, std::strerror(err));
      }
      raise_status(kFatal);
      return;
    }
    if (options_.verbose && !g_quiet) print_line(printable(shown_output));
  }

 private:
  static constexpr const char* kExists =
      "a file of that name exists; not overwritten (use -f to replace it, -k to keep it)";
  static constexpr const char* kIsTheArchive = "is the archive being read; not overwritten";

  // Tells why the name refuses the entry, if it does: it is the archive,
  // or without -f any file. True then.
  bool refused_by_name(const std::string& name, const std::string& shown_output) const {
    platform::FileInfo st;
    if (dir_.look(name, &st) != 0) return false;
    if (is_the_archive(st)) {
      report(shown_output, kIsTheArchive);
    } else if (!options_.force && options_.keep) {
      kept(shown_output);
      return true;
    } else if (!options_.force) {
      report(shown_output, kExists);
    } else {
      return false;
    }
    raise_status(kFatal);
    return true;
  }

  // -k: an existing file is no failure; -v says it was left alone.
  void kept(const std::string& shown_output) const {
    if (options_.verbose && !g_quiet) print_line(printable(shown_output) + ": exists, kept");
  }

  // True when name in the target directory is the archive file itself (a
  // hard link to it included); a symbolic link there is replaced, not
  // followed, so it does not count.
  bool is_the_archive(const std::string& name) const {
    platform::FileInfo st;
    return dir_.look(name, &st) == 0 && is_the_archive(st);
  }
  // st: of a name looked at without following a link.
  bool is_the_archive(const platform::FileInfo& st) const { return archive_.same_as(st.identity); }

  std::string output_label(const std::string& name) const {
    return options_.directory == "." ? name : options_.directory + "/" + name;
  }

  const Options& options_;
  const platform::Directory& dir_;
  platform::FileIdentity archive_;
};

// An entry handed to a worker of -j, with what it told and how far it got.
struct EntryJob {
  zq_entry entry;
  // The main thread extracts it itself, once every entry before it is done:
  // it has the name of an entry still at work (the two must happen in entry
  // order, the second replacing or refusing the first as one thread does),
  // or its worker could not open the archive.
  bool here = false;
  bool failed = false;  // test: the entry did not decode and verify
  // Over a stream: the entry's bytes, held from when the walk gave it (an
  // archive of that entry alone), which the job is decoded from.
  bool streamed = false;
  std::vector<uint8_t> held;
  uint64_t held_size = 0;  // what it counts against the spool limit
  MessageLog log;
  std::unique_ptr<ProgressShare> share = std::make_unique<ProgressShare>();
};

// The workers' own readers, each opened by its own thread on first use.
class WorkerReaders {
 public:
  WorkerReaders(const ArchiveReader& first, unsigned threads) : first_(first), slots_(threads) {}

  // The reader of worker, or nullptr when it cannot open the archive. Each
  // worker touches its own slot only.
  ArchiveReader* of(unsigned worker) {
    Slot& s = slots_[worker];
    if (!s.reader) {
      s.reader = std::make_unique<ArchiveReader>();
      s.usable = s.reader->reopen(first_);
    }
    return s.usable ? s.reader.get() : nullptr;
  }

  // Over a stream: worker's reader opened on a job's held bytes, with the
  // entry it gives; nullptr when they do not open (reported).
  ArchiveReader* on_held(unsigned worker, const std::vector<uint8_t>& held, zq_entry* entry) {
    Slot& s = slots_[worker];
    if (!s.reader) s.reader = std::make_unique<ArchiveReader>();
    return s.reader->open_held(first_, held, entry) ? s.reader.get() : nullptr;
  }

 private:
  struct Slot {
    std::unique_ptr<ArchiveReader> reader;
    bool usable = false;
  };
  const ArchiveReader& first_;
  std::vector<Slot> slots_;
};

// A worker's share of a job: f(reader, progress, entry) on the worker's own
// reader, its messages kept in the job's log and its progress in the job's
// share. A worker whose archive would not open leaves the job to the main
// thread; over a stream the job's held bytes are the archive.
template <class F>
void run_on_worker(WorkerReaders& readers, EntryJob& job, unsigned worker, F f) {
  Progress progress;
  progress.share_to(job.share.get());
  if (job.streamed) {
    MessageCapture capture(job.log);
    zq_entry entry;
    if (ArchiveReader* mine = readers.on_held(worker, job.held, &entry)) {
      f(*mine, progress, entry);
    } else {
      job.failed = true;
    }
    return;
  }
  ArchiveReader* mine = readers.of(worker);
  if (mine == nullptr) {
    job.here = true;
    return;
  }
  MessageCapture capture(job.log);
  f(*mine, progress, job.entry);
}

// Over a stream the workers cannot read the archive themselves: a job
// carries its entry's bytes, held as the walk reads past them, and is handed
// out once they are in (at the walk's next entry or archive, or its end).
// The bytes the jobs out hold stay within the spool limit, the main thread
// taking jobs back first where a new one would go beyond it; an entry that
// alone needs more is decoded by the main thread as the walk gives it, once
// every job before it is done. Nothing goes to a file.
class StreamJobs {
 public:
  StreamJobs(ArchiveReader& reader, uint64_t limit) : reader_(reader), limit_(limit) {}

  bool streaming() const { return reader_.streaming(); }
  // Whether the entry can be held at all.
  bool fits(const zq_entry& e) const { return ArchiveReader::held_size(e) <= limit_; }
  // Whether holding it too would go beyond the limit.
  bool full(const zq_entry& e) const { return out_ + ArchiveReader::held_size(e) > limit_; }

  // The walk gave job's entry: its bytes are held from now on.
  void hold(EntryJob job) {
    job.streamed = true;
    job.held_size = ArchiveReader::held_size(job.entry);
    out_ += job.held_size;
    reader_.hold(job.entry);
    pending_ = std::make_unique<EntryJob>(std::move(job));
  }
  // The walk has gone on: the held job, if any, is handed to submit.
  template <class Submit>
  void settle(Submit submit) {
    if (!pending_) return;
    pending_->held = reader_.take_held();
    std::unique_ptr<EntryJob> job = std::move(pending_);
    submit(std::move(*job));
  }
  // A job taken back: its bytes no longer count.
  void taken(EntryJob& job) {
    out_ -= job.held_size;
    std::vector<uint8_t>().swap(job.held);
  }

 private:
  ArchiveReader& reader_;
  uint64_t limit_;
  uint64_t out_ = 0;
  std::unique_ptr<EntryJob> pending_;
};

class Extractor : public WalkVisitor {
 public:
  // reader: the open archive; its identity is that of the file being read.
  Extractor(const Options& options, const platform::Directory& dir, ArchiveReader& reader, NameMatcher& wanted,
            unsigned threads)
      : reader_(reader), one_(options, dir, reader.identity()), wanted_(wanted), stream_(reader, options.spool_limit) {
    if (threads > 1) {
      window_ = kEntriesAhead;
      readers_ = std::make_unique<WorkerReaders>(reader, threads);
      jobs_ = std::make_unique<OrderedJobs<EntryJob>>(threads, [this](EntryJob& job, unsigned worker) {
        if (job.here) return;
        run_on_worker(*readers_, job, worker, [&](ArchiveReader& mine, Progress& progress, const zq_entry& e) {
          one_.extract(e, mine, progress);
        });
      });
    }
  }

  void archive(const zq_archive& a) override {
    settle();
    fold_ = folds_names(a.variant);
  }

  bool entry(const zq_entry& e) override {
    settle();
    const std::string name = name_of(e);
    if (!wanted_.matches(name, fold_)) return true;
    if (jobs_ && stream_.streaming() && !stream_.fits(e)) {
      while (jobs_->out() > 0) take_oldest();
    }
    if (!jobs_ || (stream_.streaming() && !stream_.fits(e))) {
      one_.extract(e, reader_, progress_);
      return true;
    }
    EntryJob job;
    job.entry = e;
    job.here = at_work_.count(name) > 0;
    at_work_.insert(name);
    if (stream_.streaming()) {
      while (jobs_->out() > 0 && stream_.full(e)) take_oldest();
      stream_.hold(std::move(job));
      return true;
    }
    submit(std::move(job));
    return true;
  }

  void walk_ends() override {
    settle();
    while (jobs_ && jobs_->out() > 0) take_oldest();
  }

 private:
  void submit(EntryJob job) {
    jobs_->submit(std::move(job));
    while (jobs_->out() >= window_) take_oldest();
  }
  void settle() {
    stream_.settle([this](EntryJob job) { submit(std::move(job)); });
  }

  // The oldest entry at work: its messages told, in entry order.
  void take_oldest() {
    EntryJob& job = jobs_->oldest();
    const std::string name = name_of(job.entry);
    wait_showing(*jobs_, name, job.entry.original_size, *job.share, progress_);
    if (job.here && job.streamed) {
      zq_entry e;
      ArchiveReader mine;
      if (mine.open_held(reader_, job.held, &e)) one_.extract(e, mine, progress_);
    } else if (job.here) {
      one_.extract(job.entry, reader_, progress_);
    } else {
      job.log.replay();
    }
    stream_.taken(job);
    at_work_.erase(at_work_.find(name));
    jobs_->pop();
  }

  ArchiveReader& reader_;
  EntryExtractor one_;
  NameMatcher& wanted_;
  bool fold_ = true;
  Progress progress_;
  size_t window_ = 0;
  std::multiset<std::string> at_work_;  // names of the entries handed out
  StreamJobs stream_;
  std::unique_ptr<WorkerReaders> readers_;
  std::unique_ptr<OrderedJobs<EntryJob>> jobs_;  // last: its threads go first
};

class Tester : public WalkVisitor {
 public:
  // digest: print each verified entry's SHA-256 as sha256sum does.
  Tester(ArchiveReader& reader, NameMatcher& wanted, unsigned threads, bool digest, uint64_t spool_limit)
      : reader_(reader), wanted_(wanted), digest_(digest), stream_(reader, spool_limit) {
    if (threads > 1) {
      window_ = kEntriesAhead;
      readers_ = std::make_unique<WorkerReaders>(reader, threads);
      jobs_ = std::make_unique<OrderedJobs<EntryJob>>(threads, [this](EntryJob& job, unsigned worker) {
        run_on_worker(*readers_, job, worker, [&](ArchiveReader& mine, Progress& progress, const zq_entry& e) {
          job.failed = !test(e, mine, progress, digest_);
        });
      });
    }
  }

  void archive(const zq_archive& a) override {
    settle();
    fold_ = folds_names(a.variant);
  }

  bool entry(const zq_entry& entry) override {
    settle();
    if (!wanted_.matches(name_of(entry), fold_)) return true;
    if (jobs_ && stream_.streaming() && !stream_.fits(entry)) {
      while (jobs_->out() > 0) take_oldest();
    }
    if (!jobs_ || (stream_.streaming() && !stream_.fits(entry))) {
      count(test(entry, reader_, progress_, digest_));
      return true;
    }
    EntryJob job;
    job.entry = entry;
    if (stream_.streaming()) {
      while (jobs_->out() > 0 && stream_.full(entry)) take_oldest();
      stream_.hold(std::move(job));
      return true;
    }
    submit(std::move(job));
    return true;
  }

  void walk_ends() override {
    settle();
    while (jobs_ && jobs_->out() > 0) take_oldest();
  }

  unsigned tested() const { return tested_; }
  unsigned failed() const { return failed_; }

 private:
  static bool test(const zq_entry& entry, ArchiveReader& reader, Progress& progress, bool digest) {
    if (!digest) {
      DecodeResult result = reader.decode(entry, 0, platform::Handle{}, &progress);
      if (!result.ok()) report_decode(reader.path(), entry, result, "");
      return result.ok();
    }
    const std::string hex = entry_sha256(reader, entry, &progress);
    if (hex.empty()) return false;
    // A name's own bytes are for sha256sum -c, in a file or a pipe; a
    // terminal gets them escaped as every other name zq shows there, so that
    // an entry name cannot send the terminal its control sequences.
    static const bool on_terminal = platform::is_terminal(platform::standard_output());
    print_line(sha256sum_line(hex, on_terminal ? printable(name_of(entry)) : name_of(entry)));
    return true;
  }

  // A line of sha256sum's: the digest, two spaces and the name's own
  // bytes, so that sha256sum -c finds the file written under it. A name
  // holding a backslash, a line feed or a carriage return is escaped as
  // sha256sum escapes a file name: the line begins with a backslash and
  // those three become \\, \n and \r; every other byte is itself.
  static std::string sha256sum_line(const std::string& hex, const std::string& name) {
    if (name.find_first_of("\\\n\r") == std::string::npos) return hex + "  " + name;
    std::string escaped;
    for (char c : name) {
      if (c == '\\') {
        escaped += "\\\\";
      } else if (c == '\n') {
        escaped += "\\n";
      } else if (c == '\r') {
        escaped += "\\r";
      } else {
        escaped += c;
      }
    }
    return "\\" + hex + "  " + escaped;
  }

  void count(bool ok) {
    ++tested_;
    if (!ok) ++failed_;
  }

  void submit(EntryJob job) {
    jobs_->submit(std::move(job));
    while (jobs_->out() >= window_) take_oldest();
  }
  void settle() {
    stream_.settle([this](EntryJob job) { submit(std::move(job)); });
  }

  void take_oldest() {
    EntryJob& job = jobs_->oldest();
    wait_showing(*jobs_, name_of(job.entry), job.entry.original_size, *job.share, progress_);
    if (job.here) {
      count(test(job.entry, reader_, progress_, digest_));
    } else {
      job.log.replay();
      count(!job.failed);
    }
    stream_.taken(job);
    jobs_->pop();
  }

  ArchiveReader& reader_;
  NameMatcher& wanted_;
  bool digest_;
  bool fold_ = true;
  unsigned tested_ = 0;
  unsigned failed_ = 0;
  Progress progress_;
  size_t window_ = 0;
  StreamJobs stream_;
  std::unique_ptr<WorkerReaders> readers_;
  std::unique_ptr<OrderedJobs<EntryJob>> jobs_;  // last: its threads go first
};

// cat: every chosen entry to standard output, in the order of the file.
class Catter : public WalkVisitor {
 public:
  Catter(ArchiveReader& reader, NameMatcher& wanted, int convert)
      : reader_(reader), wanted_(wanted), convert_(convert) {}

  void archive(const zq_archive& a) override { fold_ = folds_names(a.variant); }

  bool entry(const zq_entry& entry) override {
    if (!wanted_.matches(name_of(entry), fold_)) return true;
    DecodeResult result = reader_.decode(entry, convert_, platform::standard_output(), &progress_);
    report_decode(reader_.path(), entry, result, "standard output");
    // Once standard output fails, nothing more can reach it.
    return result.write_error == 0;
  }

 private:
  ArchiveReader& reader_;
  NameMatcher& wanted_;
  int convert_;
  bool fold_ = true;
  Progress progress_;
};

std::vector<std::string> names_asked(const Options& options) {
  return std::vector<std::string>(options.operands.begin() + 1, options.operands.end());
}

}  // namespace

int run_extract(const Options& options) {
  platform::Directory dir;
  if (const int err = dir.open(options.directory)) {
    report(options.directory, std::strerror(err));
    return kFatal;
  }
  platform::install_cleanup_handlers();
  ArchiveReader reader;
  if (reader.open(options.operands[0])) {
    NameMatcher wanted(names_asked(options), options.excludes);
    Extractor extractor(options, dir, reader, wanted, worker_count(options.jobs));
    reader.walk(extractor);
    platform::output_files_done();
    wanted.report_unmatched(reader.path());
  }
  return current_status();
}

int run_cat(const Options& options) {
  ArchiveReader reader;
  if (!reader.open(options.operands[0])) return current_status();
  NameMatcher wanted(names_asked(options), options.excludes);
  Catter catter(reader, wanted, options.convert);
  reader.walk(catter);
  wanted.report_unmatched(reader.path());
  return current_status();
}

int run_test(const Options& options) {
  if (options.digest && !digests_available()) return current_status();
  ArchiveReader reader;
  if (!reader.open(options.operands[0])) return current_status();
  NameMatcher wanted(names_asked(options), options.excludes);
  Tester tester(reader, wanted, worker_count(options.jobs), options.digest, options.spool_limit);
  reader.walk(tester);
  // Before the patterns' own reports: a pattern that matched nothing is not
  // damage to the archive.
  const bool walked_clean = current_status() == kOk;
  wanted.report_unmatched(reader.path());
  if (!g_quiet) {
    std::string where = printable(reader.path());
    // With --digest standard output holds sha256sum's lines alone.
    FILE* summary = options.digest ? stderr : stdout;
    if (tester.failed() == 0 && walked_clean) {
      std::fprintf(summary, "%s: %u %s tested, all OK\n", where.c_str(), tester.tested(),
                  tester.tested() == 1 ? "entry" : "entries");
    } else {
      std::fprintf(summary, "%s: %u %s tested, %u failed%s\n", where.c_str(), tester.tested(),
                  tester.tested() == 1 ? "entry" : "entries", tester.failed(),
                  !walked_clean && tester.failed() == 0 ? "; the archive is damaged" : "");
    }
  }
  if (tester.failed() > 0) raise_status(kDataError);
  return current_status();
}

}  // namespace zqtool
