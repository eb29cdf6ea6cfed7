// The three conversions through extract and cat.
#include <gtest/gtest.h>

#include <string>

#include "zq_runner.h"

namespace {

struct Conversion {
  const char* label;
  const char* option;
  std::string data;
  uint16_t line_length;
  std::string expected;
};

class Converted : public ::testing::TestWithParam<Conversion> {};

// The entry is stored, so the bytes in data reach the conversion unchanged. Both commands must
// give the same expected bytes, cat on its output and extract in the file it writes.
TEST_P(Converted, ByExtractAndCat) {
  const Conversion& c = GetParam();
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  zqtest::TestEntry e = zqtest::stored_entry("e.txt", zqtest::bytes_of(c.data));
  e.line_length = c.line_length;
  archive.entries.push_back(e);
  zqtest::write_file(dir.file("arch.zq"), archive.bytes());

  zqcli::Run cat = zqcli::zq({"cat", c.option, "arch.zq", "e.txt"}, dir.path());
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, c.expected);
  zqcli::Run x = zqcli::zq({"extract", c.option, "arch.zq"}, dir.path());
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(zqcli::read_text(dir.file("e.txt")), c.expected);
}

// With line length 3, "ABCDEFG" is broken after C and after F, and the short last line G gets no
// line end. A length of 0 leaves the data unbroken even with the option given.
INSTANTIATE_TEST_SUITE_P(
    Options, Converted,
    ::testing::Values(Conversion{"crlf", "--crlf", "ab\ncd\n", 2, "ab\r\ncd\r\n"},
                      // EBCDIC "AB", the EBCDIC newline 0x25, "1".
                      Conversion{"ebcdic", "--ebcdic", "\xc1\xc2\x25\xf1", 2, "AB\n1"},
                      Conversion{"fixed_lines", "--fixed-lines", "ABCDEFG", 3, "ABC\r\nDEF\r\nG"},
                      Conversion{"fixed_lines_off", "--fixed-lines", "ABCDEFG", 0, "ABCDEFG"}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.label); });

// The bytes become A, newline, B. The newline is written as CR LF but counts as one byte of the
// line, so A and the newline fill the length of 2 and a second CR LF follows before B.
TEST(Converted, OptionsCombine) {
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  zqtest::TestEntry e = zqtest::stored_entry("e", zqtest::bytes_of("\xc1\x25\xc2"));
  e.line_length = 2;
  archive.entries.push_back(e);
  zqtest::write_file(dir.file("arch.zq"), archive.bytes());
  zqcli::Run run = zqcli::zq({"p", "--ebcdic", "--crlf", "--fixed-lines", "arch.zq", "e"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "A\r\n\r\nB");
}

}  // namespace
