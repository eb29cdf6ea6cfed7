#include "commands/create_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/messages.h"
#include "archive/names.h"
#include "archive/patterns.h"
#include "files/spool.h"
#include "platform/directory.h"

namespace zqtool {

namespace {

const char kLongNameHelp[] = "; store it under another with --as NAME, or let --shorten shorten it";

std::string join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names of a directory, sorted bytewise, so that the same tree always
// gives the same archive whatever order the file system lists it in.
bool sorted_names(const std::string& dir, std::vector<std::string>* names, int* error) {
  *error = platform::list_directory(dir, names);
  std::sort(names->begin(), names->end());
  return *error == 0;
}

// The path's final component as the entry name takes it (after the last
// "/", "\\" or ":"), trailing separators aside: "dir/" is "dir".
std::string final_component(const std::string& path) {
  const size_t end = path.find_last_not_of("/\\");
  return end == std::string::npos ? path : entry_name_of(path.substr(0, end + 1));
}

// Bounds of a -T list, which may come from a pipe that never ends: far
// more names than an archive takes (room for what --exclude leaves out),
// and bytes enough for each of them to be a long path.
constexpr size_t kMaxListedNames = 16 * kMaxEntries;
constexpr size_t kMaxListBytes = size_t{256} << 20;

// A name of a -T list is complete: checked and kept. 0 or an errno, with
// *why saying what is wrong.
int take_listed_name(std::string& name, bool null_names, std::vector<std::string>* names, std::string* why) {
  if (!null_names) {
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (name.find('\0') != std::string::npos) {
      *why = "holds a NUL byte; give --null for a list of NUL-terminated names";
      return EINVAL;
    }
  }
  // "-" in a list is a file of that name, not standard input.
  if (name == "-") name = "./-";
  if (!name.empty()) names->push_back(name);
  name.clear();
  if (names->size() > kMaxListedNames) {
    *why = "names more than " + std::to_string(kMaxListedNames) + " files; an archive holds at most 65535 entries";
    return EFBIG;
  }
  return 0;
}

// Reads the names of a -T list: lines (a CR before the LF dropped, as
// lists written on Windows have it) or, with --null, NUL-terminated names;
// empty names are passed over. The list is the user's, so a name may hold
// any byte but the separator; a NUL in a list of lines is refused, since no
// path holds one: the list was meant for --null. 0, or an errno; *why then
// says what went wrong when it is not the errno's text.
int read_name_list(const std::string& path, bool null_names, std::vector<std::string>* names, std::string* why) {
  platform::File file;
  platform::Handle from = platform::standard_input();
  if (path != "-") {
    if (const int err = platform::open_for_reading(path, &file)) return err;
    from = file.get();
  }
  const char end = null_names ? '\0' : '\n';
  std::string name;  // read so far, its end not yet met
  uint64_t total = 0;
  char buffer[65536];
  for (;;) {
    const int64_t n = platform::read_some(from, buffer, sizeof buffer);
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) return take_listed_name(name, null_names, names, why);  // a last name without its end
    total += static_cast<uint64_t>(n);
    if (total > kMaxListBytes) {
      *why = "is longer than 256 MiB, more than any list of files for one archive needs";
      return EFBIG;
    }
    const char* at = buffer;
    const char* stop = buffer + n;
    while (at < stop) {
      const char* cut = std::find(at, stop, end);
      name.append(at, cut);
      if (cut == stop) break;
      if (const int err = take_listed_name(name, null_names, names, why)) return err;
      at = cut + 1;
    }
  }
}

bool is_dir(const platform::FileInfo& info) { return info.kind == platform::FileKind::kDirectory; }
bool is_regular(const platform::FileInfo& info) { return info.kind == platform::FileKind::kRegular; }

}  // namespace

std::string shown_path(const std::string& path) { return path == "-" ? "standard input" : path; }

bool Inputs::gather(const Options& options) {
  // The names of each -T list stand where the list was given among the
  // FILEs (one given before the ARCHIVE, before the first FILE).
  size_t list = 0;
  const auto lists_before = [&](size_t operand) {
    for (; list < options.files_from.size() && options.files_from[list].position <= operand; ++list) {
      add_list(options, options.files_from[list].path);
    }
  };
  for (size_t i = 1; i < options.operands.size(); ++i) {
    lists_before(i);
    add_operand(options, options.operands[i], options.stored_as[i]);
  }
  lists_before(static_cast<size_t>(-1));
  // As with no FILE on the command line; an empty directory, or FILEs that
  // --exclude all leaves out, still make an empty archive.
  if (options.operands.size() == 1 && items_.empty() && ok_) {
    report_plain("no FILE given, and the lists of -T name none");
    ok_ = false;
  }
  if (!check_names()) ok_ = false;
  if (items_.size() > kMaxEntries) {
    report_plain(std::to_string(items_.size()) + " files given; an archive holds at most 65535 entries");
    ok_ = false;
  }
  return ok_;
}

void Inputs::add_list(const Options& options, const std::string& path) {
  std::vector<std::string> names;
  std::string why;
  if (const int err = read_name_list(path, options.null_names, &names, &why)) {
    report(path == "-" ? "standard input" : path,
           why.empty() ? "cannot be read as a list of files: " + std::string(std::strerror(err)) : why);
    ok_ = false;
    return;
  }
  for (const std::string& name : names) add_operand(options, name, std::string());
}

bool Inputs::excluded(const std::string& path, const std::string& name) const {
  return excluded_.excludes(name, false) || excluded_.excludes(path, false);
}

void Inputs::add_operand(const Options& options, const std::string& path, const std::string& as) {
  if (path == "-") {
    add_standard_input(options, as);
    return;
  }
  if (excluded(path, final_component(path))) return;
  // Operands are followed when they are links: the user named them.
  platform::FileInfo st;
  if (const int err = platform::info_at(path, true, &st)) {
    report(path, std::strerror(err));
    ok_ = false;
    return;
  }
  if (is_dir(st)) {
    if (!options.recursive) {
      report(path, "is a directory; -r stores the files under it");
      ok_ = false;
    } else if (!as.empty()) {
      report(path, "is a directory; --as names one file");
      ok_ = false;
    } else {
      std::vector<platform::FileIdentity> on_path{st.identity};
      walk(options, path, on_path);
    }
    return;
  }
  if (!is_regular(st)) {
    report(path, "is not a regular file");
    ok_ = false;
    return;
  }
  add_file(options, path, as.empty() ? entry_name_of(path) : as, st.size, !as.empty());
}

void Inputs::walk(const Options& options, const std::string& dir, std::vector<platform::FileIdentity>& on_path) {
  std::vector<std::string> names;
  int error = 0;
  if (!sorted_names(dir, &names, &error)) {
    report(dir, std::strerror(error));
    ok_ = false;
    return;
  }
  for (const std::string& name : names) {
    const std::string path = join(dir, name);
    if (excluded(path, name)) continue;
    platform::FileInfo st;
    if (const int err = platform::info_at(path, false, &st)) {
      report(path, std::strerror(err));
      ok_ = false;
      continue;
    }
    if (st.kind == platform::FileKind::kSymlink) {
      if (!options.follow_links) {
        if (!g_quiet) report(path, "is a symbolic link; passed over (-L follows links)");
        continue;
      }
      if (const int err = platform::info_at(path, true, &st)) {
        report(path, std::string("is a symbolic link that leads nowhere: ") + std::strerror(err));
        ok_ = false;
        continue;
      }
    }
    if (is_dir(st)) {
      const platform::FileIdentity id = st.identity;
      // Only followed links can lead back up; the walk would not end.
      if (std::any_of(on_path.begin(), on_path.end(), [&](const platform::FileIdentity& up) { return up.same_as(id); })) {
        if (!g_quiet) report(path, "leads back to a directory above it; passed over");
        continue;
      }
      on_path.push_back(id);
      walk(options, path, on_path);
      on_path.pop_back();
    } else if (is_regular(st)) {
      add_file(options, path, name, st.size, false);
    } else {
      report(path, "is not a regular file");
      ok_ = false;
    }
  }
}

void Inputs::add_file(const Options& options, const std::string& path, const std::string& name, uint64_t size,
                      bool named_by_user) {
  Item item{path, name, size, platform::Handle{}};
  if (size > kMaxEntrySize) {
    report(path, "is " + std::to_string(size) + " bytes; an entry holds at most 4294967295");
    ok_ = false;
  }
  // A name the user chose is taken as chosen: too long, it is refused.
  if (options.shorten && !named_by_user && name.size() > kMaxEntryName) {
    item.name = shortened_name(name);
    if (!g_quiet) report(path, "stored as " + quoted(item.name) + ", its name being longer than 32 bytes");
  }
  items_.push_back(std::move(item));
}

void Inputs::add_standard_input(const Options& options, const std::string& as) {
  if (as.empty()) {
    report("standard input", "needs a name to be stored under: give it with --as NAME before the -");
    ok_ = false;
    return;
  }
  if (stdin_taken_) {
    report("standard input", "can be stored once only");
    ok_ = false;
    return;
  }
  stdin_taken_ = true;
  if (platform::is_terminal(platform::standard_input())) {
    report("standard input", "is a terminal; pipe the data into zq");
    ok_ = false;
    return;
  }
  // Read now, before the archive is begun: the writer may need to read it a
  // second time, a refusal must come before anything is written, and its
  // size is only known at its end.
  uint64_t size = 0;
  const int err = spool_to_private_file(platform::standard_input(), kMaxEntrySize, &stdin_spool_, &size);
  if (err == EFBIG) {
    report("standard input", "holds more than 4294967295 bytes, the most an entry can hold");
    ok_ = false;
    return;
  }
  if (err != 0) {
    report("standard input", std::string("cannot be read into a temporary file: ") + std::strerror(err));
    ok_ = false;
    return;
  }
  (void)options;
  items_.push_back(Item{"-", as, size, stdin_spool_.get()});
}

bool Inputs::check_names() {
  bool ok = true;
  // Each name's quoted form is made only for a message, and its folded
  // form once, so that a long list of files costs little before the first
  // one is read.
  std::map<std::string, const Item*> by_name;    // name -> the item that has it
  std::map<std::string, const Item*> by_folded;  // lower-cased name -> the item
  for (const Item& item : items_) {
    const std::string path = shown_path(item.path);
    if (item.name.empty()) {
      report(path, "has no file name to store it under");
      ok = false;
      continue;
    }
    if (item.name.size() > kMaxEntryName) {
      report(path, "its name " + quoted(item.name) + " is longer than 32 bytes, the most an entry name can hold" +
                       kLongNameHelp);
      ok = false;
    } else if (const char* why = unsafe_name_reason(item.name)) {
      report(path, std::string("cannot be stored: ") + why);
      ok = false;
    }
    std::string fold = folded(item.name);
    auto same = by_name.find(item.name);
    if (same != by_name.end()) {
      report(path, "would be stored under the name " + quoted(item.name) + ", as " +
                       printable(shown_path(same->second->path)) + " is");
      ok = false;
    } else {
      auto alike = by_folded.find(fold);
      if (alike != by_folded.end()) {
        report(path, "its name " + quoted(item.name) + " differs only in case from that of " +
                         printable(shown_path(alike->second->path)) +
                         "; the archive is read with lower-cased names, so the two would collide");
        ok = false;
      }
    }
    by_name.emplace(item.name, &item);
    by_folded.emplace(std::move(fold), &item);
  }
  return ok;
}

}  // namespace zqtool
