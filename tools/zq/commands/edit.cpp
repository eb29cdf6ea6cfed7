// zq add, delete, rename and merge: a new archive built from the entries of
// archives that exist, beside the one it replaces (archive_output.h), and
// put under the name in one step once whole; on any failure the old file
// keeps every byte. The entries kept are copied as they are stored
// (zq_writer_copy_entry), never decoded into the new archive nor compressed
// again, so their bytes come out the same; only the files that add stores
// are compressed. The new archive is one archive in the writer's layout
// (little-endian, ASCII names, variant 17, whose readers present names
// lower-cased), whatever the file held before: a file of several archives
// becomes one.
//
// Entries are copied unchecked by default: a damaged one keeps its CRC, so
// zq test finds it in the new archive as in the old. --verify decodes each
// on the way and abandons the edit at the first that fails; entries of an
// archive that says no_verify are always checked, as the new archive says
// verify.
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/names.h"
#include "archive/patterns.h"
#include "base/messages.h"
#include "commands/archive_output.h"
#include "commands/commands.h"
#include "commands/create_entries.h"
#include "commands/create_inputs.h"
#include "files/progress.h"
#include "platform/cleanup.h"
#include "platform/file.h"
#include "platform/leftovers.h"
#include "zq.h"

namespace zqtool {

namespace {

// An entry of an archive that is read, as the new archive is to take it.
struct SourceEntry {
  ArchiveReader* from;
  zq_entry entry;
  std::string name;  // as the old archive presents it
  std::string key;   // as the new archive presents it: folded
  bool fold;         // the old archive presents names lower-cased
  bool no_verify;    // the old archive says its entries go unchecked
};

class Collector : public WalkVisitor {
 public:
  Collector(ArchiveReader* from, std::vector<SourceEntry>* out) : from_(from), out_(out) {}
  void archive(const zq_archive& a) override {
    fold_ = folds_names(a.variant);
    no_verify_ = a.no_verify != 0;
  }
  bool entry(const zq_entry& e) override {
    const std::string name = name_of(e);
    out_->push_back(SourceEntry{from_, e, name, folded(name), fold_, no_verify_});
    return true;
  }

 private:
  ArchiveReader* from_;
  std::vector<SourceEntry>* out_;
  bool fold_ = true;
  bool no_verify_ = false;
};

// Every entry of every archive of the file reader has open, appended to
// out. False when the walk failed (reported).
bool collect(ArchiveReader& reader, std::vector<SourceEntry>* out) {
  const Status before = current_status();
  Collector collector(&reader, out);
  reader.walk(collector);
  return current_status() == before;
}

// One entry of the new archive: a copy of an old one (under a new name when
// rename is set), or a file stored anew.
struct Step {
  const SourceEntry* entry = nullptr;
  std::string rename;
  const Item* item = nullptr;
};

struct EditOptions {
  bool verify = false;
  const char* failed = "not changed";  // what a failure says of the archive
};

int abandon(ArchiveOutput& out, const std::string& archive, const char* failed) {
  out.abort();
  const bool clean = platform::cleanup_remove();
  report(archive, clean ? failed : "not written");
  return kFatal;
}

// Writes the steps into a new archive and puts it under the name archive,
// with the files of sources closed first: the exit status.
int write_archive(const std::string& archive, const std::vector<Step>& steps,
                  const std::vector<ArchiveReader*>& sources, const EditOptions& edit) {
  if (steps.size() > kMaxEntries) {
    report(archive, "would hold " + std::to_string(steps.size()) + " entries, more than the 65535 an archive holds");
    report(archive, edit.failed);
    return kFatal;
  }
  platform::install_cleanup_handlers();
  platform::sweep_leftovers(archive);
  ArchiveOutput out;
  if (int err = out.open(archive); err != 0) {
    platform::cleanup_remove();
    report(archive, describe_code(err));
    report(archive, edit.failed);
    return kFatal;
  }
  Progress progress;
  std::vector<zq_entry> run;
  for (size_t k = 0; k < steps.size();) {
    const Step& step = steps[k];
    if (step.item != nullptr) {
      if (!store_item(out.writer(), archive, *step.item, &progress)) return abandon(out, archive, edit.failed);
      ++k;
      continue;
    }
    // The copies that follow, of one archive under their own names, go in
    // one run: their bytes are written together.
    const SourceEntry& e = *step.entry;
    const int flags = edit.verify || e.no_verify ? 0 : ZQ_COPY_NO_VERIFY;
    size_t end = k + 1;
    if (step.rename.empty()) {
      while (end < steps.size() && steps[end].entry != nullptr && steps[end].rename.empty() &&
             steps[end].entry->from == e.from && steps[end].entry->no_verify == e.no_verify) {
        ++end;
      }
    }
    run.clear();
    for (size_t i = k; i < end; ++i) run.push_back(steps[i].entry->entry);
    size_t failed = 0;
    const int result = step.rename.empty()
                           ? zq_writer_copy_entries(out.writer(), e.from->handle(), run.data(), run.size(), flags, &failed)
                           : zq_writer_copy_entry_as(out.writer(), e.from->handle(), &e.entry, step.rename.c_str(), flags);
    if (result < 0) {
      const std::string where = failed < run.size() ? "entry " + printable(steps[k + failed].entry->name) : "";
      if (result == -EFBIG) {
        report(archive, where + (where.empty() ? "" : " does not fit: ") +
                            "the archive would exceed 4294967295 bytes, the most it can hold");
      } else if (failed < run.size()) {
        report(steps[k + failed].entry->from->path(), where + ": " + describe_code(-result));
      } else {
        report(archive, describe_code(-result));
      }
      return abandon(out, archive, edit.failed);
    }
    k = end;
  }
  // Every entry is in: the archives read let their files go before the
  // new one takes the name of one of them.
  for (ArchiveReader* source : sources) source->close();
  if (const int err = out.finish(); err != 0) {
    report(archive, describe_code(err));
    platform::cleanup_remove();
    report(archive, edit.failed);
    return kFatal;
  }
  return current_status();
}

// The archive an editing command changes: a file of that name (standard
// input cannot be replaced).
bool edited_archive(const std::string& argument, std::string* archive) {
  *archive = archive_path_of(argument);
  if (*archive == "-") {
    report("standard input", "cannot be changed in place; zq merge OUT - writes its entries to a new archive");
    return false;
  }
  return true;
}

// Opens the archive an editing command changes (the first operand) and
// takes the records of its entries: false, with the problem told, when it
// cannot be read.
bool open_edited(const Options& options, const std::string& archive, ArchiveReader* reader,
                 std::vector<SourceEntry>* entries) {
  if (!reader->open(options.operands[0])) return false;
  if (!collect(*reader, entries)) {
    report(archive, "not changed");
    return false;
  }
  return true;
}

}  // namespace

int run_add(const Options& options) {
  std::string archive;
  if (!edited_archive(options.operands[0], &archive)) return kFatal;
  ArchiveReader reader;
  std::vector<SourceEntry> entries;
  if (!open_edited(options, archive, &reader, &entries)) return kFatal;
  Inputs inputs(options);
  if (!inputs.gather(options)) {
    report(archive, "not changed");
    return kFatal;
  }
  // Each file takes the place of the first entry of its name (-f); later
  // entries of that name go, so the name is then held once.
  std::vector<const Item*> replaced_by(entries.size(), nullptr);
  std::vector<bool> dropped(entries.size(), false);
  std::vector<const Item*> appended;
  // The entries of each name, in file order, so each file finds its own in
  // one look-up however large the archive.
  std::map<std::string, std::vector<size_t>> by_key;
  for (size_t i = 0; i < entries.size(); ++i) by_key[entries[i].key].push_back(i);
  bool refused = false;
  for (const Item& item : inputs.items()) {
    const auto named = by_key.find(folded(item.name));
    if (named == by_key.end()) {
      appended.push_back(&item);
      continue;
    }
    const std::vector<size_t>& same = named->second;
    replaced_by[same.front()] = &item;
    for (size_t k = 1; k < same.size(); ++k) dropped[same[k]] = true;
    if (!options.force) {
      report(shown_path(item.path), "would be stored as " + printable(item.name) + ", and " + archive +
                                        " holds an entry of that name already; -f replaces it");
      refused = true;
    }
  }
  if (refused) {
    report(archive, "not changed");
    return kFatal;
  }
  std::vector<Step> steps;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (replaced_by[i] != nullptr) {
      steps.push_back(Step{nullptr, {}, replaced_by[i]});
    } else if (!dropped[i]) {
      steps.push_back(Step{&entries[i], {}, nullptr});
    }
  }
  for (const Item* item : appended) steps.push_back(Step{nullptr, {}, item});
  return write_archive(archive, steps, {&reader}, EditOptions{options.verify});
}

int run_delete(const Options& options) {
  std::string archive;
  if (!edited_archive(options.operands[0], &archive)) return kFatal;
  ArchiveReader reader;
  std::vector<SourceEntry> entries;
  if (!open_edited(options, archive, &reader, &entries)) return kFatal;
  NameMatcher matcher(std::vector<std::string>(options.operands.begin() + 1, options.operands.end()));
  std::vector<Step> steps;
  for (const SourceEntry& e : entries) {
    if (!matcher.matches(e.name, e.fold)) steps.push_back(Step{&e, {}, nullptr});
  }
  // A NAME that matched nothing is most likely mistyped: nothing goes.
  if (!matcher.report_unmatched(archive)) {
    report(archive, "not changed");
    return current_status();
  }
  return write_archive(archive, steps, {&reader}, EditOptions{options.verify});
}

int run_rename(const Options& options) {
  std::string archive;
  if (!edited_archive(options.operands[0], &archive)) return kFatal;
  const std::string& old_name = options.operands[1];
  const std::string& new_name = options.operands[2];
  if (new_name.empty() || new_name.size() > kMaxEntryName) {
    report(printable(new_name), new_name.empty() ? "is no entry name" : "is longer than 32 bytes, the most an entry name holds");
    report(archive, "not changed");
    return kFatal;
  }
  if (const char* reason = extract_name_reason(new_name)) {
    report(printable(new_name), std::string("cannot be extracted under that name: ") + reason);
    report(archive, "not changed");
    return kFatal;
  }
  ArchiveReader reader;
  std::vector<SourceEntry> entries;
  if (!open_edited(options, archive, &reader, &entries)) return kFatal;
  NameMatcher matcher({old_name});
  std::vector<size_t> chosen;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (matcher.matches(entries[i].name, entries[i].fold)) chosen.push_back(i);
  }
  if (!matcher.report_unmatched(archive)) {
    report(archive, "not changed");
    return current_status();
  }
  if (chosen.size() > 1) {
    report(printable(old_name), "matches " + std::to_string(chosen.size()) + " entries; rename takes one");
    report(archive, "not changed");
    raise_status(kDataError);
    return current_status();
  }
  const std::string key = folded(new_name);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != chosen[0] && entries[i].key == key) {
      report(printable(new_name), "is the name of another entry of " + archive);
      report(archive, "not changed");
      return kFatal;
    }
  }
  std::vector<Step> steps;
  for (size_t i = 0; i < entries.size(); ++i) steps.push_back(Step{&entries[i], i == chosen[0] ? new_name : "", nullptr});
  return write_archive(archive, steps, {&reader}, EditOptions{options.verify});
}

int run_merge(const Options& options) {
  const std::string out = archive_path_of(options.operands[0]);
  if (out == "-") {
    report("standard output", "merge writes its archive to a file; name one");
    return kFatal;
  }
  platform::FileInfo st;
  if (platform::info_at(out, true, &st) == 0 && st.kind == platform::FileKind::kDirectory) {
    report(out, "is a directory; the archive needs a file name");
    return kFatal;
  }
  // OUT is written anew, as create writes its archive: what stands under
  // the name and is not an archive (or an empty file) is kept unless -f.
  if (!options.force && !target_may_be_replaced(out)) {
    report(out, "not written; nothing was changed");
    return kFatal;
  }
  std::vector<std::unique_ptr<ArchiveReader>> readers;
  std::vector<SourceEntry> entries;
  bool ok = true;
  for (size_t k = 1; k < options.operands.size(); ++k) {
    readers.push_back(std::make_unique<ArchiveReader>());
    ArchiveReader& reader = *readers.back();
    if (!reader.open(options.operands[k]) || !collect(reader, &entries)) ok = false;
  }
  if (!ok) {
    report(out, "not written; nothing was changed");
    return kFatal;
  }
  std::map<std::string, const SourceEntry*> first;
  std::vector<Step> steps;
  bool refused = false;
  for (const SourceEntry& e : entries) {
    const auto [at, fresh] = first.emplace(e.key, &e);
    if (fresh) {
      steps.push_back(Step{&e, {}, nullptr});
      continue;
    }
    const SourceEntry& kept = *at->second;
    if (options.keep_first) {
      if (!g_quiet) {
        report(e.from->path(), "entry " + printable(e.name) + " left out: " + kept.from->path() + " holds " +
                                   printable(kept.name) + " before it");
      }
      continue;
    }
    const char* why = e.name == kept.name ? "" : " (readers see names lower-cased)";
    report(e.from->path(), "entry " + printable(e.name) + " has the name of " + printable(kept.name) + " of " +
                               kept.from->path() + why + "; --keep-first keeps the first");
    refused = true;
  }
  if (refused) {
    report(out, "not written; nothing was changed");
    return kFatal;
  }
  std::vector<ArchiveReader*> sources;
  for (const auto& reader : readers) sources.push_back(reader.get());
  return write_archive(out, steps, sources, EditOptions{options.verify, "not written; nothing was changed"});
}

}  // namespace zqtool
