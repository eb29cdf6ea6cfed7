// The two lookup functions resolve every name and ordinal of the export
// table to the export itself, and nothing else.
#include <gtest/gtest.h>

#include "zqwin32.h"

namespace {

// Checks a table of sixteen exports, each with two names and two ordinals, against both lookup
// functions: all four keys of a row must give the address of that row's function. It then tries
// near-miss names, a null name and ordinals outside the table, which must give null.
TEST(Exports, BothNamesAndOrdinalsLeadToTheSameFunction) {
  struct Row {
    const char* name;
    const char* second;
    int ordinal;
    int second_ordinal;
    ZqProc function;
  };
  // The second keys can't be computed from the first: ordinals 1 to 14 pair with 19 to 32, but 15
  // and 16 with 17 and 18, and NETX_ZQD pairs with _next_fn_zqd@0. The casts only give the
  // pointers one type to compare; nothing is called through them.
  const Row rows[] = {
      {"DO_ZQC", "_do_zqc@8", 1, 19, reinterpret_cast<ZqProc>(&DO_ZQC)},
      {"DO_ZQD", "_do_zqd@4", 2, 20, reinterpret_cast<ZqProc>(&DO_ZQD)},
      {"END_ZQC", "_end_zqc@0", 3, 21, reinterpret_cast<ZqProc>(&END_ZQC)},
      {"END_ZQD", "_end_zqd@0", 4, 22, reinterpret_cast<ZqProc>(&END_ZQD)},
      {"FLS_ZQC", "_fls_zqc@0", 5, 23, reinterpret_cast<ZqProc>(&FLS_ZQC)},
      {"FLS_ZQD", "_fls_zqd@0", 6, 24, reinterpret_cast<ZqProc>(&FLS_ZQD)},
      {"GET_FN_ZQD", "_get_fn_zqd@0", 7, 25, reinterpret_cast<ZqProc>(&GET_FN_ZQD)},
      {"HDR_ZQC", "_hdr_zqc@4", 8, 26, reinterpret_cast<ZqProc>(&HDR_ZQC)},
      {"HDR_ZQD", "_hdr_zqd@8", 9, 27, reinterpret_cast<ZqProc>(&HDR_ZQD)},
      {"INIT_ZQC", "_init_zqc@4", 10, 28, reinterpret_cast<ZqProc>(&INIT_ZQC)},
      {"INIT_ZQD", "_init_zqd@4", 11, 29, reinterpret_cast<ZqProc>(&INIT_ZQD)},
      {"NETX_ZQD", "_next_fn_zqd@0", 12, 30, reinterpret_cast<ZqProc>(&NETX_ZQD)},
      {"NEXT_HDR_ZQD", "_next_hdr_zqd@0", 13, 31, reinterpret_cast<ZqProc>(&NEXT_HDR_ZQD)},
      {"RESTART_ZQC", "_restart_zqc@0", 14, 32, reinterpret_cast<ZqProc>(&RESTART_ZQC)},
      {"WZQERR", "_WZqErr@0", 15, 17, reinterpret_cast<ZqProc>(&WZQERR)},
      {"WREDUCAO", "_WReducao@0", 16, 18, reinterpret_cast<ZqProc>(&WREDUCAO)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(zqwin32_find_export(r.name), r.function);
    EXPECT_EQ(zqwin32_find_export(r.second), r.function);
    EXPECT_EQ(zqwin32_find_ordinal(r.ordinal), r.function);
    EXPECT_EQ(zqwin32_find_ordinal(r.second_ordinal), r.function);
  }
  // Matching is exact in case, suffix and length: _init_zqc@4 is in the table, so @8 or no suffix
  // must fail.
  for (const char* name : {"", "init_zqc", "_init_zqc", "_init_zqc@8", "NETX_ZQD ", "zqwin32_find_export"}) {
    EXPECT_EQ(zqwin32_find_export(name), nullptr) << name;
  }
  EXPECT_EQ(zqwin32_find_export(nullptr), nullptr);
  // The table fills 1 to 32 without gaps, so 0 and 33 are the nearest misses.
  for (int ordinal : {0, -1, 33, 1000}) EXPECT_EQ(zqwin32_find_ordinal(ordinal), nullptr) << ordinal;
}

}  // namespace
