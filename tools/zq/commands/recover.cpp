// zq recover DAMAGED OUT [--report FILE] [--partial DIR].
//
// The library's salvage walk (zq_reader_salvage_next) finds the entries of
// the damaged file and verifies each; every one that verified is copied
// into OUT as it is stored (zq_writer_copy_entry, which checks it once
// more on the way), through a writer on zq's own temporary beside OUT that
// takes OUT's name only when the archive is whole (archive_output.h). The
// damaged file is only read. What each entry came to, and every run of
// bytes passed over, is told on standard output and, with --report, as a
// JSON document written as the walk goes: the memory used does not grow
// with the file.
//
// An existing file under OUT's name, or the report's, is replaced only
// with -f; DAMAGED never is, nor is OUT by the report.
//
// Exit status: 0 when the file read as whole archives (every entry came
// back, found by the walk within its archive's entry count, and no byte was
// passed over); 1 when damage was found (an entry did not come back, bytes
// were passed over, entries were found by scanning, or an archive holds
// fewer entries than its header counts), OUT then holding every entry that
// verified, or not written when none did; 2 for a usage error, a file that
// cannot be opened, read or written (DAMAGED, OUT, the report, a partial
// file), as elsewhere in zq.
//
// --partial DIR writes, for each entry that did not verify, the bytes that
// did decode, to a file of DIR named after the entry and where it stood
// (NAME@OFFSET.partial). The entry's name is hostile: a name that extract
// would refuse becomes "entry", and the file is made as extract makes its
// files (relative to DIR, never following a link, never replacing a file).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/json.h"
#include "archive/names.h"
#include "base/messages.h"
#include "commands/archive_output.h"
#include "commands/commands.h"
#include "files/progress.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/output_file.h"
#include "zq.h"

namespace zqtool {

namespace {

// What became of an entry found.
enum class Fate { recovered, failed_crc, truncated, unreadable, not_verified, not_copied };

const char* fate_word(Fate fate) {
  switch (fate) {
    case Fate::recovered:
      return "recovered";
    case Fate::failed_crc:
      return "failed_crc";
    case Fate::truncated:
      return "truncated";
    case Fate::unreadable:
      return "unreadable";
    case Fate::not_verified:
      return "not_verified";
    default:
      return "not_copied";
  }
}

// How the walk's verification of an entry reads: its data runs past the
// end of the file, or its first fault (a stream that ends early inside the
// file is damage, not a cut).
Fate fate_of(const zq_salvage_item& item) {
  if ((item.flags & ZQ_SALVAGE_TRUNCATED) != 0) return Fate::truncated;
  if (item.status == ZQ_ERR_CRC) return Fate::failed_crc;
  if (item.status == ZQ_ERR_SALVAGE_LIMIT) return Fate::not_verified;
  return item.status == 0 ? Fate::recovered : Fate::unreadable;
}

struct Found {
  zq_entry entry;
  zq_salvage_item item;
  Fate fate;
  int code;             // why it did not come back, 0 when it did
  std::string partial;  // the file --partial wrote, if any
};

// The archive header the entries now found are read with.
struct CurrentArchive {
  bool open = false;
  uint64_t offset = 0;
  uint64_t entry_count = 0;
  uint64_t entries = 0;  // found since its header
};

// What the walk came to, counted as it goes: nothing of it is kept per
// entry, so a file of any size is recovered in the same memory.
struct Findings {
  uint64_t found = 0;  // entries found
  uint64_t recovered = 0;
  uint64_t recovered_by_scan = 0;
  uint64_t found_by_scan = 0;
  uint64_t skipped_runs = 0;
  uint64_t skipped_bytes = 0;
  uint64_t short_archives = 0;  // archives that hold fewer entries than they count
  int walk_error = 0;           // the code that ended the walk early, if any
  bool damaged = false;         // anything but whole archives read through
};

std::string u64(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  return text;
}

// The file name --partial writes an entry's decoded bytes to.
std::string partial_name(const zq_entry& entry) {
  const std::string name = name_of(entry);
  std::string file = (extract_name_reason(name) == nullptr ? name : std::string("entry")) + "@" +
                     u64(entry.header_offset) + ".partial";
  return extract_name_reason(file) == nullptr ? file : "entry@" + u64(entry.header_offset) + ".partial";
}

// The --report file: made in its directory before the walk, so that a
// report that cannot be written stops the command before OUT is; written
// as the walk goes, in pieces, and given its name, replacing a file there,
// only once whole. "-": standard output.
class ReportFile {
 public:
  // 0 or an errno.
  int open(const std::string& path) {
    path_ = path;
    if (path == "-") return 0;
    const size_t cut = path.find_last_of(
#ifdef _WIN32
        "/\\"
#else
        "/"
#endif
    );
    const std::string dir_path = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    name_ = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return EISDIR;
    if (int err = dir_.open(dir_path)) return err;
    return output_.open(dir_);
  }

  // More of the document; written out once a piece has gathered.
  void add(const std::string& text) {
    pending_ += text;
    if (pending_.size() >= kPiece) flush();
  }

  // The rest of the document, and the name; false after telling why not.
  bool finish(const std::string& text) {
    add(text);
    flush();
    if (path_ == "-") {
      if (err_ != 0) report("standard output", std::strerror(err_));
      return err_ == 0;
    }
    if (int closed = output_.close(); err_ == 0) err_ = closed;
    if (err_ == 0) err_ = output_.place(name_, true);
    if (err_ != 0) {
      output_.discard();
      report(path_, std::string("the report cannot be written: ") + std::strerror(err_));
      return false;
    }
    return true;
  }

  // Gives the file up unwritten.
  void discard() {
    if (path_ != "-") output_.discard();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;

  void flush() {
    if (err_ == 0 && !pending_.empty()) {
      err_ = platform::write_all(path_ == "-" ? platform::standard_output() : output_.handle(), pending_.data(),
                                 pending_.size());
    }
    pending_.clear();
  }

  std::string path_;
  std::string name_;
  std::string pending_;
  int err_ = 0;  // the first failed write
  platform::Directory dir_;
  platform::OutputFile output_;
};

std::string json_archive_offset(uint64_t offset) { return offset == ZQ_ASSUMED_ARCHIVE ? "null" : u64(offset); }

class Recovery {
 public:
  Recovery(const Options& options, ArchiveReader& reader, zq_writer* writer, const platform::Directory* partial_dir,
           ReportFile* report)
      : options_(options), reader_(reader), writer_(writer), partial_dir_(partial_dir), report_(report) {}

  // The whole salvage walk; false when it ended on a read error.
  bool walk(Findings* findings) {
    for (;;) {
      Found f{};
      const int got = reader_.salvage_next(&f.entry, &f.item);
      if (got < 0) {
        findings->walk_error = -got;
        report(reader_.path(), "the walk stopped: " + describe_code(-got));
        raise_status(status_of_code(-got));
      }
      if (got <= 0) {
        close_archive(findings);
        return got == 0;
      }
      switch (f.item.kind) {
        case ZQ_SALVAGE_ARCHIVE:
          close_archive(findings);
          archive_ = {true, f.item.offset, f.item.archive.entry_count, 0};
          item("{\"kind\": \"archive\", \"offset\": " + u64(f.item.offset) +
               ", \"entry_count\": " + u64(f.item.archive.entry_count) + "}");
          break;
        case ZQ_SALVAGE_SKIPPED:
          ++findings->skipped_runs;
          findings->skipped_bytes += f.item.size;
          say("passed over", "", f.item.offset, u64(f.item.size) + (f.item.size == 1 ? " byte" : " bytes"));
          item("{\"kind\": \"skipped\", \"offset\": " + u64(f.item.offset) + ", \"size\": " + u64(f.item.size) +
               "}");
          break;
        default:
          take(f, findings);
      }
    }
  }

  uint64_t items() const { return items_; }

 private:
  // One item of the report's list, in file order.
  void item(const std::string& json) {
    if (report_ == nullptr) return;
    report_->add((items_++ == 0 ? "\n    " : ",\n    ") + json);
  }

  // The archive whose entries were being found has no more: tells whether
  // it holds fewer than it counts.
  void close_archive(Findings* findings) {
    if (!archive_.open) return;
    archive_.open = false;
    if (archive_.entries >= archive_.entry_count) return;
    ++findings->short_archives;
    say("short", "", archive_.offset,
        "the archive counts " + u64(archive_.entry_count) + " entries, " + u64(archive_.entries) +
            (archive_.entries == 1 ? " was" : " were") + " found in it");
    item("{\"kind\": \"short\", \"offset\": " + u64(archive_.offset) + ", \"entry_count\": " +
         u64(archive_.entry_count) + ", \"entries_found\": " + u64(archive_.entries) + "}");
  }

  void take(Found& f, Findings* findings) {
    ++findings->found;
    if (f.item.found_by == ZQ_FOUND_SCAN) ++findings->found_by_scan;
    // The entry belongs to the archive found last, unless it stands before
    // any (the assumed archive).
    if (archive_.open && archive_.offset == f.entry.archive_offset) ++archive_.entries;
    f.fate = fate_of(f.item);
    f.code = f.item.status != 0 ? f.item.status : (f.fate == Fate::truncated ? ZQ_ERR_TRUNCATED : 0);
    if (f.fate == Fate::recovered) {
      const int copied = zq_writer_copy_entry(writer_, reader_.handle(), &f.entry, 0);
      if (copied < 0) {
        f.fate = Fate::not_copied;
        f.code = -copied;
      } else {
        ++findings->recovered;
        if (f.item.found_by == ZQ_FOUND_SCAN) ++findings->recovered_by_scan;
      }
    }
    // Not for an entry the walk gave unverified: decoding each of those
    // would undo the bound on the walk's work.
    if (f.fate != Fate::recovered && f.fate != Fate::not_verified && partial_dir_ != nullptr) write_partial(f);
    const std::string name = printable(name_of(f.entry));
    std::string why = f.code != 0 ? ": " + describe_code(f.code) : "";
    if (!f.partial.empty()) why += "; its decoded bytes are in " + printable(f.partial);
    const char* how = f.item.found_by == ZQ_FOUND_SCAN ? "scan" : "walk";
    say(fate_word(f.fate), how, f.item.offset, name + why);
    if (f.fate != Fate::recovered) raise_status(f.fate == Fate::not_copied ? status_of_code(f.code) : kDataError);
    if (report_ == nullptr) return;
    std::string j = "{\"kind\": \"entry\", \"name\": " + json_string(name_of(f.entry)) +
                    ", \"offset\": " + u64(f.item.offset) +
                    ", \"archive_offset\": " + json_archive_offset(f.entry.archive_offset) +
                    ", \"original_size\": " + u64(f.entry.original_size) +
                    ", \"stored_size\": " + u64(f.entry.stored_size) + ", \"method\": " + u64(f.entry.method) +
                    ", \"crc\": " + u64(f.entry.crc) + ", \"found_by\": \"" + how + "\", \"status\": \"" +
                    fate_word(f.fate) + "\", \"decoded\": " + u64(f.item.decoded);
    if (f.code != 0) j += ", \"reason\": " + json_string(describe_code(f.code));
    if (!f.partial.empty()) j += ", \"partial\": " + json_string(f.partial);
    item(j + "}");
  }

  // What did decode of a failed entry, into a file of its own in the
  // --partial directory; nothing when no byte decoded.
  void write_partial(Found& f) {
    if (f.item.decoded == 0) return;
    const std::string file = partial_name(f.entry);
    const std::string shown = options_.partial + "/" + file;
    platform::OutputFile output;
    if (int err = output.open(*partial_dir_)) {
      output.discard();
      report(options_.partial, std::string("cannot create a file there: ") + std::strerror(err));
      raise_status(kFatal);
      return;
    }
    DecodeResult result = reader_.decode(f.entry, 0, output.handle(), &progress_);
    int err = result.write_error;
    if (int closed = output.close(); err == 0) err = closed;
    if (err == 0) err = output.place(file, false);
    if (err != 0) {
      output.discard();
      report(shown, err == EEXIST ? "a file of that name exists; not overwritten" : std::strerror(err));
      raise_status(kFatal);
      return;
    }
    f.partial = shown;
  }

  // One line of the account: what, how found, where, about what.
  void say(const char* what, const char* how, uint64_t offset, const std::string& about) const {
    if (g_quiet || to_stdout_report()) return;
    std::printf("%-11s %-4s %10" PRIu64 "  %s\n", what, how, offset, about.c_str());
  }

  bool to_stdout_report() const { return options_.report == "-"; }

  const Options& options_;
  ArchiveReader& reader_;
  zq_writer* writer_;
  const platform::Directory* partial_dir_;
  ReportFile* report_;
  CurrentArchive archive_;
  uint64_t items_ = 0;  // given to the report
  Progress progress_;
};

}  // namespace

int run_recover(const Options& options) {
  const std::string out_path = archive_path_of(options.operands[1]);
  if (out_path == "-") {
    report_plain("recover writes OUT as a file; '-' is not one");
    return kFatal;
  }
  platform::Directory partial_dir;
  if (!options.partial.empty()) {
    if (const int err = partial_dir.open(options.partial)) {
      report(options.partial, std::strerror(err));
      return kFatal;
    }
  }
  ArchiveReader reader;
  reader.salvage_mode();
  if (!reader.open(options.operands[0])) return current_status();
  platform::FileInfo st;
  if (platform::info_at(out_path, true, &st) == 0) {
    if (reader.identity().same_as(st.identity)) {
      report(out_path, "is the damaged archive itself; recover writes a new archive and leaves it as it is");
      return kFatal;
    }
    if (st.kind == platform::FileKind::kDirectory) {
      report(out_path, "is a directory; the archive needs a file name");
      return kFatal;
    }
    // OUT and DAMAGED given the other way round would put the rescue over
    // the only copy of the damaged file: nothing is replaced unless asked.
    if (!options.force) {
      report(out_path, "exists; not replaced (use -f to replace it)");
      return kFatal;
    }
  }
  if (!options.report.empty() && options.report != "-") {
    // The report replaces what stands under its name: as OUT, only with
    // -f, and never DAMAGED or OUT.
    platform::FileInfo rt;
    if (platform::info_at(options.report, false, &rt) == 0) {
      platform::FileInfo target = rt;
      const bool followed = platform::info_at(options.report, true, &target) == 0;
      const bool is_damaged = followed && reader.identity().same_as(target.identity);
      const bool is_out = options.report == out_path ||
                          (followed && platform::info_at(out_path, true, &st) == 0 && st.identity.same_as(target.identity));
      if (is_damaged || is_out) {
        report(options.report, is_damaged ? "is the damaged archive; the report goes to a file of its own"
                                          : "is OUT; the report goes to a file of its own");
        return kFatal;
      }
      if (!options.force) {
        report(options.report, "exists; not replaced (use -f to replace it)");
        return kFatal;
      }
    } else if (options.report == out_path) {
      report(options.report, "is OUT; the report goes to a file of its own");
      return kFatal;
    }
  }
  ReportFile report_file;
  if (!options.report.empty()) {
    if (const int err = report_file.open(options.report)) {
      report_file.discard();
      report(options.report, std::string("the report cannot be written: ") + std::strerror(err));
      return kFatal;
    }
  }

  platform::install_cleanup_handlers();
  ArchiveOutput out;
  if (int err = out.open(out_path); err != 0) {
    platform::cleanup_remove();
    report_file.discard();
    report(out_path, describe_code(err));
    return kFatal;
  }
  if (!options.report.empty()) {
    report_file.add("{\n  \"archive\": " + json_string(reader.path()) + ",\n  \"items\": [");
  }
  Findings findings;
  Recovery recovery(options, reader, out.writer(), options.partial.empty() ? nullptr : &partial_dir,
                    options.report.empty() ? nullptr : &report_file);
  recovery.walk(&findings);
  findings.damaged = findings.short_archives > 0 || findings.skipped_bytes > 0 || findings.found_by_scan > 0 ||
                     findings.recovered < findings.found;
  if (findings.damaged) raise_status(kDataError);

  bool written = false;
  if (findings.recovered == 0) {
    out.abort();
    platform::cleanup_remove();
    report(out_path, "not written: no entry could be recovered");
    raise_status(kDataError);
  } else if (const int err = out.finish(); err != 0) {
    platform::cleanup_remove();
    report(out_path, describe_code(err));
    raise_status(kFatal);
  } else {
    written = true;
  }

  if (!options.report.empty()) {
    const Findings& f = findings;
    std::string tail = recovery.items() == 0 ? "],\n" : "\n  ],\n";
    tail += "  \"output\": " + (written ? json_string(out_path) : std::string("null")) +
            ",\n  \"found\": " + u64(f.found) + ",\n  \"recovered\": " + u64(f.recovered) +
            ",\n  \"found_by_scan\": " + u64(f.found_by_scan) + ",\n  \"skipped_bytes\": " +
            u64(f.skipped_bytes) + ",\n  \"damaged\": " + (f.damaged ? "true" : "false") +
            ",\n  \"complete\": " + (f.walk_error == 0 ? "true" : "false") + "\n}\n";
    if (!report_file.finish(tail)) raise_status(kFatal);
  }
  platform::output_files_done();
  if (!g_quiet && options.report != "-") {
    std::string line = printable(reader.path()) + ": recovered " + u64(findings.recovered) + " of the " +
                       u64(findings.found) + (findings.found == 1 ? " entry" : " entries") +
                       " found";
    if (written) line += " into " + printable(out_path);
    if (findings.recovered_by_scan > 0) {
      line += " (" + u64(findings.recovered_by_scan) +
              " found by scanning: a CRC-16 lets 1 damaged entry in 65536 pass)";
    }
    line += "; " + u64(findings.skipped_bytes) + " bytes passed over in " + u64(findings.skipped_runs) +
            (findings.skipped_runs == 1 ? " run" : " runs");
    std::printf("%s\n", line.c_str());
  }
  return current_status();
}

}  // namespace zqtool
