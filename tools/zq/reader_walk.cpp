#include "reader_walk.h"

#include <cerrno>
#include <cstring>

#include "messages.h"
#include "names.h"
#include "zqwin32.h"

namespace zqtool {

namespace {

constexpr uint64_t kArchiveHeaderSize = 15;
constexpr uint64_t kEntryHeaderSize = 48;

// GET_FN_ZQD and NETX_ZQD return either the entry record or the failure
// record, whose empty name is also a legal entry name. With no archive open
// GET_FN_ZQD fails at once without touching any file, which tells the
// failure record's address.
EntryInfo* failure_record() {
  static EntryInfo* const record = GET_FN_ZQD();
  return record;
}

Entry copy_of(const EntryInfo& info) {
  Entry e;
  e.name.assign(info.name, strnlen(info.name, sizeof info.name));
  e.original_size = info.original_size;
  e.stored_size = info.stored_size;
  e.method = info.method;
  e.line_length = info.line_length;
  e.crc = info.crc;
  e.extra_length = info.extra_length;
  return e;
}

void report_code(const std::string& subject, int code) {
  report(subject, describe_code(code));
  raise_status(status_of_code(code));
}

}  // namespace

double reduction_of(uint32_t original_size, uint32_t stored_size) {
  if (original_size == 0) return 100.0;
  return (1.0 - static_cast<double>(stored_size) / static_cast<double>(original_size)) * 100.0;
}

bool walk_archives(const std::string& argument, WalkVisitor& visitor) {
  EntryInfo* const failed = failure_record();
  const std::string path = library_archive_path(argument);
  visitor.archive_path = path;
  if (path.size() > kMaxArchivePath) {
    report(path, "the path is longer than the 99 characters the library takes");
    raise_status(kFatal);
    return false;
  }
  ArchiveFile file;
  if (int err = file.open(path)) {
    report_code(path, err);
    return false;
  }
  ArchiveFacts facts;
  if (!file.scan(0, &facts)) {
    report(path, "no archive was found in the file");
    raise_status(kDataError);
    return false;
  }
  if (INIT_ZQD(path.c_str()) != 0) {
    report_code(path, WZQERR());
    END_ZQD();
    return false;
  }

  bool go_on = true;
  for (int index = 0; go_on; ++index) {
    visitor.archive(facts, index);
    // Where NEXT_HDR_ZQD will scan from: the next-header position of the
    // last entry header read, or the first entry header when none was.
    uint64_t next = facts.offset + kArchiveHeaderSize;
    for (unsigned i = 0; i < facts.entry_count; ++i) {
      EntryInfo* info = i == 0 ? GET_FN_ZQD() : NETX_ZQD();
      if (info == failed) {
        report_code(path, WZQERR());
        break;
      }
      Entry entry = copy_of(*info);
      next += kEntryHeaderSize + entry.extra_length + entry.stored_size;
      if (!visitor.entry(entry)) {
        go_on = false;
        break;
      }
    }
    if (!go_on) break;
    if (NEXT_HDR_ZQD() != 0) {
      // 307: no further archive. Anything else is a read that failed on the
      // way, past which archives may stand unseen.
      if (WZQERR() != ZQ_ERR_NO_MORE) report_code(path, WZQERR());
      break;
    }
    if (!file.scan(next, &facts) || facts.format_version != 4) {
      report(path, "the library found a further archive that the tool cannot see; the walk stops");
      raise_status(kDataError);
      break;
    }
  }
  END_ZQD();
  return true;
}

}  // namespace zqtool
