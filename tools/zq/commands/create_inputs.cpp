#include "commands/create_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/messages.h"
#include "archive/names.h"
#include "files/spool.h"
#include "platform/directory.h"

namespace zqtool {

namespace {

const char kLongNameHelp[] = "; store it under another with --as NAME, or let --shorten shorten it";

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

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

bool is_dir(const platform::FileInfo& info) { return info.kind == platform::FileKind::kDirectory; }
bool is_regular(const platform::FileInfo& info) { return info.kind == platform::FileKind::kRegular; }

}  // namespace

std::string shown_path(const std::string& path) { return path == "-" ? "standard input" : path; }

bool Inputs::gather(const Options& options) {
  for (size_t i = 1; i < options.operands.size(); ++i) {
    add_operand(options, options.operands[i], options.stored_as[i]);
  }
  if (!check_names()) ok_ = false;
  if (items_.size() > kMaxEntries) {
    report_plain(std::to_string(items_.size()) + " files given; an archive holds at most 65535 entries");
    ok_ = false;
  }
  return ok_;
}

void Inputs::add_operand(const Options& options, const std::string& path, const std::string& as) {
  if (path == "-") {
    add_standard_input(options, as);
    return;
  }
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
