// The sixteen exports and the two lookup functions: a facade over one
// static reader instance and one static writer instance. Each export hands
// its work to the reader or writer code, then keeps what the process-wide
// interface keeps: the code returned, as the last-error code, and, when the
// call set its instance's legacy percent, which instance WREDUCAO follows.
// The rules of this interface alone live here too: archive paths of at
// most 99 characters with ".zq" appended to one without a dot, entry names
// taken from the final component of a path.
#include <cerrno>
#include <cstring>

#include "format/entry_names.h"
#include "frame/temp_file.h"
#include "legacy/archive_path.h"
#include "legacy/instances.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "writer/session.h"

namespace zq {

LegacyState g_legacy;

namespace {

// The status of an export: 0, or -1 with the code kept as the last-error
// code (success leaves it as it was).
int status_of(int code) {
  if (code == 0) return 0;
  g_legacy.last_error = code;
  return -1;
}

// GET_FN_ZQD and NETX_ZQD: the entry, or the failure record.
EntryInfo* entry_of(Reader& r, int code) {
  if (code == 0) return &r.directory.entry;
  g_legacy.last_error = code;
  return &r.directory.failure_record;
}

// After a call that set a session's legacy percent WREDUCAO shows that one.
void note_legacy_percent(bool legacy_percent_set, LegacyPercentFrom from) {
  if (legacy_percent_set) g_legacy.legacy_percent_from = from;
}

int open_reader(Reader& r, const char* archive_path) {
  reader_abandon(r);
  if (archive_path == nullptr) return EINVAL;
  if (int err = copy_archive_path(archive_path, g_legacy.reader_path)) return err;
  if (int err = open_file_io(&r.source.file, g_legacy.reader_path)) return err;
  return reader_open(r, file_io(&r.source.file));
}

// A session that an earlier INIT_ZQC opened and no END_ZQC ended can no
// longer be finished: its temporary archive goes.
int open_writer(Writer& w, const char* archive_path) {
  writer_abort(w);
  if (archive_path == nullptr) return EINVAL;
  if (int err = copy_archive_path(archive_path, g_legacy.writer_path)) return err;
  if (int err = temp_file_create(&w.temp, g_legacy.writer_path)) return err;
  writer_open(w, temp_file_io(&w.temp), 0, false);
  return 0;
}

int begin_entry_from_path(Writer& w, const char* entry_path) {
  if (!writer_is_open(w)) return EBADF;
  if (entry_path == nullptr) return EINVAL;
  if (strnlen(entry_path, kPathSize) >= static_cast<size_t>(kPathSize)) return ENAMETOOLONG;
  return writer_begin(w, entry_name_of(entry_path));
}

}  // namespace

}  // namespace zq

extern "C" {

ZQ_API int ZQ_CALL DO_ZQC(const void* data, int length) {
  int write_error = 0;
  const int code = zq::writer_feed(zq::g_legacy.writer, data, length, &write_error);
  // A failed write of the entry's data refuses nothing, but its code is the
  // last-error code at once.
  if (write_error != 0) zq::g_legacy.last_error = write_error;
  return zq::status_of(code);
}
ZQ_API int ZQ_CALL DO_ZQD(OutputCallback callback) {
  bool legacy_percent_set = false;
  const int code = zq::decode_to_callback(zq::g_legacy.reader, callback, &legacy_percent_set);
  zq::note_legacy_percent(legacy_percent_set, zq::LegacyPercentFrom::reader);
  return zq::status_of(code);
}
ZQ_API int ZQ_CALL END_ZQC(void) { return zq::status_of(zq::writer_commit(zq::g_legacy.writer)); }
ZQ_API int ZQ_CALL END_ZQD(void) { return zq::status_of(zq::reader_close(zq::g_legacy.reader)); }
ZQ_API int ZQ_CALL FLS_ZQC(void) {
  bool legacy_percent_set = false;
  const int code = zq::writer_end_entry(zq::g_legacy.writer, &legacy_percent_set);
  zq::note_legacy_percent(legacy_percent_set, zq::LegacyPercentFrom::writer);
  return zq::status_of(code);
}
ZQ_API int ZQ_CALL FLS_ZQD(void) { return zq::status_of(zq::reader_verify(zq::g_legacy.reader)); }
ZQ_API EntryInfo* ZQ_CALL GET_FN_ZQD(void) {
  zq::Reader& r = zq::g_legacy.reader;
  return zq::entry_of(r, zq::reader_get_entry(r));
}
ZQ_API int ZQ_CALL HDR_ZQC(const char* entry_path) {
  return zq::status_of(zq::begin_entry_from_path(zq::g_legacy.writer, entry_path));
}
ZQ_API int ZQ_CALL HDR_ZQD(const char* name, int options) {
  return zq::status_of(zq::reader_select(zq::g_legacy.reader, name, options));
}
ZQ_API int ZQ_CALL INIT_ZQC(const char* archive_path) {
  return zq::status_of(zq::open_writer(zq::g_legacy.writer, archive_path));
}
ZQ_API int ZQ_CALL INIT_ZQD(const char* archive_path) {
  return zq::status_of(zq::open_reader(zq::g_legacy.reader, archive_path));
}
ZQ_API EntryInfo* ZQ_CALL NETX_ZQD(void) {
  zq::Reader& r = zq::g_legacy.reader;
  return zq::entry_of(r, zq::reader_next_entry(r));
}
ZQ_API int ZQ_CALL NEXT_HDR_ZQD(void) {
  bool legacy_percent_set = false;
  const int code = zq::reader_next_archive(zq::g_legacy.reader, &legacy_percent_set);
  zq::note_legacy_percent(legacy_percent_set, zq::LegacyPercentFrom::reader);
  return zq::status_of(code);
}
ZQ_API int ZQ_CALL RESTART_ZQC(void) { return zq::status_of(zq::writer_restart(zq::g_legacy.writer)); }
ZQ_API int ZQ_CALL WZQERR(void) { return zq::g_legacy.last_error; }
ZQ_API float ZQ_CALL WREDUCAO(void) {
  const zq::Reader& r = zq::g_legacy.reader;
  // While DO_ZQD runs (the callback asking), the percent follows decoding.
  if (r.phase == zq::ReaderPhase::decoding || zq::g_legacy.legacy_percent_from == zq::LegacyPercentFrom::reader) {
    return zq::reader_legacy_percent(r);
  }
  if (zq::g_legacy.legacy_percent_from == zq::LegacyPercentFrom::writer) return zq::g_legacy.writer.legacy_percent;
  return 0.0f;
}

}  // extern "C"

namespace {

struct ExportEntry {
  int ordinal;
  const char* name;
  int second_ordinal;
  const char* second_name;
  ZqProc function;
};

#define ZQ_EXPORT(ordinal, name, second, second_ordinal, bytes) \
  {ordinal, #name, second_ordinal, second, reinterpret_cast<ZqProc>(&name)},
const ExportEntry kExports[] = {
#include "legacy/export_list.h"
};
#undef ZQ_EXPORT

}  // namespace

extern "C" {

ZQ_API ZqProc zqwin32_find_export(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ExportEntry& e : kExports) {
    if (std::strcmp(name, e.name) == 0 || std::strcmp(name, e.second_name) == 0) return e.function;
  }
  return nullptr;
}

ZQ_API ZqProc zqwin32_find_ordinal(int ordinal) {
  for (const ExportEntry& e : kExports) {
    if (ordinal == e.ordinal || ordinal == e.second_ordinal) return e.function;
  }
  return nullptr;
}

}  // extern "C"
