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
#include <string>
#include <vector>

#include "archive_reader.h"
#include "cleanup.h"
#include "commands.h"
#include "messages.h"
#include "names.h"
#include "output_file.h"
#include "patterns.h"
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
  Extractor(const Options& options, int dirfd, ArchiveReader& reader, NameMatcher& wanted)
      : options_(options), dirfd_(dirfd), reader_(reader), archive_(reader.identity()), wanted_(wanted) {}

  void archive(const zq_archive& a) override { fold_ = folds_names(a.variant); }

  bool entry(const zq_entry& e) override {
    const std::string name = name_of(e);
    if (!wanted_.matches(name, fold_)) return true;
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
      if (options_.keep) return kept(shown_output);
      report(shown_output, "a file of that name exists; not overwritten (use -f to replace it, -k to keep it)");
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
      if (err == EEXIST && options_.keep) return kept(shown_output);
      if (err == EEXIST) {
        report(shown_output, "a file of that name exists; not overwritten (use -f to replace it, -k to keep it)");
      } else if (err == EBUSY) {
        report(shown_output, "is the archive being read; not overwritten");
      } else {
        report(shown_output, std::strerror(err));
      }
      raise_status(kFatal);
      return true;
    }
    if (options_.verbose && !g_quiet) std::printf("%s\n", printable(shown_output).c_str());
    return true;
  }

 private:
  // -k: an existing file is no failure; -v says it was left alone.
  bool kept(const std::string& shown_output) const {
    if (options_.verbose && !g_quiet) std::printf("%s: exists, kept\n", printable(shown_output).c_str());
    return true;
  }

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
  NameMatcher& wanted_;
  bool fold_ = true;
  Progress progress_;
};

class Tester : public WalkVisitor {
 public:
  Tester(ArchiveReader& reader, NameMatcher& wanted) : reader_(reader), wanted_(wanted) {}

  void archive(const zq_archive& a) override { fold_ = folds_names(a.variant); }

  bool entry(const zq_entry& entry) override {
    if (!wanted_.matches(name_of(entry), fold_)) return true;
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
  NameMatcher& wanted_;
  bool fold_ = true;
  unsigned tested_ = 0;
  unsigned failed_ = 0;
  Progress progress_;
};

// cat: every chosen entry to standard output, in the order of the file.
class Catter : public WalkVisitor {
 public:
  Catter(ArchiveReader& reader, NameMatcher& wanted, int convert)
      : reader_(reader), wanted_(wanted), convert_(convert) {}

  void archive(const zq_archive& a) override { fold_ = folds_names(a.variant); }

  bool entry(const zq_entry& entry) override {
    if (!wanted_.matches(name_of(entry), fold_)) return true;
    DecodeResult result = reader_.decode(entry, convert_, STDOUT_FILENO, &progress_);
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
  const int dirfd =
      retry_eintr([&] { return open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirfd < 0) {
    report(options.directory, std::strerror(errno));
    return kFatal;
  }
  install_cleanup_handlers();
  ArchiveReader reader;
  if (reader.open(options.operands[0])) {
    NameMatcher wanted(names_asked(options));
    Extractor extractor(options, dirfd, reader, wanted);
    reader.walk(extractor);
    wanted.report_unmatched(reader.path());
  }
  ::close(dirfd);
  return current_status();
}

int run_cat(const Options& options) {
  ArchiveReader reader;
  if (!reader.open(options.operands[0])) return current_status();
  NameMatcher wanted(names_asked(options));
  Catter catter(reader, wanted, options.convert);
  reader.walk(catter);
  wanted.report_unmatched(reader.path());
  return current_status();
}

int run_test(const Options& options) {
  ArchiveReader reader;
  if (!reader.open(options.operands[0])) return current_status();
  NameMatcher wanted(names_asked(options));
  Tester tester(reader, wanted);
  reader.walk(tester);
  // Before the patterns' own reports: a pattern that matched nothing is not
  // damage to the archive.
  const bool walked_clean = current_status() == kOk;
  wanted.report_unmatched(reader.path());
  if (!g_quiet) {
    std::string where = printable(reader.path());
    if (tester.failed() == 0 && walked_clean) {
      std::printf("%s: %u %s tested, all OK\n", where.c_str(), tester.tested(),
                  tester.tested() == 1 ? "entry" : "entries");
    } else {
      std::printf("%s: %u %s tested, %u failed%s\n", where.c_str(), tester.tested(),
                  tester.tested() == 1 ? "entry" : "entries", tester.failed(),
                  !walked_clean && tester.failed() == 0 ? "; the archive is damaged" : "");
    }
  }
  if (tester.failed() > 0) raise_status(kDataError);
  return current_status();
}

}  // namespace zqtool
