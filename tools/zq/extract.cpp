// zq extract, zq cat and zq test.
//
// Extraction treats every entry name as hostile. A name is created only when
// it is one plain component (names.h), and only relative to the target
// directory's descriptor. The bytes go to a temporary file made there
// (output_file.h), which is given the entry's name only after FLS_ZQD has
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

#include "cleanup.h"
#include "commands.h"
#include "decode.h"
#include "messages.h"
#include "names.h"
#include "output_file.h"
#include "retry.h"

namespace zqtool {

namespace {

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

// Reports a failed decode of entry and raises the status.
void report_decode(const std::string& archive, const Entry& entry, const DecodeResult& result,
                   const std::string& output) {
  if (result.library_code != 0) {
    report(archive, quoted(entry.name) + ": " + describe_code(result.library_code));
    raise_status(status_of_code(result.library_code));
  }
  if (result.write_error != 0) {
    report(output, std::strerror(result.write_error));
    raise_status(kFatal);
  }
}

class Extractor : public WalkVisitor {
 public:
  // archive: the archive file's identity (st_ino 0 when it could not be
  // looked at; the walk then reports why).
  Extractor(const Options& options, int dirfd, const struct stat& archive)
      : options_(options), dirfd_(dirfd), archive_(archive) {
    for (size_t i = 1; i < options.operands.size(); ++i) wanted_.insert(options.operands[i]);
  }

  bool entry(const Entry& entry) override {
    if (!wanted_.empty()) {
      if (wanted_.count(entry.name) == 0) return true;
      found_.insert(entry.name);
    }
    if (const char* why = unsafe_name_reason(entry.name)) {
      report(archive_path, quoted(entry.name) + ": " + why + "; not extracted");
      raise_status(kDataError);
      return true;
    }
    const std::string shown_output = output_label(entry.name);
    if (is_the_archive(entry.name)) {
      report(shown_output, "is the archive being read; not overwritten");
      raise_status(kFatal);
      return true;
    }
    struct stat st {};
    if (!options_.force && fstatat(dirfd_, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
    DecodeResult result = decode_entry(entry, options_.convert, output.fd(), &progress_);
    if (int err = output.close(); err != 0 && result.write_error == 0) result.write_error = err;
    if (!result.ok()) {
      output.discard();
      report_decode(archive_path, entry, result, shown_output);
      return true;
    }
    // Looked at again: the name may have become the archive's meanwhile.
    int err = is_the_archive(entry.name) ? EBUSY : output.place(entry.name, options_.force);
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
        report(archive_path, quoted(name) + ": " + describe_code(306));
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
  struct stat archive_;
  std::set<std::string> wanted_;
  std::set<std::string> found_;
  Progress progress_;
};

class Catter : public WalkVisitor {
 public:
  Catter(const std::string& name, int options) : name_(name), options_(options) {}

  bool entry(const Entry& entry) override {
    if (entry.name != name_) return true;
    found_ = true;
    DecodeResult result = decode_entry(entry, options_, STDOUT_FILENO, &progress_);
    report_decode(archive_path, entry, result, "standard output");
    return false;
  }

  bool found() const { return found_; }

 private:
  std::string name_;
  int options_;
  bool found_ = false;
  Progress progress_;
};

class Tester : public WalkVisitor {
 public:
  bool entry(const Entry& entry) override {
    ++tested_;
    DecodeResult result = decode_entry(entry, 0, -1, &progress_);
    if (!result.ok()) {
      ++failed_;
      report_decode(archive_path, entry, result, "");
    }
    return true;
  }

  unsigned tested() const { return tested_; }
  unsigned failed() const { return failed_; }

 private:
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
  struct stat archive {};
  if (stat(library_archive_path(options.operands[0]).c_str(), &archive) != 0) archive.st_ino = 0;
  Extractor extractor(options, dirfd, archive);
  if (walk_archives(options.operands[0], extractor)) extractor.report_missing();
  ::close(dirfd);
  return current_status();
}

int run_cat(const Options& options) {
  Catter catter(options.operands[1], options.convert);
  if (walk_archives(options.operands[0], catter) && !catter.found()) {
    report(catter.archive_path, quoted(options.operands[1]) + ": " + describe_code(306));
    raise_status(kDataError);
  }
  return current_status();
}

int run_test(const Options& options) {
  Tester tester;
  bool read = walk_archives(options.operands[0], tester);
  if (read && !g_quiet) {
    std::string where = printable(tester.archive_path);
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
