// zq create.
//
// Every file is checked before the writer session starts, so a refusal
// leaves everything as it was. Once INIT_ZQC has made the writer's temporary
// archive, a file that cannot be read (or a write that fails) abandons the
// session: the tool removes the temporary archive itself, since the writer
// removes it only when END_ZQC fails, and END_ZQC is never called, so an
// archive that stood under the name is untouched.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cleanup.h"
#include "commands.h"
#include "messages.h"
#include "names.h"
#include "progress.h"
#include "reader_walk.h"
#include "retry.h"
#include "zqwin32.h"

namespace zqtool {

namespace {

constexpr uint64_t kMaxEntrySize = 268435455;  // the writer counts bits in 32 bits
constexpr size_t kMaxEntries = 65535;
constexpr size_t kChunk = 32767;               // the most one DO_ZQC takes

struct Item {
  std::string path;
  std::string name;
  uint64_t size = 0;
};

// The writer's temporary archive is "ZQTMP", a letter and five digits.
bool is_writer_temp_name(const char* name) {
  if (std::strncmp(name, "ZQTMP", 5) != 0 || name[5] < 'a' || name[5] > 'z') return false;
  for (int i = 6; i < 11; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return name[11] == '\0';
}

// The directory the writer makes its temporary archive in: the archive path
// up to its last "/" or "\", else up to its last ":".
std::string writer_directory(const std::string& archive) {
  size_t cut = archive.find_last_of("/\\");
  if (cut == std::string::npos) cut = archive.find_last_of(':');
  return cut == std::string::npos ? std::string() : archive.substr(0, cut + 1);
}

std::set<std::string> temp_names_in(const std::string& directory) {
  std::set<std::string> names;
  DIR* d = opendir(directory.empty() ? "." : directory.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (is_writer_temp_name(e->d_name)) names.insert(e->d_name);
  }
  closedir(d);
  return names;
}

// Finds the temporary archive INIT_ZQC just created: the file of that form
// the process holds open, or else the one that is new in its directory.
std::string find_writer_temp(const std::string& directory, const std::set<std::string>& before) {
  if (DIR* d = opendir("/proc/self/fd")) {
    std::string found;
    while (dirent* e = readdir(d)) {
      char target[PATH_MAX];
      std::string link = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      const char* base = std::strrchr(target, '/');
      if (is_writer_temp_name(base != nullptr ? base + 1 : target)) found = target;
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  for (const std::string& name : temp_names_in(directory)) {
    if (before.count(name) == 0) return directory + name;
  }
  return std::string();
}

// Checks every file argument; prints a message for each problem. Returns
// false when any was found.
bool check_items(const std::vector<std::string>& paths, std::vector<Item>* items) {
  bool ok = true;
  std::map<std::string, std::string> by_name;    // name -> path
  std::map<std::string, std::string> by_folded;  // lower-cased name -> path
  for (const std::string& path : paths) {
    Item item{path, entry_name_of(path), 0};
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      report(path, std::strerror(errno));
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      report(path, "is a directory; only files can be stored");
      ok = false;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      report(path, "is not a regular file");
      ok = false;
      continue;
    }
    item.size = static_cast<uint64_t>(st.st_size);
    if (item.size > kMaxEntrySize) {
      report(path, "is larger than 268435455 bytes, the most an entry can hold");
      ok = false;
    }
    const std::string shown = "\"" + printable(item.name) + "\"";
    if (item.name.empty()) {
      report(path, "has no file name to store it under");
      ok = false;
      continue;
    }
    if (item.name.size() > kMaxEntryName) {
      report(path, "its name " + shown + " is longer than 32 bytes, the most an entry name can hold");
      ok = false;
    } else if (const char* why = unsafe_name_reason(item.name)) {
      report(path, std::string("cannot be stored: ") + why);
      ok = false;
    }
    auto same = by_name.find(item.name);
    if (same != by_name.end()) {
      report(path, "would be stored under the name " + shown + ", as " + printable(same->second) + " is");
      ok = false;
    } else {
      auto alike = by_folded.find(folded(item.name));
      if (alike != by_folded.end()) {
        report(path, "its name " + shown + " differs only in case from that of " + printable(alike->second) +
                         "; the archive is read with lower-cased names, so the two would collide");
        ok = false;
      }
    }
    by_name.emplace(item.name, path);
    by_folded.emplace(folded(item.name), path);
    items->push_back(item);
  }
  if (paths.size() > kMaxEntries) {
    report_plain("an archive holds at most 65535 entries");
    ok = false;
  }
  return ok;
}

// Feeds the whole file from its start in chunks. Returns 0 or the errno of
// a failed read; *fed receives the bytes fed.
int feed_file(int fd, uint64_t size, Progress* progress, uint64_t* fed) {
  static unsigned char chunk[kChunk];
  *fed = 0;
  if (retry_eintr([&] { return lseek(fd, 0, SEEK_SET); }) != 0) return errno;
  for (;;) {
    const ssize_t n = retry_eintr([&] { return read(fd, chunk, sizeof chunk); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    DO_ZQC(chunk, static_cast<int>(n));
    *fed += static_cast<uint64_t>(n);
    if (*fed > kMaxEntrySize) return EFBIG;  // the file grew while it was read
    progress->update(size > 0 ? 100.0 * static_cast<double>(*fed) / static_cast<double>(size) : 100.0, *fed);
  }
}

// Stores one file; prints what went wrong. True on success.
bool store_item(const std::string& archive, const Item& item, Progress* progress) {
  const int fd = retry_eintr([&] { return open(item.path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    report(item.path, std::strerror(errno));
    return false;
  }
  bool ok = false;
  uint64_t fed = 0;
  progress->begin(item.name, item.size);
  if (HDR_ZQC(item.name.c_str()) != 0) {
    report(archive, describe_code(WZQERR()));
  } else if (int err = feed_file(fd, item.size, progress, &fed)) {
    report(item.path, std::string("cannot be read: ") + std::strerror(err));
  } else if (FLS_ZQC() == 0) {
    ok = true;
  } else if (WZQERR() != ZQ_ERR_EXPANDED) {
    report(archive, describe_code(WZQERR()));
  } else {
    // The entry grew under compression: the writer has gone back to its
    // header and stores it unchanged when it is fed again.
    uint64_t first = fed;
    if (RESTART_ZQC() != 0) {
      report(archive, describe_code(WZQERR()));
    } else if (int err = feed_file(fd, item.size, progress, &fed)) {
      report(item.path, std::string("cannot be read: ") + std::strerror(err));
    } else if (fed != first) {
      report(item.path, "changed while it was being stored");
    } else if (FLS_ZQC() != 0) {
      report(archive, describe_code(WZQERR()));
    } else {
      ok = true;
    }
  }
  progress->end();
  close(fd);
  return ok;
}

class VerboseLister : public WalkVisitor {
 public:
  bool entry(const Entry& e) override {
    std::printf("%-32s %10u -> %10u  %6.1f%%  %s\n", printable(e.name).c_str(), e.original_size, e.stored_size,
                reduction_of(e.original_size, e.stored_size), e.method == 0 ? "stored" : "compressed");
    return true;
  }
};

}  // namespace

int run_create(const Options& options) {
  const std::string archive = library_archive_path(options.operands[0]);
  std::vector<std::string> paths(options.operands.begin() + 1, options.operands.end());
  std::vector<Item> items;
  bool ok = check_items(paths, &items);
  if (archive.size() > kMaxArchivePath) {
    report(archive, "the path is longer than the 99 characters the library takes");
    ok = false;
  }
  if (!ok) {
    report(archive, "not written");
    return kFatal;
  }

  install_cleanup_handlers();
  const std::string directory = writer_directory(archive);
  const std::set<std::string> before = temp_names_in(directory);
  if (INIT_ZQC(archive.c_str()) != 0) {
    report(archive, describe_code(WZQERR()));
    return kFatal;
  }
  const std::string temp = find_writer_temp(directory, before);
  if (!temp.empty()) cleanup_set(AT_FDCWD, temp.c_str(), temp.c_str());

  Progress progress;
  for (const Item& item : items) {
    if (!store_item(archive, item, &progress)) {
      const bool clean = cleanup_remove();
      report(archive, clean ? "not written; nothing was changed" : "not written");
      return kFatal;
    }
  }
  if (END_ZQC() != 0) {
    report(archive, describe_code(WZQERR()));
    // The writer has removed its temporary archive, unless that failed too.
    cleanup_remove();
    return kFatal;
  }
  cleanup_clear();
  if (options.verbose && !g_quiet) {
    VerboseLister lister;
    walk_archives(archive, lister);
  }
  return current_status();
}

}  // namespace zqtool
