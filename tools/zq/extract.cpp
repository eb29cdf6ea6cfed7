// zq extract, zq cat and zq test.
//
// Extraction treats every entry name as hostile. A name is created only when
// it is one plain component (names.h), and only relative to the target
// directory's descriptor. The bytes go to a temporary file made there with
// O_CREAT|O_EXCL|O_NOFOLLOW, which is given the entry's name only after
// FLS_ZQD has verified CRC and size: by linking it (which fails when the name
// exists) or, with -f, by renaming it over the name. Neither call follows a
// symbolic link that stands under the name; a rename replaces the link
// itself. So a failed entry leaves nothing under its name, and no file
// outside the target directory is ever opened for writing.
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

// Gives the verified temporary file its name. 0 or an errno (EEXIST when the
// name exists and overwriting was not asked for).
int place(int dirfd, const char* temp, const char* name, bool force) {
  if (force) return renameat(dirfd, temp, dirfd, name) == 0 ? 0 : errno;
#if defined(RENAME_NOREPLACE)
  if (renameat2(dirfd, temp, dirfd, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // A hard link fails when the name exists, as atomically.
  if (linkat(dirfd, temp, dirfd, name, 0) != 0) return errno;
  unlinkat(dirfd, temp, 0);
  return 0;
}

class Extractor : public WalkVisitor {
 public:
  Extractor(const Options& options, int dirfd) : options_(options), dirfd_(dirfd) {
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
    struct stat st {};
    if (!options_.force && fstatat(dirfd_, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      report(shown_output, "a file of that name exists; not overwritten (use -f to replace it)");
      raise_status(kFatal);
      return true;
    }
    char temp[64];
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      std::snprintf(temp, sizeof temp, ".zq-%ld-%d.tmp", static_cast<long>(getpid()), counter_++);
      fd = openat(dirfd_, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt == 100)) {
        report(options_.directory, std::string("cannot create a file there: ") + std::strerror(errno));
        raise_status(kFatal);
        return true;
      }
    }
    cleanup_set(dirfd_, temp);
    DecodeResult result = decode_entry(entry, options_.convert, fd, &progress_);
    if (::close(fd) != 0 && result.write_error == 0) result.write_error = errno;
    if (!result.ok()) {
      cleanup_remove();
      report_decode(archive_path, entry, result, shown_output);
      return true;
    }
    int err = place(dirfd_, temp, entry.name.c_str(), options_.force);
    if (err != 0) {
      cleanup_remove();
      if (err == EEXIST) {
        report(shown_output, "a file of that name exists; not overwritten (use -f to replace it)");
      } else {
        report(shown_output, std::strerror(err));
      }
      raise_status(kFatal);
      return true;
    }
    cleanup_clear();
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
  std::string output_label(const std::string& name) const {
    return options_.directory == "." ? name : options_.directory + "/" + name;
  }

  const Options& options_;
  int dirfd_;
  int counter_ = 0;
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
  int dirfd = open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    report(options.directory, std::strerror(errno));
    return kFatal;
  }
  install_cleanup_handlers();
  Extractor extractor(options, dirfd);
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
