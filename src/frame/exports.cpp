// The sixteen exports and the two lookup functions. Each export hands its
// work to the session code; nothing else lives here.
#include <cstring>

#include "frame/state.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "writer/session.h"

extern "C" {

ZQ_API int ZQ_CALL DO_ZQC(const void* data, int length) { return zq::writer_feed(data, length); }
ZQ_API int ZQ_CALL DO_ZQD(OutputCallback callback) { return zq::decode_entry(callback); }
ZQ_API int ZQ_CALL END_ZQC(void) { return zq::writer_end(); }
ZQ_API int ZQ_CALL END_ZQD(void) { return zq::reader_end(); }
ZQ_API int ZQ_CALL FLS_ZQC(void) { return zq::writer_finish(); }
ZQ_API int ZQ_CALL FLS_ZQD(void) { return zq::reader_verify(); }
ZQ_API EntryInfo* ZQ_CALL GET_FN_ZQD(void) { return zq::reader_get_entry(); }
ZQ_API int ZQ_CALL HDR_ZQC(const char* entry_path) { return zq::writer_begin(entry_path); }
ZQ_API int ZQ_CALL HDR_ZQD(const char* name, int options) { return zq::reader_select(name, options); }
ZQ_API int ZQ_CALL INIT_ZQC(const char* archive_path) { return zq::writer_init(archive_path); }
ZQ_API int ZQ_CALL INIT_ZQD(const char* archive_path) { return zq::reader_init(archive_path); }
ZQ_API EntryInfo* ZQ_CALL NETX_ZQD(void) { return zq::reader_next_entry(); }
ZQ_API int ZQ_CALL NEXT_HDR_ZQD(void) { return zq::reader_next_archive(); }
ZQ_API int ZQ_CALL RESTART_ZQC(void) { return zq::writer_restart(); }
// Reading the code does not clear it, so a second call in a row gives the same value.
ZQ_API int ZQ_CALL WZQERR(void) { return zq::g_lib.shared.last_error; }
ZQ_API float ZQ_CALL WREDUCAO(void) { return zq::reduction_figure(); }

}  // extern "C"

namespace {

// One export with its two names and two ordinals. second_name goes to strcmp unchecked, so it may
// not be null.
struct ExportEntry {
  int ordinal;
  const char* name;
  int second_ordinal;
  const char* second_name;
  ZqProc function;
};

// Turns a line of export_list.h into an ExportEntry. The name serves twice, as the string and as
// the function whose address is taken, so a line naming no declared function does not compile. The
// second name and ordinal swap places to fit the struct, and bytes is dropped.
#define ZQ_EXPORT(ordinal, name, second, second_ordinal, bytes) \
  {ordinal, #name, second_ordinal, second, reinterpret_cast<ZqProc>(&name)},
const ExportEntry kExports[] = {
#include "frame/export_list.h"
};
#undef ZQ_EXPORT

}  // namespace

extern "C" {

// Matches whole names, case included. The caller must cast the result back to the export's real
// type before calling it.
ZQ_API ZqProc zqwin32_find_export(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ExportEntry& e : kExports) {
    if (std::strcmp(name, e.name) == 0 || std::strcmp(name, e.second_name) == 0) return e.function;
  }
  return nullptr;
}

// Tests both ordinals of an entry before moving on, so the earlier entry wins if two share a
// number.
ZQ_API ZqProc zqwin32_find_ordinal(int ordinal) {
  for (const ExportEntry& e : kExports) {
    if (ordinal == e.ordinal || ordinal == e.second_ordinal) return e.function;
  }
  return nullptr;
}

}  // extern "C"
