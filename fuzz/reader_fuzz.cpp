// Arbitrary bytes as an archive file, through every reader export: INIT_ZQD,
// the directory walk (GET_FN_ZQD, NETX_ZQD), HDR_ZQD with an option set the
// input's bytes choose, DO_ZQD, FLS_ZQD, and NEXT_HDR_ZQD to further
// archives. Every loop is bounded; the sanitizers and the checks below find
// the faults. DO_ZQD cannot be stopped, so an entry that could decode more
// than the input's budget (decode_budget.h) is selected and flushed but not
// decoded. The file is held in memory (memory_files.h), so a run costs
// no disk I/O.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode_budget.h"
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
  const EntryInfo& e = zq::g_legacy.reader.directory.entry;
  float figure = WREDUCAO();
  if (e.stored_size > 0 && e.stored_size <= 0x7FFFFFFF && !(figure > 0.0f && figure <= 100.0f)) std::abort();
  return 0;
}

bool failed(const EntryInfo* e) { return e == &zq::g_legacy.reader.directory.failure_record; }

void extract_all(int options, uint64_t budget) {
  const zq::Reader& r = zq::g_legacy.reader;
  for (int archive = 0; archive < kMaxArchives; ++archive) {
    int count = zq::g_legacy.reader.directory.header.entry_count;
    if (count > kMaxEntries) count = kMaxEntries;
    const EntryInfo* e = GET_FN_ZQD();
    for (int k = 0; k < count && !failed(e); ++k) {
      char name[sizeof e->name];
      std::memcpy(name, e->name, sizeof name);
      if (HDR_ZQD(name, options) == 0 &&
          zqfuzz::decode_work(r.directory.entry.method, r.directory.entry.stored_size,
                              r.directory.entry.original_size,
                              r.directory.header.variant == 19 && r.directory.entry.extra_length >= 6) <= budget) {
        g_delivered = 0;
        int result = DO_ZQD(take);
        if (result != 0 && result != -1) std::abort();
        if (zq::g_legacy.reader.output.delivered_count != g_delivered) std::abort();
        if (DO_ZQD(take) != -1) std::abort();  // no new selection
      }
      FLS_ZQD();  // on to the next header, whatever came before
      if (k + 1 < count) e = GET_FN_ZQD();
    }
    if (NEXT_HDR_ZQD() != 0) break;
  }
}

// HDR_ZQD's options for this input. One set a run: decoding under all eight
// costs eight times the work, while an input's mutations (any byte changed)
// try the other sets and keep those that reach new code. The bits above the
// three that mean anything vary too, and must change nothing.
int options_for(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return static_cast<int>(h & 0xFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  if (INIT_ZQD(path) == 0) extract_all(options_for(data, size), zqfuzz::decode_budget(size));
  END_ZQD();
  if (files.open_handles() != 0) std::abort();
  return 0;
}
