// The sixteen exports and the two lookup functions: a facade over one
// static reader instance and the writer's static state. Each export hands
// its work to the session code, then carries what the process-wide
// interface keeps (the last-error code, which figure WREDUCAO shows) over
// from the instance; the archive path rule (99 characters, ".zq" appended)
// lives here too.
#include <cerrno>
#include <cstring>

#include "frame/state.h"
#include "legacy/archive_path.h"
#include "legacy/instances.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "writer/session.h"

namespace zq {

LegacyState g_legacy;

namespace {

// Runs f on the reader instance and carries its failure and figure out.
template <class F>
auto with_reader(F f) {
  Reader& r = g_legacy.reader;
  const uint32_t failures = r.failures;
  const uint32_t figures = r.figure_sets;
  auto result = f(r);
  if (r.failures != failures) g_lib.shared.last_error = r.last_error;
  if (r.figure_sets != figures) g_legacy.figure_from = FigureFrom::reader;
  return result;
}

template <class F>
auto with_writer(F f) {
  const uint32_t figures = g_lib.writer.figure_sets;
  auto result = f();
  if (g_lib.writer.figure_sets != figures) g_legacy.figure_from = FigureFrom::writer;
  return result;
}

int open_reader(Reader& r, const char* archive_path) {
  reader_abandon(r);
  if (archive_path == nullptr) return fail(r, EINVAL);
  if (int err = copy_archive_path(archive_path, g_legacy.reader_path)) return fail(r, err);
  if (int err = open_file_io(&r.file, g_legacy.reader_path)) return fail(r, err);
  return reader_open(r, file_io(&r.file));
}

}  // namespace

}  // namespace zq

extern "C" {

ZQ_API int ZQ_CALL DO_ZQC(const void* data, int length) { return zq::writer_feed(data, length); }
ZQ_API int ZQ_CALL DO_ZQD(OutputCallback callback) {
  return zq::with_reader([&](zq::Reader& r) { return zq::decode_to_callback(r, callback); });
}
ZQ_API int ZQ_CALL END_ZQC(void) { return zq::writer_end(); }
ZQ_API int ZQ_CALL END_ZQD(void) { return zq::with_reader(zq::reader_end); }
ZQ_API int ZQ_CALL FLS_ZQC(void) { return zq::with_writer(zq::writer_finish); }
ZQ_API int ZQ_CALL FLS_ZQD(void) { return zq::with_reader(zq::reader_verify); }
ZQ_API EntryInfo* ZQ_CALL GET_FN_ZQD(void) { return zq::with_reader(zq::reader_get_entry); }
ZQ_API int ZQ_CALL HDR_ZQC(const char* entry_path) { return zq::writer_begin(entry_path); }
ZQ_API int ZQ_CALL HDR_ZQD(const char* name, int options) {
  return zq::with_reader([&](zq::Reader& r) { return zq::reader_select(r, name, options); });
}
ZQ_API int ZQ_CALL INIT_ZQC(const char* archive_path) { return zq::writer_init(archive_path); }
ZQ_API int ZQ_CALL INIT_ZQD(const char* archive_path) {
  return zq::with_reader([&](zq::Reader& r) { return zq::open_reader(r, archive_path); });
}
ZQ_API EntryInfo* ZQ_CALL NETX_ZQD(void) { return zq::with_reader(zq::reader_next_entry); }
ZQ_API int ZQ_CALL NEXT_HDR_ZQD(void) { return zq::with_reader(zq::reader_next_archive); }
ZQ_API int ZQ_CALL RESTART_ZQC(void) { return zq::writer_restart(); }
ZQ_API int ZQ_CALL WZQERR(void) { return zq::g_lib.shared.last_error; }
ZQ_API float ZQ_CALL WREDUCAO(void) {
  const zq::Reader& r = zq::g_legacy.reader;
  // While DO_ZQD runs (the callback asking), the figure follows decoding.
  if (r.decoding || zq::g_legacy.figure_from == zq::FigureFrom::reader) return zq::reduction_figure(r);
  if (zq::g_legacy.figure_from == zq::FigureFrom::writer) return zq::g_lib.shared.reduction;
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
