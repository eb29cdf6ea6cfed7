// zq import: a new archive from the files of any archive libarchive reads.
//
// IN is read twice. The first pass reads the members' headers (and the
// manifest, the one member whose data it keeps) and applies create's rules
// to their names: every refusal is listed and nothing is written. The
// second pass writes the entries through the library's writer, as create
// does, each member's bytes first copied into a private spool file: the
// writer reads an entry again from its start when it must store it
// unchanged, and a stream from libarchive cannot go back. A member whose
// turn in the manifest's order has not come is kept in a second spool file
// until it has, so memory holds no member's data whatever the order. IN
// from standard input that is no regular file is copied into a private
// file first, to be read twice. That copy has no bound of its own but the
// disk's: what an archive can be made of (65535 files of 4 GiB) is no
// useful one, and a full disk ends the import before anything is written.
//
// A member that holds more bytes than its header declares is cut off
// there and refused, so a header cannot make a small file look harmless
// and a zip bomb's data is never more than its declared sizes, which are
// checked against an entry's limit beforehand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/names.h"
#include "base/messages.h"
#include "commands/archive_output.h"
#include "commands/commands.h"
#include "commands/create_entries.h"
#include "commands/create_inputs.h"
#include "commands/export_libarchive.h"
#include "commands/export_manifest.h"
#include "digest/entry_digest.h"
#include "digest/sha256.h"
#include "files/progress.h"
#include "files/spool.h"
#include "platform/cleanup.h"
#include "platform/file.h"
#include "platform/leftovers.h"
#include "platform/temp_file.h"
#include "zq.hpp"

namespace zqtool {

#if defined(ZQ_HAVE_LIBARCHIVE)

namespace {

// The most a manifest may hold: a few hundred bytes an entry, for far more
// entries than an archive file holds.
constexpr uint64_t kMaxManifestSize = 64u << 20;

// IN's bytes as libarchive's callbacks, read at a position of their own.
struct Source {
  platform::Handle file;
  uint64_t size = 0;
  uint64_t position = 0;
  std::vector<char> buffer = std::vector<char>(65536);
  int error = 0;  // errno of a read that failed
};

la_ssize_t source_read(struct archive*, void* context, const void** block) {
  auto* s = static_cast<Source*>(context);
  const int64_t n = platform::read_at(s->file, s->buffer.data(), s->buffer.size(), s->position);
  if (n < 0) {
    s->error = static_cast<int>(-n);
    return -1;
  }
  s->position += static_cast<uint64_t>(n);
  *block = s->buffer.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t source_seek(struct archive*, void* context, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(context);
  const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                       : whence == SEEK_END ? static_cast<int64_t>(s->size)
                                            : 0;
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return ARCHIVE_FATAL;
  s->position = static_cast<uint64_t>(base + offset);
  return static_cast<la_int64_t>(s->position);
}

la_int64_t source_skip(struct archive*, void* context, la_int64_t request) {
  auto* s = static_cast<Source*>(context);
  if (request <= 0) return 0;
  const uint64_t left = s->position < s->size ? s->size - s->position : 0;
  const uint64_t step = static_cast<uint64_t>(request) < left ? static_cast<uint64_t>(request) : left;
  s->position += step;
  return static_cast<la_int64_t>(step);
}

// One pass of libarchive over IN.
class Pass {
 public:
  Pass(const LibArchive& la, Source& source, const std::string& shown) : la_(la), source_(source), shown_(shown) {
    source_.position = 0;
    source_.error = 0;
    a_ = la_.archive_read_new();
    if (a_ == nullptr) return;
    la_.archive_read_support_filter_all(a_);
    la_.archive_read_support_format_all(a_);
    la_.archive_read_set_read_callback(a_, source_read);
    la_.archive_read_set_seek_callback(a_, source_seek);
    la_.archive_read_set_skip_callback(a_, source_skip);
    la_.archive_read_set_callback_data(a_, &source_);
    open_ = la_.archive_read_open1(a_) == ARCHIVE_OK;
    if (!open_) failed("is not an archive that libarchive reads");
  }
  ~Pass() {
    if (a_ != nullptr) la_.archive_read_free(a_);
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // The next member: 1 with *entry, 0 at the end, -1 on a failure (told).
  int next(struct archive_entry** entry) {
    if (!open_) return -1;
    const int r = la_.archive_read_next_header(a_, entry);
    if (r == ARCHIVE_EOF) return 0;
    if (r == ARCHIVE_OK) return 1;
    if (r == ARCHIVE_WARN) {
      if (!g_quiet) report(shown_, reason());
      return 1;
    }
    failed("cannot be read");
    return -1;
  }

  // Up to size bytes of the member's data: the count, 0 at its end, or -1
  // on a failure (told).
  int64_t data(void* buffer, size_t size, const std::string& member) {
    const la_ssize_t n = la_.archive_read_data(a_, buffer, size);
    if (n < 0) {
      report(shown_, quoted(member) + ": " + reason());
      raise_status(kDataError);
      return -1;
    }
    return n;
  }

 private:
  std::string reason() const {
    if (source_.error != 0) return std::strerror(source_.error);
    return la_.error_of(a_, "libarchive gave no reason");
  }
  void failed(const char* what) {
    report(shown_, std::string(what) + ": " + reason());
    raise_status(source_.error != 0 ? kFatal : kDataError);
  }

  const LibArchive& la_;
  Source& source_;
  std::string shown_;
  struct archive* a_ = nullptr;
  bool open_ = false;
};

// A regular member to become an entry.
struct Member {
  uint64_t index = 0;  // its place among all members of IN
  std::string path;
  std::string name;   // the entry name
  bool size_declared = false;
  uint64_t declared = 0;
  const ManifestMember* expected = nullptr;  // what the manifest says of it
};

// Why a member's path must not become an entry, or nullptr: an absolute
// path and one that climbs with ".." come from a hostile or broken file,
// whose last component alone would hide that.
const char* unsafe_path_reason(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return "its path is absolute";
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return "its path is absolute (a drive letter)";
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return "its path climbs out of the archive with \"..\"";
    start = end + 1;
  }
  return nullptr;
}

// What the first pass learnt of IN.
struct Plan {
  std::vector<Member> members;  // in IN's order
  std::vector<size_t> order;    // indices into members, in the order to write
  std::vector<ManifestMember> manifest;
  bool has_manifest = false;
};

class Importer {
 public:
  Importer(const LibArchive& la, const Options& options, Source& source, const std::string& shown_in)
      : la_(la), options_(options), source_(source), shown_in_(shown_in) {}

  // The first pass: false when anything was refused (each told).
  bool plan() {
    Pass pass(la_, source_, shown_in_);
    std::string manifest_text;
    bool ok = true;
    struct archive_entry* e = nullptr;
    uint64_t index = 0;
    int got = 0;
    while ((got = pass.next(&e)) > 0) {
      const uint64_t at = index++;
      const char* raw = la_.archive_entry_pathname(e);
      if (raw == nullptr) {
        report(shown_in_, "member " + std::to_string(at + 1) + " has a name libarchive cannot give");
        ok = false;
        continue;
      }
      const std::string path = raw;
      const unsigned type = la_.archive_entry_filetype(e);
      const char* hardlink = la_.archive_entry_hardlink(e);
      if (hardlink != nullptr) {
        note(path, std::string("is a hard link to ") + quoted(hardlink) + "; passed over");
      } else if (type == AE_IFDIR) {
        note(path, "is a directory; passed over");
      } else if (type == AE_IFLNK) {
        const char* target = la_.archive_entry_symlink(e);
        const std::string to = target != nullptr ? target : "";
        const bool outside = unsafe_path_reason(to) != nullptr;
        note(path, "is a symbolic link to " + quoted(to) + (outside ? ", which points outside the archive" : "") +
                       "; passed over");
      } else if (type != AE_IFREG) {
        note(path, "is not a regular file; passed over");
      } else if (!options_.no_manifest && path == kManifestName) {
        if (plan_.has_manifest) {
          report(shown_in_, std::string(kManifestName) + " comes a second time");
          ok = false;
        } else if (!read_whole(pass, path, &manifest_text)) {
          ok = false;
        }
        plan_.has_manifest = true;
      } else {
        ok = add_member(e, at, path) && ok;
      }
    }
    if (got < 0) return false;
    if (!check_names()) ok = false;
    if (plan_.members.size() > kMaxEntries) {
      report(shown_in_, "holds " + std::to_string(plan_.members.size()) +
                            " files; an archive holds at most 65535 entries");
      ok = false;
    }
    if (ok && plan_.has_manifest && !take_manifest(manifest_text)) ok = false;
    if (ok && !plan_.has_manifest) {
      for (size_t i = 0; i < plan_.members.size(); ++i) plan_.order.push_back(i);
    }
    return ok;
  }

  // The second pass, into the open writer: false on a failure (told), the
  // writer then to be given up.
  bool write(zq_writer* writer, const std::string& archive) {
    if (!spool(&entry_file_) || !spool(&held_file_)) return false;
    Pass pass(la_, source_, shown_in_);
    std::map<uint64_t, size_t> member_at;
    for (size_t i = 0; i < plan_.members.size(); ++i) member_at[plan_.members[i].index] = i;
    std::map<size_t, Held> held;
    uint64_t held_end = 0;
    size_t next = 0;
    struct archive_entry* e = nullptr;
    uint64_t index = 0;
    int got = 0;
    while ((got = pass.next(&e)) > 0) {
      auto found = member_at.find(index++);
      if (found == member_at.end()) continue;
      const size_t m = found->second;
      if (next < plan_.order.size() && plan_.order[next] == m) {
        uint64_t size = 0;
        if (!take(pass, plan_.members[m], entry_file_.get(), 0, &size)) return false;
        if (!store(writer, archive, m, size)) return false;
        ++next;
        // Members kept until now whose turn has come. The one due next is
        // never among them when a member is kept: only this path moves on.
        while (next < plan_.order.size()) {
          auto h = held.find(plan_.order[next]);
          if (h == held.end()) break;
          if (!from_held(h->second) || !store(writer, archive, h->first, h->second.size)) return false;
          held.erase(h);
          ++next;
        }
      } else {
        Held h{held_end, 0};
        if (!take(pass, plan_.members[m], held_file_.get(), held_end, &h.size)) return false;
        held_end += h.size;
        held.emplace(m, h);
      }
    }
    if (got < 0) return false;
    if (next != plan_.order.size()) {
      report(shown_in_, "changed while it was read: members it held before are gone");
      raise_status(kDataError);
      return false;
    }
    return true;
  }

 private:
  struct Held {
    uint64_t offset;
    uint64_t size;
  };

  void note(const std::string& path, const std::string& text) {
    if (!g_quiet) report(shown_in_, quoted(path) + ": " + text);
  }

  bool spool(platform::File* file) {
    if (const int err = platform::private_temp_file(file)) {
      report(shown_in_, std::string("cannot make a temporary file: ") + std::strerror(err));
      raise_status(kFatal);
      return false;
    }
    return true;
  }

  bool read_whole(Pass& pass, const std::string& path, std::string* text) {
    char block[65536];
    for (;;) {
      const int64_t n = pass.data(block, sizeof block, path);
      if (n < 0) return false;
      if (n == 0) return true;
      if (text->size() + static_cast<uint64_t>(n) > kMaxManifestSize) {
        report(shown_in_, std::string(kManifestName) + " is larger than a manifest can be (64 MiB)");
        return false;
      }
      text->append(block, static_cast<size_t>(n));
    }
  }

  bool add_member(struct archive_entry* e, uint64_t index, const std::string& path) {
    Member m;
    m.index = index;
    m.path = path;
    if (const char* why = unsafe_path_reason(path)) {
      report(shown_in_, quoted(path) + ": " + why + "; not imported");
      return false;
    }
    m.name = entry_name_of(path);
    m.size_declared = la_.archive_entry_size_is_set(e) != 0;
    if (m.size_declared) {
      const la_int64_t size = la_.archive_entry_size(e);
      m.declared = size < 0 ? 0 : static_cast<uint64_t>(size);
      if (size < 0 || m.declared > kMaxEntrySize) {
        report(shown_in_, quoted(path) + ": declares " + std::to_string(size) +
                              " bytes; an entry holds at most 4294967295");
        return false;
      }
    }
    if (options_.shorten && m.name.size() > kMaxEntryName) {
      m.name = shortened_name(m.name);
      note(path, "stored as " + quoted(m.name) + ", its name being longer than 32 bytes");
    }
    plan_.members.push_back(std::move(m));
    return true;
  }

  // create's rules, over the entry names of all members at once.
  bool check_names() {
    bool ok = true;
    std::map<std::string, std::string> by_name;    // name -> path
    std::map<std::string, std::string> by_folded;  // lower-cased name -> path
    for (const Member& m : plan_.members) {
      const std::string where = quoted(m.path) + ": ";
      if (m.name.empty()) {
        report(shown_in_, where + "has no file name to store it under");
        ok = false;
        continue;
      }
      if (m.name.size() > kMaxEntryName) {
        report(shown_in_, where + "its name " + quoted(m.name) +
                              " is longer than 32 bytes, the most an entry name can hold; let --shorten shorten it");
        ok = false;
      } else if (const char* why = unsafe_name_reason(m.name)) {
        report(shown_in_, where + "cannot be stored: " + why);
        ok = false;
      }
      auto same = by_name.find(m.name);
      if (same != by_name.end()) {
        report(shown_in_, where + "would be stored under the name " + quoted(m.name) + ", as " +
                              quoted(same->second) + " is");
        ok = false;
      } else {
        auto alike = by_folded.find(folded(m.name));
        if (alike != by_folded.end()) {
          report(shown_in_, where + "its name " + quoted(m.name) + " differs only in case from that of " +
                                quoted(alike->second) +
                                "; the archive is read with lower-cased names, so the two would collide");
          ok = false;
        }
      }
      by_name.emplace(m.name, m.path);
      by_folded.emplace(folded(m.name), m.path);
    }
    return ok;
  }

  // The manifest's order and digests laid over the members.
  bool take_manifest(const std::string& text) {
    std::string why;
    if (!parse_manifest(text, &plan_.manifest, &why)) {
      report(shown_in_, std::string(kManifestName) + ": " + why + "; import with --no-manifest to take it as a file");
      return false;
    }
    if (!sha256_available(&why)) {
      report_plain(why);
      report(shown_in_, std::string("its ") + kManifestName +
                            " cannot be checked without SHA-256; import with --no-manifest to take it as a file");
      return false;
    }
    std::map<std::string, size_t> by_path;
    for (size_t i = 0; i < plan_.members.size(); ++i) by_path.emplace(plan_.members[i].path, i);
    std::vector<bool> placed(plan_.members.size(), false);
    bool ok = true;
    for (const ManifestMember& listed : plan_.manifest) {
      auto found = by_path.find(listed.name);
      if (found == by_path.end()) {
        report(shown_in_, std::string(kManifestName) + " lists " + quoted(listed.name) + ", which is not there");
        ok = false;
      } else if (placed[found->second]) {
        report(shown_in_, std::string(kManifestName) + " lists " + quoted(listed.name) + " twice");
        ok = false;
      } else {
        placed[found->second] = true;
        plan_.members[found->second].expected = &listed;
        plan_.order.push_back(found->second);
      }
    }
    for (size_t i = 0; i < plan_.members.size(); ++i) {
      if (placed[i]) continue;
      note(plan_.members[i].path, std::string("is not in ") + kManifestName + "; written after its entries");
      plan_.order.push_back(i);
    }
    return ok;
  }

  // The member's data into file at offset, checked against its declared
  // size and the manifest: false on a failure (told).
  bool take(Pass& pass, const Member& m, platform::Handle file, uint64_t offset, uint64_t* size) {
    if (offset == 0) {
      if (int err = platform::truncate_to(file, 0); err != 0) return spool_failed(err);
    }
    const uint64_t limit = m.size_declared ? m.declared : kMaxEntrySize;
    const bool check = m.expected != nullptr;
    // Made only for a member the manifest lists: without one, libcrypto
    // is not needed and may well be missing.
    std::optional<Sha256> digest;
    if (check) digest.emplace();
    char block[65536];
    uint64_t count = 0;
    for (;;) {
      const int64_t n = pass.data(block, sizeof block, m.path);
      if (n < 0) return false;
      if (n == 0) break;
      if (static_cast<uint64_t>(n) > limit - count) {
        report(shown_in_, quoted(m.path) + ": holds more than the " + std::to_string(limit) + " bytes " +
                              (m.size_declared ? "its header declares" : "an entry can hold"));
        raise_status(kDataError);
        return false;
      }
      if (int err = platform::write_all_at(file, block, static_cast<size_t>(n), offset + count)) return spool_failed(err);
      if (digest) digest->update(block, static_cast<size_t>(n));
      count += static_cast<uint64_t>(n);
    }
    if (m.size_declared && count != m.declared) {
      report(shown_in_, quoted(m.path) + ": holds " + std::to_string(count) + " bytes, not the " +
                            std::to_string(m.declared) + " its header declares");
      raise_status(kDataError);
      return false;
    }
    if (check) {
      const std::string hex = digest->finish();
      if (count != m.expected->size || hex != m.expected->sha256) {
        report(shown_in_, quoted(m.path) + ": its " + (count != m.expected->size ? "size" : "SHA-256") +
                              " does not match " + kManifestName + "; the member is not what was exported");
        raise_status(kDataError);
        return false;
      }
    }
    *size = count;
    return true;
  }

  // A held member's bytes into the entry spool.
  bool from_held(const Held& h) {
    if (int err = platform::truncate_to(entry_file_.get(), 0); err != 0) return spool_failed(err);
    char block[65536];
    for (uint64_t done = 0; done < h.size;) {
      const size_t want = h.size - done < sizeof block ? static_cast<size_t>(h.size - done) : sizeof block;
      const int64_t n = platform::read_at(held_file_.get(), block, want, h.offset + done);
      if (n <= 0) return spool_failed(n < 0 ? static_cast<int>(-n) : EIO);
      if (int err = platform::write_all_at(entry_file_.get(), block, static_cast<size_t>(n), done)) {
        return spool_failed(err);
      }
      done += static_cast<uint64_t>(n);
    }
    return true;
  }

  bool store(zq_writer* writer, const std::string& archive, size_t m, uint64_t size) {
    if (int err = platform::rewind(entry_file_.get()); err != 0) return spool_failed(err);
    const Member& member = plan_.members[m];
    const Item item{member.path, member.name, size, entry_file_.get()};
    return store_item(writer, archive, item, &progress_);
  }

  bool spool_failed(int err) {
    report(shown_in_, std::string("a temporary file failed: ") + std::strerror(err));
    raise_status(kFatal);
    return false;
  }

  const LibArchive& la_;
  const Options& options_;
  Source& source_;
  std::string shown_in_;
  Plan plan_;
  platform::File entry_file_;
  platform::File held_file_;
  Progress progress_;
};

// IN opened for the passes; "-" copied into a private file unless it is
// one already. False when it cannot be (told).
bool open_in(const std::string& argument, platform::File* file, Source* source, std::string* shown) {
  const bool standard = argument == "-" || argument == "/dev/stdin";
  *shown = standard ? "standard input" : argument;
  int err = standard ? platform::duplicate(platform::standard_input(), file)
                     : platform::open_for_reading(argument, file);
  platform::FileInfo info;
  if (err == 0) err = platform::info_of(file->get(), &info);
  if (err != 0) {
    report(*shown, std::strerror(err));
    raise_status(kFatal);
    return false;
  }
  if (info.kind == platform::FileKind::kDirectory) {
    report(*shown, "is a directory, not an archive");
    raise_status(kFatal);
    return false;
  }
  if (info.kind != platform::FileKind::kRegular) {
    if (platform::is_terminal(file->get())) {
      report(*shown, "is a terminal; pipe an archive into zq");
      raise_status(kFatal);
      return false;
    }
    platform::File spooled;
    uint64_t size = 0;
    if ((err = spool_to_private_file(file->get(), UINT64_MAX, &spooled, &size)) != 0) {
      report(*shown, std::string("cannot be kept in a temporary file: ") + std::strerror(err));
      raise_status(kFatal);
      return false;
    }
    *file = std::move(spooled);
    info.size = size;
  }
  source->file = file->get();
  source->size = info.size;
  return true;
}

// Whether an existing file at archive may be replaced: only with -f, as
// export and recover replace their OUT, and never IN itself nor a
// directory. Anything standing under the name is kept unless asked, as a
// FIFO is: the rename puts the archive in its place, it is never opened.
bool may_replace(const std::string& archive, const Options& options, const platform::FileIdentity& in) {
  platform::FileInfo st;
  if (platform::info_at(archive, true, &st) != 0) return true;
  if (st.kind == platform::FileKind::kDirectory) {
    report(archive, "is a directory; the archive needs a file name");
    raise_status(kFatal);
    return false;
  }
  if (in.same_as(st.identity)) {
    report(archive, "is the file being imported; not overwritten");
    raise_status(kFatal);
    return false;
  }
  if (options.force) return true;
  report(archive, "a file of that name exists; not overwritten (use -f to replace it)");
  raise_status(kFatal);
  return false;
}

}  // namespace

int run_import(const Options& options) {
  const LibArchive* la = load_libarchive("zq import");
  if (la == nullptr) return current_status();
  const std::string archive = archive_path_of(options.operands[1]);
  if (archive == "-") {
    report_plain("import writes an archive file; give OUT.zq a name");
    raise_status(kFatal);
    return current_status();
  }
  platform::File in;
  Source source;
  std::string shown_in;
  if (!open_in(options.operands[0], &in, &source, &shown_in)) return current_status();
  platform::FileInfo in_info;
  platform::info_of(in.get(), &in_info);
  if (!may_replace(archive, options, in_info.identity)) return current_status();

  Importer importer(*la, options, source, shown_in);
  if (!importer.plan()) {
    report(archive, "not written");
    // Refusals are a usage error, as create's are; damaged input raised
    // its own status already.
    if (current_status() == kOk) raise_status(kFatal);
    return current_status();
  }

  platform::install_cleanup_handlers();
  platform::sweep_leftovers(archive);
  // The writer judges each name again by its own rule as the entry is
  // added; the plan has refused already what it would refuse.
  ArchiveOutput out;
  if (const int err = out.open(archive, NameRule::kWritersRule)) {
    platform::cleanup_remove();
    report(archive, describe_code(err));
    raise_status(kFatal);
    return current_status();
  }
  if (!importer.write(out.writer(), archive)) {
    out.abort();
    const bool clean = platform::cleanup_remove();
    report(archive, clean ? "not written; nothing was changed" : "not written");
    if (current_status() == kOk) raise_status(kFatal);
    return current_status();
  }
  if (const int err = out.finish()) {
    report(archive, describe_code(err));
    platform::cleanup_remove();
    raise_status(kFatal);
    return current_status();
  }
  platform::cleanup_clear();
  if (options.verbose && !g_quiet) list_created(archive);
  return current_status();
}

#else

int run_import(const Options&) {
  load_libarchive("zq import");
  return current_status();
}

#endif

}  // namespace zqtool
