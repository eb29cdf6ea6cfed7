// The size bound: decoding never yields more than an entry declares. An
// entry whose data decodes past its original_size stops at its last declared
// byte with ZQ_ERR_SIZE from DO_ZQD, whatever the method and the stage, and
// also when the excess would carry the count past 2^32.
#include <gtest/gtest.h>

#include <string>

#include "legacy/instances.h"
#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/library_state.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

class SizeBound : public LibraryTest {
 protected:
  TempDir dir;
};

TEST_F(SizeBound, DecodingStopsAtTheDeclaredSize) {
  const Bytes text = sample_text(5000);
  const Bytes records = hex({0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x02, 0x44, 0x45, 0x00, 0x01, 0x46});
  struct Case {
    const char* what;
    TestEntry entry;
    int options;
    bool records;
    Bytes delivered;  // what comes out before the stop
  };
  auto declared = [](TestEntry e, uint32_t size) {
    e.original_size = size;
    return e;
  };
  const Bytes head(text.begin(), text.begin() + 1234);
  Case cases[] = {
      {"stored", declared(stored_entry("e", text), 1234), 0, false, head},
      {"method 16", declared(coded_entry("e", 16, text, encode16(text)), 1234), 0, false, head},
      {"method 18", declared(coded_entry("e", 18, text, encode18(text)), 1234), 0, false, head},
      {"method 18, declared empty", declared(coded_entry("e", 18, text, encode18(text)), 0), 0, false, {}},
      // Inserted bytes do not count: the bound is on the decoded bytes.
      {"method 18, CR before LF", declared(coded_entry("e", 18, text, encode18(text)), 30), ZQ_OPT_LF_TO_CRLF,
       false, [&] {
         Bytes b;
         for (int i = 0; i < 30; ++i) {
           if (text[i] == '\n') b.push_back('\r');
           b.push_back(text[i]);
         }
         return b;
       }()},
      // Record length bytes do not count either: only data bytes do.
      {"records, stored", declared(stored_entry("e", records), 4), 0, true, bytes_of("ABCD")},
      {"records, method 18", declared(coded_entry("e", 18, records, encode18(records)), 4), 0, true,
       bytes_of("ABCD")},
      {"records, last record's data over", declared(coded_entry("e", 18, records, encode18(records)), 5), 0, true,
       bytes_of("ABCDE")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_library();
    TestArchive a;
    if (c.records) {
      a.variant = 19;
      c.entry.extra = {0x01, 0x80, 0x02, 0x03, 0x04, 0x05};
    }
    a.entries = {c.entry, stored_entry("next", bytes_of("fine\n"))};
    const std::string path = dir.file("a.zq");
    write_file(path, a.bytes());
    ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
    ASSERT_EQ(HDR_ZQD("e", c.options), 0);
    clear_received();
    EXPECT_EQ(DO_ZQD(keep_byte), -1);
    EXPECT_EQ(WZQERR(), ZQ_ERR_SIZE);
    EXPECT_EQ(received().bytes, c.delivered);
    EXPECT_EQ(FLS_ZQD(), -1);
    // The stop leaves the session sound: the next entry decodes.
    ASSERT_EQ(HDR_ZQD("next", 0), 0);
    clear_received();
    EXPECT_EQ(DO_ZQD(keep_byte), 0);
    EXPECT_EQ(received().bytes, bytes_of("fine\n"));
    EXPECT_EQ(FLS_ZQD(), 0);
    END_ZQD();
  }
}

// An entry of about 274 KB whose codes stand for more than 2^32 bytes while
// its header declares 10079: a 32-bit count would wrap to the declared size.
// The decoder stops after the declared bytes instead of producing 4 GiB.
TEST_F(SizeBound, CountThatWouldWrapAt32Bits) {
  constexpr uint32_t kDeclared = 10079;
  uint32_t repeats = 0;
  while (long_run18_size(repeats) < (uint64_t{1} << 32) + kDeclared) repeats += 1000;
  const Bytes stream = long_run18(repeats);
  ASSERT_LT(stream.size(), 300000u);
  TestEntry e = coded_entry("bomb", 18, Bytes(kDeclared, 'a'), stream);
  TestArchive a;
  a.entries = {e};
  const std::string path = dir.file("bomb.zq");
  write_file(path, a.bytes());
  Extraction x = extract(path, "bomb");
  EXPECT_EQ(x.decode, -1);
  EXPECT_EQ(x.decode_error, ZQ_ERR_SIZE);
  EXPECT_EQ(x.got.bytes, Bytes(kDeclared, 'a'));
  EXPECT_EQ(zq::g_legacy.reader.output.delivered_count, kDeclared);
  EXPECT_EQ(x.verify, -1);
}

}  // namespace
