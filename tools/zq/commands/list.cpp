// zq list and zq info.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "archive/json.h"
#include "archive/patterns.h"
#include "base/messages.h"
#include "archive/archive_reader.h"
#include "digest/entry_digest.h"

namespace zqtool {

namespace {

// Sums over every entry of every archive in the file, for the totals.
struct Totals {
  unsigned long long entries = 0;
  unsigned long long original = 0;
  unsigned long long stored = 0;

  void add(const zq_entry& e) {
    ++entries;
    original += e.original_size;
    stored += e.stored_size;
  }
  // As reduction_of, over the sums, which outgrow 32 bits.
  double reduction() const {
    return original == 0 ? 100.0 : (1.0 - static_cast<double>(stored) / static_cast<double>(original)) * 100.0;
  }
};

// The entries NAME chooses, for both listings.
class ChosenEntries : public WalkVisitor {
 public:
  explicit ChosenEntries(NameMatcher& wanted) : wanted_(wanted) {}
  void archive(const zq_archive& a) override {
    fold_ = folds_names(a.variant);
    archive_chosen(a);
  }
  bool entry(const zq_entry& e) override {
    if (wanted_.matches(name_of(e), fold_)) entry_chosen(e);
    return true;
  }

 protected:
  virtual void archive_chosen(const zq_archive& a) = 0;
  virtual void entry_chosen(const zq_entry& e) = 0;

 private:
  NameMatcher& wanted_;
  bool fold_ = true;
};

// The heading (not with -q), and a line where each archive after the first
// begins, whether or not NAME chooses any entry of it.
class TextLister : public ChosenEntries {
 public:
  using ChosenEntries::ChosenEntries;

  // Sums wider than the columns' ten digits still line up at their right.
  // Not with -q.
  void print_totals() const {
    if (g_quiet) return;
    std::printf("---------- ---------- --------\n");
    std::printf("%10llu %10llu %7.1f%%  %llu %s\n", totals_.original, totals_.stored, totals_.reduction(),
                totals_.entries, totals_.entries == 1 ? "entry" : "entries");
  }

 protected:
  void archive_chosen(const zq_archive& a) override {
    if (a.index > 0) {
      std::printf("-- archive %u at offset %llu\n", a.index + 1, static_cast<unsigned long long>(a.offset));
    } else if (!g_quiet) {
      std::printf("  Original     Stored  Reduced  Method   Line   CRC  Name\n");
    }
  }

  void entry_chosen(const zq_entry& e) override {
    std::printf("%10u %10u %7.1f%% %7u %6u  %04X  %s\n", e.original_size, e.stored_size,
                reduction_of(e.original_size, e.stored_size), e.method, e.line_length, e.crc,
                printable(name_of(e)).c_str());
    totals_.add(e);
  }

 private:
  Totals totals_;
};

// Every archive, with the entries chosen in it (a document is data: -q
// leaves it whole).
class JsonLister : public ChosenEntries {
 public:
  // digests: the reader to decode each entry with for its SHA-256, or
  // nullptr for none.
  JsonLister(NameMatcher& wanted, ArchiveReader* digests) : ChosenEntries(wanted), digests_(digests) {}

  std::string document(const std::string& archive_path) const {
    std::string out = "{\n  \"archive\": " + json_string(archive_path) + ",\n  \"archives\": [";
    if (any_archive_) out += text_ + "]}";
    char totals[200];
    std::snprintf(totals, sizeof totals,
                  "\n  ],\n  \"totals\": {\"entries\": %llu, \"original_size\": %llu, \"stored_size\": %llu, "
                  "\"reduction\": %.1f}\n}\n",
                  totals_.entries, totals_.original, totals_.stored, totals_.reduction());
    return out + totals;
  }

 protected:
  void archive_chosen(const zq_archive& a) override {
    if (any_archive_) text_ += "]},";
    text_ += "\n    {\"offset\": " + std::to_string(a.offset) + ", \"entries\": [";
    first_entry_ = true;
    any_archive_ = true;
  }

  void entry_chosen(const zq_entry& e) override {
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  ", \"original_size\": %u, \"stored_size\": %u, \"reduction\": %.1f, \"method\": %u, "
                  "\"line_length\": %u, \"crc\": %u, \"crc_hex\": \"%04X\"",
                  e.original_size, e.stored_size, reduction_of(e.original_size, e.stored_size), e.method,
                  e.line_length, e.crc, e.crc);
    totals_.add(e);
    text_ += first_entry_ ? "\n      " : ",\n      ";
    text_ += "{\"name\": " + json_string(name_of(e)) + numbers;
    if (digests_ != nullptr) {
      // An entry that does not verify has no digest: null, and its failure told.
      const std::string digest = entry_sha256(*digests_, e);
      text_ += digest.empty() ? ", \"sha256\": null" : ", \"sha256\": \"" + digest + "\"";
    }
    text_ += "}";
    first_entry_ = false;
  }

 private:
  ArchiveReader* digests_;
  Totals totals_;
  std::string text_;
  bool first_entry_ = true;
  bool any_archive_ = false;
};

class InfoPrinter : public WalkVisitor {
 public:
  void archive(const zq_archive& f) override {
    std::printf("%sarchive %u at offset %llu\n", f.index > 0 ? "\n" : "", f.index + 1,
                static_cast<unsigned long long>(f.offset));
    std::printf("  format version  %u\n", f.format_version);
    std::printf("  writer level    %u\n", f.writer_level);
    std::printf("  variant         %u\n", f.variant);
    std::printf("  EBCDIC names    %s\n", f.ebcdic_names != 0 ? "yes" : "no");
    std::printf("  byte order      %s\n", f.byte_order != 0 ? "little-endian" : "big-endian");
    std::printf("  no_verify       %s\n", f.no_verify != 0 ? "yes" : "no");
    std::printf("  entries         %u\n", f.entry_count);
  }

  bool entry(const zq_entry&) override { return true; }
};

// info --json: the same fields, flags as true or false.
class InfoJson : public WalkVisitor {
 public:
  void archive(const zq_archive& f) override {
    char fields[400];
    std::snprintf(fields, sizeof fields,
                  "%s\n    {\"offset\": %llu, \"format_version\": %u, \"writer_level\": %u, \"variant\": %u, "
                  "\"ebcdic_names\": %s, \"byte_order\": \"%s\", \"no_verify\": %s, \"entries\": %u}",
                  text_.empty() ? "" : ",", static_cast<unsigned long long>(f.offset), f.format_version,
                  f.writer_level, f.variant, f.ebcdic_names != 0 ? "true" : "false",
                  f.byte_order != 0 ? "little-endian" : "big-endian", f.no_verify != 0 ? "true" : "false",
                  f.entry_count);
    text_ += fields;
  }

  bool entry(const zq_entry&) override { return true; }

  std::string document(const std::string& archive_path) const {
    return "{\n  \"archive\": " + json_string(archive_path) + ",\n  \"archives\": [" + text_ +
           (text_.empty() ? "]\n}\n" : "\n  ]\n}\n");
  }

 private:
  std::string text_;
};

std::vector<std::string> names_asked(const Options& options) {
  return std::vector<std::string>(options.operands.begin() + 1, options.operands.end());
}

}  // namespace

int run_list(const Options& options) {
  ArchiveReader reader;
  const bool opened = reader.open(options.operands[0]);
  NameMatcher wanted(names_asked(options), options.excludes);
  if (options.json) {
    if (options.digest && !digests_available()) return current_status();
    JsonLister lister(wanted, options.digest ? &reader : nullptr);
    if (opened) reader.walk(lister);
    // A file that holds no readable archive gives an empty list, so a script
    // always gets a document; the exit status says what went wrong.
    std::fputs(lister.document(reader.path()).c_str(), stdout);
  } else if (opened) {
    TextLister lister(wanted);
    reader.walk(lister);
    // After a walk that failed too: the sums of what was listed.
    lister.print_totals();
  }
  if (opened) wanted.report_unmatched(reader.path());
  return current_status();
}

int run_info(const Options& options) {
  ArchiveReader reader;
  const bool opened = reader.open(options.operands[0]);
  if (options.json) {
    // As list --json: a document also when no archive could be read.
    InfoJson printer;
    if (opened) reader.walk(printer);
    std::fputs(printer.document(reader.path()).c_str(), stdout);
  } else if (opened) {
    InfoPrinter printer;
    reader.walk(printer);
  }
  return current_status();
}

}  // namespace zqtool
