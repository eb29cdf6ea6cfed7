// The conversion stage: the three conversions in their fixed order, the
// counters FLS_ZQD checks, for every decoder.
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

// Packs short byte strings into archives, runs them through INIT_ZQD, HDR_ZQD, DO_ZQD, FLS_ZQD and
// END_ZQD in that order, and compares what the keep_byte callback collected with the expected
// bytes. One test crosses a table of conversions with three methods, the other walks a single
// archive whose headers were altered. The calls work on library-wide state (zq::g_legacy) and the
// callback on one shared buffer, so that buffer is emptied before each DO_ZQD.
class OutputStage : public LibraryTest {
 protected:
  TempDir dir;
};

constexpr int E = ZQ_OPT_EBCDIC_TO_ASCII;
constexpr int L = ZQ_OPT_LF_TO_CRLF;
constexpr int F = ZQ_OPT_FIXED_LINES;

TEST_F(OutputStage, Conversions) {
  struct Case {
    const char* what;
    Bytes decoded;
    int options;
    uint16_t line_length;
    Bytes delivered;
  };
  // 80001 bytes in lines of 40000 make two full lines, each followed by CR LF, and one byte left
  // over: 80005 bytes out. A column counter held in a signed 16-bit integer could not reach 40000.
  Bytes long_line(80001, 'q');
  Bytes long_line_out(long_line.begin(), long_line.begin() + 40000);
  append(long_line_out, {0x0D, 0x0A});
  long_line_out.insert(long_line_out.end(), 40000, 'q');
  append(long_line_out, {0x0D, 0x0A, 'q'});
  // The break comes as soon as a line is full, even at the end of the data: "xy" in lines of 1
  // ends with CR LF, while the lone G of "ABCDEFG" in lines of 3 gets none. An inserted CR takes
  // no column: 41 0A in lines of 2 is full after the LF, although three bytes have gone out.
  Case cases[] = {
      {"no options", hex({0x41, 0x0A, 0xC1, 0x25}), 0, 2, hex({0x41, 0x0A, 0xC1, 0x25})},
      {"only the three low bits count", bytes_of("ab\n"), 0x100 | 0xF8, 1, bytes_of("ab\n")},
      {"CR before LF", hex({0x41, 0x42, 0x0A}), L, 0, hex({0x41, 0x42, 0x0D, 0x0A})},
      {"CR before each of two LFs", bytes_of("\n\n"), L, 0, bytes_of("\r\n\r\n")},
      {"fixed lines of 3", bytes_of("ABCDEFG"), F, 3, bytes_of("ABC\r\nDEF\r\nG")},
      {"fixed lines, break right after a data LF", hex({0x41, 0x0A, 0x42}), L | F, 2,
       hex({0x41, 0x0D, 0x0A, 0x0D, 0x0A, 0x42})},
      {"a data LF does not reset the column", bytes_of("A\nBCD"), F, 3, bytes_of("A\nB\r\nCD")},
      {"fixed lines of 1", bytes_of("xy"), F, 1, bytes_of("x\r\ny\r\n")},
      {"fixed lines with line_length 0: off", bytes_of("ABCDEFG"), F, 0, bytes_of("ABCDEFG")},
      {"fixed lines of 40000", long_line, F, 40000, long_line_out},
      {"EBCDIC", hex({0xC1, 0x25}), E, 0, hex({0x41, 0x0A})},
      {"EBCDIC with CR before LF", hex({0xC1, 0x25}), E | L, 0, hex({0x41, 0x0D, 0x0A})},
      {"EBCDIC 0x0A becomes ? and gets no CR", hex({0x0A}), E | L, 0, hex({0x3F})},
      {"the break is not translated", hex({0xC1, 0xC2}), E | L | F, 1, hex({0x41, 0x0D, 0x0A, 0x42, 0x0D, 0x0A})},
      {"options 0x105: EBCDIC and fixed lines", hex({0xC1, 0xC2, 0xC3}), 0x105, 2,
       hex({0x41, 0x42, 0x0D, 0x0A, 0x43})},
  };
  for (const Case& c : cases) {
    for (uint8_t method : {0, 16, 18}) {
      SCOPED_TRACE(testing::Message() << c.what << ", method " << int(method));
      reset_library();
      TestEntry e = method == 0    ? stored_entry("x", c.decoded)
                    : method == 16 ? coded_entry("x", 16, c.decoded, encode16(c.decoded))
                                   : coded_entry("x", 18, c.decoded, encode18(c.decoded));
      // The line length travels in the entry's header; HDR_ZQD is given only the option bits.
      e.line_length = c.line_length;
      TestArchive a;
      a.entries = {e};
      std::string path = dir.file("a.zq");
      write_file(path, a.bytes());
      ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
      ASSERT_EQ(HDR_ZQD("x", c.options), 0);
      clear_received();
      ASSERT_EQ(DO_ZQD(keep_byte), 0);
      EXPECT_TRUE(received().bytes == c.delivered);
      EXPECT_EQ(zq::g_legacy.reader.output.delivered_count, c.delivered.size()) << "delivered count";
      // No conversion drops a byte, so the difference cannot go below zero. "\n\n" with L gives 4
      // delivered, 2 decoded, 2 inserted.
      EXPECT_EQ(zq::g_legacy.reader.output.inserted_count, c.delivered.size() - c.decoded.size()) << "inserted count";
      // The CRC covers the bytes as decoded; original_size + inserted = delivered.
      EXPECT_EQ(FLS_ZQD(), 0) << WZQERR();
      END_ZQD();
    }
  }
}

// FLS_ZQD judges what was counted: a CRC or a size that the decoded bytes
// do not give is reported, and the file stands at the next entry whatever
// the verdict.
TEST_F(OutputStage, VerificationOfTheCounts) {
  Bytes data = bytes_of("line one\nline two\n");
  TestEntry good = stored_entry("good", data);
  TestEntry bad_crc = good;
  bad_crc.name = "crc";
  bad_crc.crc ^= 1;
  TestEntry bad_size = good;
  bad_size.name = "size";
  bad_size.original_size += 1;
  TestEntry m18_bad_size = coded_entry("m18", 18, data, encode18(data));
  // The header now says 17 bytes while the stream holds 18, and the CRC still covers all 18.
  m18_bad_size.original_size -= 1;
  TestArchive a;
  a.entries = {good, bad_crc, bad_size, m18_bad_size, good};
  std::string path = dir.file("a.zq");
  write_file(path, a.bytes());
  // A stream that decodes beyond original_size stops at its last byte: DO_ZQD
  // itself reports the size, the bytes up to it delivered.
  struct Step {
    const char* name;
    int options;
    int decode_code;
    int result;
    int code;
  };
  // The first step inserts two CRs and must still pass: 18 + 2 = 20 delivered. For "m18" the 17
  // bytes let through agree with the altered size, so FLS_ZQD finds only the CRC wrong.
  Step steps[] = {{"good", L, 0, 0, 0},
                  {"crc", 0, 0, -1, ZQ_ERR_CRC},
                  {"size", 0, 0, -1, ZQ_ERR_SIZE},
                  {"m18", 0, ZQ_ERR_SIZE, -1, ZQ_ERR_CRC},
                  {"good", 0, 0, 0, 0}};
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(HDR_ZQD(s.name, s.options), 0);
    clear_received();
    ASSERT_EQ(DO_ZQD(keep_byte), s.decode_code == 0 ? 0 : -1);
    if (s.decode_code != 0) {
      // Read before FLS_ZQD, which reports a different code for this entry.
      EXPECT_EQ(WZQERR(), s.decode_code);
      EXPECT_EQ(received().bytes, Bytes(data.begin(), data.end() - 1));
    }
    EXPECT_EQ(FLS_ZQD(), s.result);
    if (s.result != 0) {
      EXPECT_EQ(WZQERR(), s.code);
    }
  }
  END_ZQD();
}

}  // namespace
