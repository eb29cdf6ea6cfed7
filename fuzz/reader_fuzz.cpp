// Arbitrary bytes as an archive file, through every reader export: INIT_ZQD,
// the directory walk (GET_FN_ZQD, NETX_ZQD), HDR_ZQD with each option
// combination, DO_ZQD, FLS_ZQD, and NEXT_HDR_ZQD to further archives. Every
// loop is bounded; the sanitizers and the checks below find the faults.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "legacy/instances.h"
#include "memory_files.h"
#include "zqwin32.h"

namespace {

constexpr int kMaxArchives = 4;
constexpr int kMaxEntries = 32;

uint64_t g_delivered;

int ZQ_CALL take(int byte) {
  (void)byte;
  ++g_delivered;
  // The figure only climbs towards 100 while an entry of a sane size is
  // decoded: never more bytes taken than the entry holds.
  const EntryInfo& e = zq::g_legacy.reader.entry;
  float figure = WREDUCAO();
  if (e.stored_size > 0 && e.stored_size <= 0x7FFFFFFF && !(figure > 0.0f && figure <= 100.0f)) std::abort();
  return 0;
}

bool failed(const EntryInfo* e) { return e == &zq::g_legacy.reader.failure_record; }

void extract_all(int options) {
  for (int archive = 0; archive < kMaxArchives; ++archive) {
    int count = zq::g_legacy.reader.header.entry_count;
    if (count > kMaxEntries) count = kMaxEntries;
    const EntryInfo* e = GET_FN_ZQD();
    for (int k = 0; k < count && !failed(e); ++k) {
      char name[sizeof e->name];
      std::memcpy(name, e->name, sizeof name);
      if (HDR_ZQD(name, options) == 0) {
        g_delivered = 0;
        int result = DO_ZQD(take);
        if (result != 0 && result != -1) std::abort();
        if (zq::g_legacy.reader.delivered_count != g_delivered) std::abort();
        if (DO_ZQD(take) != -1) std::abort();  // no new selection
      }
      FLS_ZQD();  // on to the next header, whatever came before
      if (k + 1 < count) e = GET_FN_ZQD();
    }
    if (NEXT_HDR_ZQD() != 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The archive is a file in memory: the library reads it through its file
  // layer as it would a disk file, without a write and a read of the disk.
  static zqfuzz::MemoryFiles files;
  static const char* const path = "input.zq";
  files.put(path, data, size);

  if (INIT_ZQD(path) == 0) {
    // Listing.
    GET_FN_ZQD();
    for (int k = 0; k < kMaxEntries && !failed(NETX_ZQD()); ++k) {
    }
  }
  END_ZQD();
  if (files.open_handles() != 0) std::abort();  // END_ZQD closes what INIT_ZQD opened
  for (int options = 0; options < 8; ++options) {
    if (INIT_ZQD(path) == 0) extract_all(options | (options << 4));
    END_ZQD();
    if (files.open_handles() != 0) std::abort();
  }
  return 0;
}
