// zq extract, zq cat and zq test.
//
// Extraction treats every entry name as hostile. A name is created only when
// it is one plain component (names.h), and only relative to the target
// directory's descriptor. The bytes go to a temporary file made there
// (output_file.h), which is given the entry's name only after the reader has
// verified CRC and size: by linking it (which fails when the name exists)
// or, with -f, by renaming it over the name. Neither call follows a symbolic
// link that stands under the name; a rename replaces the link itself. So a
// failed entry leaves nothing under its name, and no file outside the target
// directory is ever opened for writing. The archive being read is never
// replaced, whatever name it has in the target directory.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "archive_reader.h"
#include "cleanup.h"
#include "commands.h"
#include "messages.h"
#include "names.h"
#include "output_file.h"
#include "retry.h"

namespace zqtool {

namespace {

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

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

class Extractor : public WalkVisitor {
 public:
  // reader: the open archive; its identity is that of the file being read.
  Extractor(const Options& options, int dirfd, ArchiveReader& reader)
      : options_(options), dirfd_(dirfd), reader_(reader), archive_(reader.identity()) {
    for (size_t i = 1; i < options.operands.size(); ++i) wanted_.insert(options.operands[i]);
  }

  bool entry(const zq_entry& e) override {
    const std::string name = name_of(e);
    if (!wanted_.empty()) {
      if (wanted_.count(name) == 0) return true;
      found_.insert(name);
    }
    if (const char* why = unsafe_name_reason(name)) {
      report(reader_.path(), quoted(name) + ": " + why + "; not extracted");
      raise_status(kDataError);
      return true;
    }
    const std::string shown_output = output_label(name);
    if (is_the_archive(name)) {
      report(shown_output, "is the archive being read; not overwritten");
      raise_status(kFatal);
      return true;
    }
    struct stat st {};
    if (!options_.force && fstatat(dirfd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      report(shown_output, "a file of that name exists; not overwritten (use -f to replace it)");
      raise_status(kFatal);
      return true;
    }
    OutputFile output;
    if (int err = output.open(dirfd_, options_.directory)) {
      output.discard();
      report(options_.directory, std::string("cannot create a file there: ") + std::strerror(err));
      raise_status(kFatal);
      return true;
    }
    DecodeResult result = reader_.decode(e, options_.convert, output.fd(), &progress_);
    if (int err = output.close(); err != 0 && result.write_error == 0) result.write_error = err;
    if (!result.ok()) {
      output.discard();
      report_decode(reader_.path(), e, result, shown_output);
      return true;
    }
    // Looked at again: the name may have become the archive's meanwhile.
    int err = is_the_archive(name) ? EBUSY : output.place(name, options_.force);
    if (err != 0) {
      output.discard();
      if (err == EEXIST) {
        report(shown_output, "a file of that name exists; not overwritten (use -f to replace it)");
      } else if (err == EBUSY) {
        report(shown_output, "is the archive being read; not overwritten");
      } else {
        report(shown_output, std::strerror(err));
      }
      raise_status(kFatal);
      return true;
    }
    return true;
  }

  // Names asked for on the command line that no archive held.
  void report_missing() const {
    for (const std::string& name : wanted_) {
      if (found_.count(name) == 0) {
        report(reader_.path(), quoted(name) + ": " + describe_code(ZQ_ERR_NOT_FOUND));
        raise_status(kDataError);
      }
    }
  }

 private:
  // True when name in the target directory is the archive file itself (a
  // hard link to it included); a symbolic link there is replaced, not
  // followed, so it does not count.
  bool is_the_archive(const std::string& name) const {
    struct stat st {};
    return archive_.st_ino != 0 &&
           retry_eintr([&] { return fstatat(dirfd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
           st.st_dev == archive_.st_dev && st.st_ino == archive_.st_ino;
  }

  std::string output_label(const std::string& name) const {
    return options_.directory == "." ? name : options_.directory + "/" + name;
  }

  const Options& options_;
  int dirfd_;
  ArchiveReader& reader_;
  struct stat archive_;
  std::set<std::string> wanted_;
  std::set<std::string> found_;
  Progress progress_;
};

class Tester : public WalkVisitor {
 public:
  explicit Tester(ArchiveReader& reader) : reader_(reader) {}

  bool entry(const zq_entry& entry) override {
    ++tested_;
    DecodeResult result = reader_.decode(entry, 0, -1, &progress_);
    if (!result.ok()) {
      ++failed_;
      report_decode(reader_.path(), entry, result, "");
    }
    return true;
  }

  unsigned tested() const { return tested_; }
  unsigned failed() const { return failed_; }

 private:
  ArchiveReader& reader_;
  unsigned tested_ = 0;
  unsigned failed_ = 0;
  Progress progress_;
};

}  // namespace

int run_extract(const Options& options) {
  const int dirfd =
      retry_eintr([&] { return open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirfd < 0) {
    report(options.directory, std::strerror(errno));
    return kFatal;
  }
  install_cleanup_handlers();
  ArchiveReader reader;
  if (reader.open(options.operands[0])) {
    Extractor extractor(options, dirfd, reader);
    reader.walk(extractor);
    extractor.report_missing();
  }
  ::close(dirfd);
  return current_status();
}

int run_cat(const Options& options) {
  ArchiveReader reader;
  if (!reader.open(options.operands[0])) return current_status();
  const std::string& name = options.operands[1];
  zq_entry entry;
  if (!reader.find(name, &entry)) {
    // Also after a lookup that failed on the way: the name was not reached.
    report(reader.path(), quoted(name) + ": " + describe_code(ZQ_ERR_NOT_FOUND));
    raise_status(kDataError);
    return current_status();
  }
  Progress progress;
  DecodeResult result = reader.decode(entry, options.convert, STDOUT_FILENO, &progress);
  report_decode(reader.path(), entry, result, "standard output");
  return current_status();
}

int run_test(const Options& options) {
  ArchiveReader reader;
  if (!reader.open(options.operands[0])) return current_status();
  Tester tester(reader);
  reader.walk(tester);
  if (!g_quiet) {
    std::string where = printable(reader.path());
    if (tester.failed() == 0 && current_status() == kOk) {
      std::printf("%s: %u %s tested, all OK\n", where.c_str(), tester.tested(),
                  tester.tested() == 1 ? "entry" : "entries");
    } else {
      std::printf("%s: %u %s tested, %u failed%s\n", where.c_str(), tester.tested(),
                  tester.tested() == 1 ? "entry" : "entries", tester.failed(),
                  current_status() != kOk && tester.failed() == 0 ? "; the archive is damaged" : "");
    }
  }
  if (tester.failed() > 0) raise_status(kDataError);
  return current_status();
}

}  // namespace zqtool
