// zq export: the entries of every archive in the file as the members of a
// tar or zip file, which libarchive writes (commands/export_libarchive.h),
// and a manifest member last (commands/export_manifest.h).
//
// Names are checked first, in a walk over the headers alone: a name that
// extract would refuse (one that is not a plain component could land
// outside the directory of whoever unpacks the file), a name that comes
// twice and the manifest's own name are listed, and nothing is written.
// Then each entry is decoded straight into its member: the member's size
// is the entry's original_size, which the reader delivers exactly or fails.
// With conversions the size is known only once the entry is converted, so
// the converted bytes go to a private spool file first. The file is made
// under a temporary name in OUT's directory and takes OUT's name only once
// every entry decoded and verified; on standard output, a failure stops
// the stream before the end-of-archive blocks, so what reads it sees a cut
// archive, never a whole one with a member missing.
//
// Memory does not grow with the archive: entries pass in the reader's
// blocks, the manifest is kept in a private spool file, and what the walk
// remembers is the names, for the duplicates.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/names.h"
#include "base/messages.h"
#include "commands/commands.h"
#include "commands/export_libarchive.h"
#include "commands/export_manifest.h"
#include "digest/entry_digest.h"
#include "digest/sha256.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/temp_file.h"

namespace zqtool {

#if defined(ZQ_HAVE_LIBARCHIVE)

namespace {

enum class OutFormat { kTar, kTarGz, kTarXz, kTarZst, kZip };

struct FormatName {
  const char* name;  // for --format, and the extension that chooses it
  OutFormat format;
};

const FormatName kFormats[] = {
    {"tar", OutFormat::kTar},         {"tar.gz", OutFormat::kTarGz},   {"tgz", OutFormat::kTarGz},
    {"tar.xz", OutFormat::kTarXz},    {"txz", OutFormat::kTarXz},      {"tar.zst", OutFormat::kTarZst},
    {"tzst", OutFormat::kTarZst},     {"zip", OutFormat::kZip},
};

bool format_named(const std::string& name, OutFormat* format) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

// The format OUT's extension names, ignoring case; the longest match wins
// (".tar.gz" before ".gz" could be taken for anything else).
bool format_of_path(const std::string& path, OutFormat* format) {
  std::string lower = folded(path);
  size_t best = 0;
  for (const FormatName& f : kFormats) {
    const std::string suffix = std::string(".") + f.name;
    if (lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        suffix.size() > best) {
      best = suffix.size();
      *format = f.format;
    }
  }
  return best > 0;
}

// The first walk: the names, each checked as extract checks it, and once.
class NameCheck : public WalkVisitor {
 public:
  NameCheck(const std::string& archive, bool manifest) : archive_(archive), manifest_(manifest) {}

  bool entry(const zq_entry& e) override {
    const std::string name = name_of(e);
    if (const char* why = extract_name_reason(name)) {
      refuse(name, std::string(why) + "; not exported");
    } else if (manifest_ && name == kManifestName) {
      refuse(name, "is the name of the manifest that export adds; export with --no-manifest");
    } else if (!seen_.insert(name).second) {
      refuse(name, "comes a second time; a file of members holds each name once");
    }
    return true;
  }

  bool ok() const { return ok_; }

 private:
  void refuse(const std::string& name, const std::string& why) {
    report(archive_, quoted(name) + ": " + why);
    ok_ = false;
  }

  std::string archive_;
  bool manifest_;
  std::set<std::string> seen_;
  bool ok_ = true;
};

// Where libarchive's output goes: a file of zq's, written at its position.
struct Destination {
  platform::Handle file;
  int error = 0;  // errno of the write that failed
};

la_ssize_t write_out(struct archive*, void* context, const void* bytes, size_t count) {
  auto* d = static_cast<Destination*>(context);
  if (const int err = platform::write_all(d->file, bytes, count)) {
    d->error = err;
    return -1;
  }
  return static_cast<la_ssize_t>(count);
}

// The second walk: every entry into its member, described in the manifest.
class Exporter : public WalkVisitor {
 public:
  Exporter(const LibArchive& la, struct archive* out, const Destination& destination, const Options& options,
           const std::string& shown_out)
      : la_(la), out_(out), destination_(destination), options_(options), shown_out_(shown_out),
        entry_(la.archive_entry_new()), now_(std::time(nullptr)) {}
  ~Exporter() override { la_.archive_entry_free(entry_); }
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  // Spool files for the manifest and for converted entries: false when one
  // cannot be made (reported).
  bool prepare(ArchiveReader& reader) {
    reader_ = &reader;
    if (!options_.no_manifest && !spool(&manifest_)) return false;
    if (options_.convert != 0 && !spool(&converted_)) return false;
    return true;
  }

  void archive(const zq_archive& a) override { archive_ = a; }

  bool entry(const zq_entry& e) override {
    if (!export_entry(e)) {
      failed_ = true;
      return false;
    }
    return true;
  }

  bool failed() const { return failed_; }

  // The manifest as the last member: false on a failure (reported).
  bool write_manifest() {
    if (options_.no_manifest) return true;
    const std::string head = manifest_head(reader_->path());
    const std::string tail = manifest_tail();
    if (!begin_member(kManifestName, head.size() + manifest_size_ + tail.size())) return false;
    if (!member_data(head.data(), head.size())) return false;
    if (const int err = platform::rewind(manifest_.get())) return spool_failed(err);
    if (!copy_member(manifest_.get(), manifest_size_)) return false;
    return member_data(tail.data(), tail.size()) && end_member();
  }

 private:
  bool spool(platform::File* file) {
    if (const int err = platform::private_temp_file(file)) {
      report(shown_out_, std::string("cannot make a temporary file: ") + std::strerror(err));
      raise_status(kFatal);
      return false;
    }
    return true;
  }
  bool spool_failed(int err) {
    report(shown_out_, std::string("a temporary file failed: ") + std::strerror(err));
    raise_status(kFatal);
    return false;
  }

  // Tells libarchive's or the output's failure.
  bool output_failed() {
    if (destination_.error != 0) {
      report(shown_out_, std::strerror(destination_.error));
    } else {
      report(shown_out_, la_.error_of(out_, "libarchive failed to write it"));
    }
    raise_status(kFatal);
    return false;
  }

  bool begin_member(const std::string& name, uint64_t size) {
    la_.archive_entry_clear(entry_);
    la_.archive_entry_copy_pathname(entry_, name.c_str());
    la_.archive_entry_set_filetype(entry_, AE_IFREG);
    // The format keeps no permissions or times: extract's mode, and now.
    la_.archive_entry_set_perm(entry_, 0644);
    la_.archive_entry_set_mtime(entry_, now_, 0);
    la_.archive_entry_set_size(entry_, static_cast<la_int64_t>(size));
    return la_.archive_write_header(out_, entry_) == ARCHIVE_OK || output_failed();
  }
  bool member_data(const void* bytes, size_t count) {
    if (count == 0) return true;
    const la_ssize_t n = la_.archive_write_data(out_, bytes, count);
    return (n >= 0 && static_cast<size_t>(n) == count) || output_failed();
  }
  bool end_member() { return la_.archive_write_finish_entry(out_) == ARCHIVE_OK || output_failed(); }

  // size bytes of file, from its position, as member data.
  bool copy_member(platform::Handle file, uint64_t size) {
    std::vector<char> buffer(65536);
    uint64_t left = size;
    while (left > 0) {
      const int64_t n = platform::read_some(file, buffer.data(), left < buffer.size() ? left : buffer.size());
      if (n <= 0) return spool_failed(n < 0 ? static_cast<int>(-n) : EIO);
      if (!member_data(buffer.data(), static_cast<size_t>(n))) return false;
      left -= static_cast<uint64_t>(n);
    }
    return true;
  }

  bool decode_failed(const zq_entry& e, const DecodeResult& result) {
    if (result.library_code != 0) {
      report(reader_->path(), quoted(name_of(e)) + ": " + describe_code(result.library_code));
      raise_status(status_of_code(result.library_code));
      return false;
    }
    // The consumer stopped: a failure of libarchive's or of the spool,
    // told already.
    return false;
  }

  // The bytes of the entry's extra area, read from the file where the
  // library says it stands: the reader checks that the header and its area
  // stand whole there when it decodes the entry.
  bool read_extra(const zq_entry& e, std::string* extra) {
    const uint64_t at = zq_entry_extra_offset(&e);
    extra->assign(e.extra_length, '\0');
    size_t got = 0;
    while (got < extra->size()) {
      const int64_t n = platform::read_at(reader_->file(), extra->data() + got, extra->size() - got, at + got);
      if (n <= 0) {
        report(reader_->path(), quoted(name_of(e)) + ": its extra area cannot be read: " +
                                    std::strerror(n < 0 ? static_cast<int>(-n) : EIO));
        raise_status(kFatal);
        return false;
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

  std::vector<std::string> conversions_of(const zq_entry& e) const {
    std::vector<std::string> out;
    // The reader takes the record prefixes out of a record entry whatever
    // options are given: a variant-19 archive and a record descriptor.
    if (archive_.variant == 19 && e.extra_length >= 6) out.push_back("records");
    if ((options_.convert & ZQ_OPT_EBCDIC_TO_ASCII) != 0) out.push_back("ebcdic");
    if ((options_.convert & ZQ_OPT_LF_TO_CRLF) != 0) out.push_back("crlf");
    if ((options_.convert & ZQ_OPT_FIXED_LINES) != 0 && e.line_length != 0) out.push_back("fixed-lines");
    return out;
  }

  bool export_entry(const zq_entry& e) {
    const std::string name = name_of(e);
    const bool manifest = !options_.no_manifest;
    ManifestEntry m{e, archive_, std::string(), std::string(), conversions_of(e), 0, std::string()};
    if (manifest && !read_extra(e, &m.extra)) return false;
    if (options_.convert == 0) {
      // The member is the entry's bytes, as many as its header says. No
      // digest is made without a manifest, which alone needs libcrypto.
      std::optional<Sha256> digest;
      if (manifest) digest.emplace();
      if (!begin_member(name, e.original_size)) return false;
      const DecodeResult result = reader_->decode_to(
          e, 0,
          [&](const void* bytes, size_t count) {
            if (digest) digest->update(bytes, count);
            return member_data(bytes, count) ? 0 : EIO;
          },
          &progress_);
      if (!result.ok()) return decode_failed(e, result);
      if (!end_member()) return false;
      if (manifest) {
        m.sha256 = digest->finish();
        m.member_sha256 = m.sha256;
        m.member_size = e.original_size;
      }
    } else {
      // The converted bytes to the spool, counted; the digest of the bytes
      // as decoded from a plain decode of their own.
      if (manifest && (m.sha256 = entry_sha256(*reader_, e, &progress_)).empty()) return false;
      platform::Handle spool = converted_.get();
      if (int err = platform::truncate_to(spool, 0); err != 0 || (err = platform::rewind(spool)) != 0) {
        return spool_failed(err);
      }
      std::optional<Sha256> digest;
      if (manifest) digest.emplace();
      uint64_t size = 0;
      int spool_error = 0;
      const DecodeResult result = reader_->decode_to(
          e, options_.convert,
          [&](const void* bytes, size_t count) {
            if (digest) digest->update(bytes, count);
            size += count;
            spool_error = platform::write_all(spool, bytes, count);
            return spool_error;
          },
          &progress_);
      if (spool_error != 0) return spool_failed(spool_error);
      if (!result.ok()) return decode_failed(e, result);
      if (const int err = platform::rewind(spool)) return spool_failed(err);
      if (!begin_member(name, size) || !copy_member(spool, size) || !end_member()) return false;
      if (manifest) {
        m.member_sha256 = digest->finish();
        m.member_size = size;
      }
    }
    if (manifest) {
      if (m.sha256.empty() || m.member_sha256.empty()) {
        report(reader_->path(), quoted(name) + ": libcrypto failed to make its SHA-256");
        raise_status(kFatal);
        return false;
      }
      const std::string line = std::string(manifest_size_ == 0 ? "" : ",") + "\n    " + manifest_entry_json(m);
      if (const int err = platform::write_all(manifest_.get(), line.data(), line.size())) return spool_failed(err);
      manifest_size_ += line.size();
    }
    if (options_.verbose && !g_quiet) {
      // On standard error when standard output carries the file.
      std::fprintf(shown_out_ == "standard output" ? stderr : stdout, "%s\n", printable(name).c_str());
    }
    return true;
  }

  const LibArchive& la_;
  struct archive* out_;
  const Destination& destination_;
  const Options& options_;
  std::string shown_out_;
  struct archive_entry* entry_;
  time_t now_;
  ArchiveReader* reader_ = nullptr;
  zq_archive archive_{};
  platform::File manifest_;
  uint64_t manifest_size_ = 0;
  platform::File converted_;
  Progress progress_;
  bool failed_ = false;
};

// Sets up the writer for format: 0, or a failure told.
bool configure(const LibArchive& la, struct archive* a, OutFormat format, const std::string& shown_out) {
  int r = ARCHIVE_OK;
  if (format == OutFormat::kZip) {
    r = la.archive_write_set_format_zip(a);
  } else {
    // ustar: every name fits it (32 bytes at most), and every tar reads it.
    r = la.archive_write_set_format_ustar(a);
    if (r == ARCHIVE_OK && format == OutFormat::kTarGz) r = la.archive_write_add_filter_gzip(a);
    if (r == ARCHIVE_OK && format == OutFormat::kTarXz) r = la.archive_write_add_filter_xz(a);
    if (r == ARCHIVE_OK && format == OutFormat::kTarZst) r = la.archive_write_add_filter_zstd(a);
  }
  // A plain tar is padded to whole records of 10240 bytes, as tar pads it;
  // nothing may follow a compressed stream or a zip's central directory,
  // which zstd and some zip readers take for damage.
  if (r == ARCHIVE_OK && format != OutFormat::kTar) r = la.archive_write_set_bytes_in_last_block(a, 1);
  if (r != ARCHIVE_OK) {
    report(shown_out, "libarchive cannot write this format: " + la.error_of(a, "no reason given"));
    raise_status(kFatal);
    return false;
  }
  return true;
}

// OUT split into the directory it goes into and its last component.
void split_out(const std::string& out, std::string* dir, std::string* base) {
  const size_t cut = out.find_last_of('/');
  *dir = cut == std::string::npos ? "." : cut == 0 ? "/" : out.substr(0, cut);
  *base = cut == std::string::npos ? out : out.substr(cut + 1);
}

}  // namespace

int run_export(const Options& options) {
  const LibArchive* la = load_libarchive("zq export");
  if (la == nullptr) return current_status();
  const std::string& out_arg = options.operands[1];
  const bool to_stdout = out_arg == "-" || out_arg == "/dev/stdout";
  OutFormat format = OutFormat::kTar;
  if (!options.format.empty()) {
    if (!format_named(options.format, &format)) {
      report_plain("unknown format '" + options.format + "'; export writes tar, tar.gz, tar.xz, tar.zst or zip");
      raise_status(kFatal);
      return current_status();
    }
  } else if (!to_stdout && !format_of_path(out_arg, &format)) {
    report(out_arg, "its extension names no format export writes (.tar, .tar.gz, .tgz, .tar.xz, .txz, .tar.zst, "
                    ".tzst, .zip); give one with --format");
    raise_status(kFatal);
    return current_status();
  }
  if (!options.no_manifest && !digests_available()) {
    report_plain("the manifest needs them; export with --no-manifest to leave it out");
    return current_status();
  }
  const std::string shown_out = to_stdout ? "standard output" : out_arg;
  if (to_stdout && platform::is_terminal(platform::standard_output())) {
    report(shown_out, "is a terminal; redirect it to a file or a pipe");
    raise_status(kFatal);
    return current_status();
  }

  ArchiveReader names;
  if (!names.open(options.operands[0])) return current_status();
  NameCheck check(names.path(), !options.no_manifest);
  names.walk(check);
  if (!check.ok() || current_status() != kOk) {
    report(shown_out, "not written");
    raise_status(kDataError);
    return current_status();
  }
  ArchiveReader reader;
  if (!reader.reopen(names)) {
    report(names.path(), "cannot be read a second time");
    raise_status(kFatal);
    return current_status();
  }

  platform::install_cleanup_handlers();
  platform::Directory dir;
  platform::OutputFile file;
  std::string base;
  if (!to_stdout) {
    std::string dir_path;
    split_out(out_arg, &dir_path, &base);
    platform::FileInfo st;
    if (base.empty() || base == "." || base == "..") {
      report(out_arg, "names a directory; export needs a file name");
      raise_status(kFatal);
      return current_status();
    }
    if (const int err = dir.open(dir_path)) {
      report(dir_path, std::strerror(err));
      raise_status(kFatal);
      return current_status();
    }
    if (dir.look(base, &st) == 0) {
      if (st.kind == platform::FileKind::kDirectory) {
        report(out_arg, "is a directory; export needs a file name");
        raise_status(kFatal);
        return current_status();
      }
      if (names.identity().same_as(st.identity)) {
        report(out_arg, "is the archive being read; not overwritten");
        raise_status(kFatal);
        return current_status();
      }
      if (!options.force) {
        report(out_arg, "a file of that name exists; not overwritten (use -f to replace it)");
        raise_status(kFatal);
        return current_status();
      }
    }
    if (const int err = file.open(dir)) {
      report(dir_path, std::string("cannot create a file there: ") + std::strerror(err));
      raise_status(kFatal);
      return current_status();
    }
  }

  Destination destination{to_stdout ? platform::standard_output() : file.handle()};
  struct archive* a = la->archive_write_new();
  bool ok = a != nullptr && configure(*la, a, format, shown_out);
  if (ok && la->archive_write_open(a, &destination, nullptr, write_out, nullptr) != ARCHIVE_OK) {
    report(shown_out, la->error_of(a, "libarchive cannot begin it"));
    raise_status(kFatal);
    ok = false;
  }
  if (ok) {
    Exporter exporter(*la, a, destination, options, shown_out);
    ok = exporter.prepare(reader);
    if (ok) reader.walk(exporter);
    ok = ok && !exporter.failed() && current_status() == kOk && exporter.write_manifest();
    if (ok && la->archive_write_close(a) != ARCHIVE_OK) {
      report(shown_out, destination.error != 0 ? std::string(std::strerror(destination.error))
                                               : la->error_of(a, "libarchive cannot end it"));
      raise_status(kFatal);
      ok = false;
    }
  }
  // A failed file ends without its end-of-archive blocks.
  if (a != nullptr) {
    if (!ok) la->archive_write_fail(a);
    la->archive_write_free(a);
  }
  if (!to_stdout) {
    int err = ok ? file.close() : 0;
    if (ok && err == 0) err = file.place(base, options.force);
    if (!ok || err != 0) {
      file.discard();
      if (err != 0) {
        report(out_arg, err == EEXIST ? "a file of that name appeared meanwhile; not overwritten" : std::strerror(err));
        raise_status(kFatal);
      }
      report(out_arg, "not written");
    }
  } else if (!ok) {
    report(shown_out, "the file written there is cut short and incomplete");
  }
  if (!ok && current_status() == kOk) raise_status(kFatal);
  return current_status();
}

#else

int run_export(const Options&) {
  load_libarchive("zq export");
  return current_status();
}

#endif

}  // namespace zqtool
