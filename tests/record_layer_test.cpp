// The record layer: record prefixes taken out, one line per record in
// fixed-lines mode, empty records, and the output stage chosen per entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy/instances.h"
#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/library_state.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

class RecordLayer : public LibraryTest {
 protected:
  TempDir dir;
};

Bytes descriptor(uint8_t second) { return {0x01, second, 0x02, 0x03, 0x04, 0x05}; }

TEST_F(RecordLayer, Records) {
  constexpr int F = ZQ_OPT_FIXED_LINES;
  struct Case {
    const char* what;
    uint8_t mode_byte;
    Bytes decoded;
    int options;
    Bytes delivered;
    uint16_t last_length;  // line_length after decoding
    uint32_t data_bytes;   // original_size: the record data bytes alone
  };
  Bytes mode80 = hex({0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x02, 0x44, 0x45});
  Case cases[] = {
      {"mode 0x80", 0x80, mode80, 0, bytes_of("ABCDE"), 2, 5},
      {"mode 0x80, fixed lines", 0x80, mode80, F, bytes_of("ABC\r\nDE\r\n"), 2, 5},
      {"descriptor's low six bits ignored", 0xBF, mode80, 0, bytes_of("ABCDE"), 2, 5},
      {"mode 0x40", 0x40, hex({0x00, 0x0A, 0x00, 0x07, 0x12, 0x34, 0x41, 0x42, 0x43}), 0, bytes_of("ABC"), 3, 3},
      {"mode 0x40, two records, fixed lines", 0x40,
       hex({0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x42, 0x43}), F,
       bytes_of("A\r\nBC\r\n"), 2, 3},
      {"mode 0x00: nothing delivered", 0x00, mode80, F, {}, 7, 0},
      {"mode 0xC0: nothing delivered", 0xC0, mode80, 0, {}, 7, 0},
      {"one-byte records", 0x80, hex({0x00, 0x01, 0x5A, 0x00, 0x01, 0x59}), 0, bytes_of("ZY"), 1, 2},
      {"empty record, mode 0x80", 0x80, hex({0x00, 0x00, 0x00, 0x01, 0x41}), 0, bytes_of("A"), 1, 1},
      {"empty record, mode 0x80, fixed lines", 0x80, hex({0x00, 0x00, 0x00, 0x01, 0x41}), F,
       bytes_of("\r\nA\r\n"), 1, 1},
      {"length word 4, fixed lines", 0x40,
       hex({0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x41}), F,
       bytes_of("\r\nA\r\n"), 1, 1},
      {"length word below 4", 0x40,
       hex({0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x42}), 0, bytes_of("B"), 1, 1},
      {"conversions apply to the data", 0x80, hex({0x00, 0x02, 0xC1, 0x25}),
       ZQ_OPT_EBCDIC_TO_ASCII | ZQ_OPT_LF_TO_CRLF, hex({0x41, 0x0D, 0x0A}), 2, 2},
  };
  for (const Case& c : cases) {
    for (uint8_t method : {0, 16, 18}) {
      SCOPED_TRACE(testing::Message() << c.what << ", method " << int(method));
      reset_library();
      TestEntry e = encoded_entry("r", method, c.decoded);
      e.extra = descriptor(c.mode_byte);
      e.line_length = 7;  // nonzero: fixed-lines mode is on when asked
      e.original_size = c.data_bytes;
      TestArchive a;
      a.variant = 19;
      a.entries = {e};
      std::string path = dir.file("a.zq");
      write_file(path, a.bytes());
      ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
      ASSERT_EQ(HDR_ZQD("r", c.options), 0);
      clear_received();
      ASSERT_EQ(DO_ZQD(keep_byte), 0);
      EXPECT_TRUE(received().bytes == c.delivered);
      EXPECT_EQ(zq::g_legacy.reader.directory.entry.line_length, c.last_length);
      // The CRC covers every decoded byte, prefixes included.
      EXPECT_EQ(FLS_ZQD(), 0) << WZQERR();
      END_ZQD();
    }
  }
}

// Every entry gets its own output stage: a record entry starts its layer
// afresh, an entry without a descriptor gets the conversion stage.
TEST_F(RecordLayer, StageIsChosenPerEntry) {
  Bytes cut = hex({0x00, 0x02, 0x41, 0x42, 0x00});  // ends inside a prefix
  Bytes one = hex({0x00, 0x01, 0x43});
  TestEntry first = stored_entry("first", cut);
  first.extra = descriptor(0x80);
  first.original_size = 2;
  TestEntry second = stored_entry("second", one);
  second.extra = descriptor(0x80);
  second.original_size = 1;
  TestEntry plain = stored_entry("plain", one);
  TestEntry short_extra = stored_entry("short", one);
  short_extra.extra = {0x33, 0x33, 0x33, 0x33, 0x33};  // 5 bytes: no descriptor
  TestEntry again = second;
  again.name = "again";
  TestArchive a;
  a.variant = 19;
  a.entries = {first, second, plain, short_extra, again};
  std::string path = dir.file("a.zq");
  write_file(path, a.bytes());
  struct Step {
    const char* name;
    Bytes delivered;
  };
  Step steps[] = {{"first", bytes_of("AB")},
                  {"second", bytes_of("C")},
                  {"plain", one},
                  {"short", one},
                  {"again", bytes_of("C")}};
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(HDR_ZQD(s.name, 0), 0);
    clear_received();
    ASSERT_EQ(DO_ZQD(keep_byte), 0);
    EXPECT_EQ(received().bytes, s.delivered);
    EXPECT_EQ(FLS_ZQD(), 0) << WZQERR();
  }
  END_ZQD();
}

// The line_length the entry record shows to DO_ZQD's callback at each
// byte it delivers.
EntryInfo* g_shown = nullptr;
std::vector<uint16_t> g_seen;
int ZQ_CALL keep_shown_length(int byte) {
  g_seen.push_back(g_shown->line_length);
  return keep_byte(byte);
}

// The entry GET_FN_ZQD hands out is the directory's own record: before a
// record entry is decoded it shows the header's line_length, while DO_ZQD
// delivers a record the data length of that record, once DO_ZQD returns
// the data length of the entry's last record (the header's when no record
// began), and the next header read shows its own again.
TEST_F(RecordLayer, GetFnZqdBeforeAndAfterDecoding) {
  struct Case {
    const char* what;
    uint8_t mode_byte;
    Bytes decoded;
    int options;
    uint32_t data_bytes;
    uint16_t after;  // line_length once DO_ZQD returned
    std::vector<uint16_t> seen;  // line_length at each byte delivered
  };
  Bytes two = hex({0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x02, 0x44, 0x45});
  Case cases[] = {
      {"records of 3 and 2 bytes", 0x80, two, 0, 5, 2, {3, 3, 3, 2, 2}},
      {"the same in fixed lines", 0x80, two, ZQ_OPT_FIXED_LINES, 5, 2, {3, 3, 3, 3, 3, 2, 2, 2, 2}},
      {"a mode without records", 0x00, two, ZQ_OPT_FIXED_LINES, 0, 7, {}},
  };
  for (const Case& c : cases) {
    for (uint8_t method : {0, 16, 18}) {
      SCOPED_TRACE(testing::Message() << c.what << ", method " << int(method));
      reset_library();
      TestEntry record = encoded_entry("r", method, c.decoded);
      record.extra = descriptor(c.mode_byte);
      record.line_length = 7;
      record.original_size = c.data_bytes;
      TestEntry plain = stored_entry("s", bytes_of("xy"));
      plain.line_length = 5;
      TestArchive a;
      a.variant = 19;
      a.entries = {record, plain};
      std::string path = dir.file("a.zq");
      write_file(path, a.bytes());
      ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
      EntryInfo* e = GET_FN_ZQD();
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->name, "r");
      EXPECT_EQ(e->line_length, 7);
      ASSERT_EQ(HDR_ZQD("r", c.options), 0);
      EXPECT_EQ(e->line_length, 7) << "selected, not decoded";
      g_shown = e;
      g_seen.clear();
      ASSERT_EQ(DO_ZQD(keep_shown_length), 0);
      EXPECT_EQ(g_seen, c.seen) << "while decoding";
      EXPECT_EQ(e->line_length, c.after) << "decoded";
      EXPECT_EQ(FLS_ZQD(), 0) << WZQERR();
      EXPECT_EQ(GET_FN_ZQD(), e);
      EXPECT_STREQ(e->name, "s");
      EXPECT_EQ(e->line_length, 5);
      END_ZQD();
    }
  }
}

}  // namespace
