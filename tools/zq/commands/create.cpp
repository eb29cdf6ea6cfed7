// zq create.
//
// Every file is checked before the writer is opened, so a refusal leaves
// everything as it was. The archive is written into zq's temporary beside its
// name (archive_output.h); a file that cannot be read (or a write that fails)
// abandons it: the temporary is removed, and an archive that stood under the
// name is untouched. An entry that grows under compression is stored by the
// writer itself, which reads the file again and leaves nothing of the longer
// attempt in the archive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_probe.h"
#include "archive/archive_reader.h"
#include "commands/archive_output.h"
#include "commands/commands.h"
#include "commands/create_entries.h"
#include "commands/create_inputs.h"
#include "base/messages.h"
#include "archive/names.h"
#include "commands/ordered_jobs.h"
#include "files/progress.h"
#include "files/file_io.h"
#include "files/spool.h"
#include "platform/archive_file.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/leftovers.h"
#include "platform/temp_file.h"
#include "zq.hpp"

namespace zqtool {

namespace {

// A file as the writer's entry source. It counts what it hands over, so a
// file that grows past the entry limit, or reads differently the second
// time (after an expansion), is caught; failures are kept here to be told
// apart from the writer's own.
struct FileFeed {
  platform::Handle file;
  uint64_t size;  // as checked beforehand, for the progress bar
  Progress* progress;
  uint64_t fed = 0;
  uint64_t first_pass = 0;
  bool again = false;
  int read_error = 0;
  bool changed = false;
};

int64_t feed_read(void* context, void* buffer, size_t size) {
  auto* f = static_cast<FileFeed*>(context);
  const int64_t n = platform::read_some(f->file, buffer, size);
  if (n < 0) {
    f->read_error = static_cast<int>(-n);
    return n;
  }
  f->fed += static_cast<uint64_t>(n);
  if (f->fed > kMaxEntrySize) {  // the file grew while it was read
    f->read_error = EFBIG;
    return -EFBIG;
  }
  if (f->again && (f->fed > f->first_pass || (n == 0 && f->fed != f->first_pass))) {
    f->changed = true;
    return -EIO;
  }
  const double share = f->size > 0 ? static_cast<double>(f->fed) / static_cast<double>(f->size) : 1.0;
  f->progress->update(100.0 * share, f->fed);
  return n;
}

int feed_rewind(void* context) {
  auto* f = static_cast<FileFeed*>(context);
  f->first_pass = f->fed;
  f->fed = 0;
  f->again = true;
  if (const int err = platform::rewind(f->file)) {
    f->read_error = err;
    return -err;
  }
  return 0;
}

}  // namespace

bool store_item(zq_writer* writer, const std::string& archive, const Item& item, Progress* progress) {
  platform::File opened;
  if (!item.file.valid()) {
    if (const int err = platform::open_for_reading(item.path, &opened)) {
      report(item.path, std::strerror(err));
      return false;
    }
  }
  FileFeed feed{item.file.valid() ? item.file : opened.get(), item.size, progress};
  const zq_source source{&feed, feed_read, feed_rewind};
  progress->begin(item.name, item.size);
  const int result = zq_writer_add_source(writer, item.name.c_str(), &source);
  progress->end();
  opened.close();
  if (result == 0) return true;
  if (feed.changed) {
    report(shown_path(item.path), "changed while it was being stored");
  } else if (feed.read_error == EFBIG) {
    report(shown_path(item.path), "grew past 4294967295 bytes, the most an entry can hold, while it was read");
  } else if (feed.read_error != 0) {
    report(shown_path(item.path), std::string("cannot be read: ") + std::strerror(feed.read_error));
  } else if (result == -EFBIG) {
    // Every entry fits (checked before); it is the archive that would not.
    report(shown_path(item.path), "does not fit: the archive would exceed 4294967295 bytes, the most it can hold");
  } else {
    report(archive, describe_code(-result));
  }
  return false;
}

namespace {

// Reads the entries back, so that they are shown as readers present them.
class VerboseLister : public WalkVisitor {
 public:
  explicit VerboseLister(FILE* out) : out_(out) {}
  bool entry(const zq_entry& e) override {
    std::fprintf(out_, "%-32s %10u -> %10u  %6.1f%%  %s\n", printable(name_of(e)).c_str(), e.original_size,
                 e.stored_size, reduction_of(e.original_size, e.stored_size), e.method == 0 ? "stored" : "compressed");
    return true;
  }

 private:
  FILE* out_;
};

// Fills the writer from the checked items; prints what went wrong. True on
// success; the writer is then still open, for finish.
bool store_all(zq_writer* writer, const std::string& archive, const Inputs& inputs) {
  Progress progress;
  for (const Item& item : inputs.items()) {
    if (!store_item(writer, archive, item, &progress)) return false;
  }
  return true;
}

// ARCHIVE "-": the writer seeks back to fill in headers, which a pipe cannot
// do, so the archive is built in a private temporary file and copied to
// standard output once complete; nothing reaches standard output before.
int create_to_standard_output(const Options& options, const Inputs& inputs) {
  const std::string shown = "standard output";
  platform::File file;
  if (const int err = platform::private_temp_file(&file)) {
    report(shown, std::string("cannot make a temporary file for the archive: ") + std::strerror(err));
    return kFatal;
  }
  FileIo file_io(file.get());
  zq::writer writer;
  const zq_io io = file_io.io();
  int result = zq_writer_open_io(writer.get(), &io);
  if (result == 0 && !store_all(writer.get(), shown, inputs)) {
    writer.abort();
    report(shown, "no archive written");
    return kFatal;
  }
  if (result == 0) result = zq_writer_finish(writer.get());
  if (result < 0) {
    report(shown, describe_code(-result));
    return kFatal;
  }
  bool failed_write = false;
  int err = platform::rewind(file.get());
  if (err == 0) err = copy_all(file.get(), platform::standard_output(), &failed_write);
  if (err != 0) {
    report(failed_write ? shown : "the archive's temporary file", std::strerror(err));
    return kFatal;
  }
  if (options.verbose && !g_quiet) {
    // On standard error: standard output holds the archive.
    ArchiveReader reader;
    VerboseLister lister(stderr);
    if (reader.open_file(std::move(file), "the archive written")) reader.walk(lister);
  }
  return current_status();
}

// Stores every item into a writer on zq's temporary beside the archive's
// name, and finishes the archive, which puts it under the name. On a
// failure the temporary goes (the clean-up looks whether it did) and an
// existing archive of the name keeps its content.
int create_archive(const Options& options, const std::string& archive, const Inputs& inputs) {
  ArchiveOutput out;
  if (int err = out.open(archive); err != 0) {
    platform::cleanup_remove();
    report(archive, describe_code(err));
    return kFatal;
  }
  if (!store_all(out.writer(), archive, inputs)) {
    out.abort();
    const bool clean = platform::cleanup_remove();
    report(archive, clean ? "not written; nothing was changed" : "not written");
    return kFatal;
  }
  if (const int err = out.finish(); err != 0) {
    report(archive, describe_code(err));
    platform::cleanup_remove();
    return kFatal;
  }
  if (options.verbose && !g_quiet) list_created(archive);
  return current_status();
}

}  // namespace

bool target_may_be_replaced(const std::string& archive) {
  Target target = Target::kNone;
  if (const int err = look_at_target(archive, &target)) {
    report(archive, std::string("cannot tell whether it is an archive (") + std::strerror(err) +
                        "); -f replaces it all the same");
    return false;
  }
  if (target != Target::kOther) return true;
  report(archive, "exists and is not an archive; not replaced without -f");
  return false;
}

void list_created(const std::string& archive) {
  ArchiveReader reader;
  VerboseLister lister(stdout);
  if (reader.open(archive)) reader.walk(lister);
}

int run_create(const Options& options) {
  const std::string archive = archive_path_of(options.operands[0]);
  const bool to_stdout = archive == "-";
  if (to_stdout && platform::is_terminal(platform::standard_output())) {
    report("standard output", "is a terminal; redirect it to a file or a pipe to write an archive there");
    return kFatal;
  }
  Inputs inputs(options);
  const bool gathered = inputs.gather(options);
  // Told with the problems of the files, before anything is written.
  const bool replaceable = to_stdout || options.force || target_may_be_replaced(archive);
  if (!gathered || !replaceable) {
    report(to_stdout ? std::string("standard output") : archive, to_stdout ? "no archive written" : "not written");
    return kFatal;
  }
  platform::install_cleanup_handlers();
  if (to_stdout) return create_to_standard_output(options, inputs);

  platform::FileInfo st;
  if (platform::info_at(archive, true, &st) == 0 && st.kind == platform::FileKind::kDirectory) {
    report(archive, "is a directory; the archive needs a file name");
    return kFatal;
  }
  // What killed runs left beside the archive goes first; nothing of a live
  // one, nor anything written to within the hour.
  platform::sweep_leftovers(archive);

  if (const unsigned threads = worker_count(options.jobs); threads > 1 && inputs.items().size() > 1) {
    return create_in_parallel(archive, inputs.items(), threads, options.verbose);
  }
  return create_archive(options, archive, inputs);
}

}  // namespace zqtool
