// zq info shows the header fields as the archive holds them, in either byte
// order.
#include <gtest/gtest.h>

#include <string>

#include "zq_runner.h"

namespace {

TEST(Info, HeaderFieldsOfAForeignArchive) {
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  archive.writer_level = 16;
  archive.variant = 18;
  archive.ebcdic_names = 1;
  archive.byte_order = 0;  // big-endian: entry_count 0x0102 as 01 02
  archive.no_verify = 1;
  for (int i = 0; i < 258; ++i) {
    archive.entries.push_back(zqtest::stored_entry(std::string("\xc1") + static_cast<char>(0xF0 + i % 10), {}));
  }
  zqtest::Bytes bytes = zqtest::bytes_of("leading bytes");
  zqtest::append(bytes, archive.bytes());
  zqtest::write_file(dir.file("foreign.zq"), bytes);

  zqcli::Run run = zqcli::zq({"info", "foreign.zq"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "archive 1 at offset 13\n"
            "  format version  4\n"
            "  writer level    16\n"
            "  variant         18\n"
            "  EBCDIC names    yes\n"
            "  byte order      big-endian\n"
            "  no_verify       yes\n"
            "  entries         258\n");
  // The names are translated from EBCDIC and keep their case (variant 18).
  zqcli::Run list = zqcli::zq({"list", "foreign.zq"}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find(" A7\n"), std::string::npos) << list.out;
}

}  // namespace

namespace {

// A second archive anywhere after the first: where its header straddles the
// reader's scan reads (64 KiB less 15 bytes each, from the end of the first
// archive) and far beyond; found where it stands, and its entry read.
TEST(Info, ArchivesAcrossTheReadersScanBlocks) {
  zqtest::TestArchive first;
  first.entries.push_back(zqtest::stored_entry("one", zqtest::bytes_of("1\n")));
  const size_t end = first.bytes().size();
  const size_t read = 65536 - 15;
  for (size_t second : {end + read - 7, end + read - 3, end + read, size_t{65536 + 15 - 7}, size_t{3 * 65536 + 40}}) {
    zqtest::TempDir dir;
    zqtest::TestArchive two;
    two.entries.push_back(zqtest::stored_entry("two", zqtest::bytes_of("2\n")));
    zqtest::Bytes bytes = first.bytes();
    bytes.resize(second, 0);
    zqtest::append(bytes, two.bytes());
    zqtest::write_file(dir.file("both.zq"), bytes);
    zqcli::Run run = zqcli::zq({"info", "both.zq"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("archive 2 at offset " + std::to_string(second) + "\n"), std::string::npos)
        << second << "\n" << run.out;
    zqcli::Run cat = zqcli::zq({"cat", "both.zq", "two"}, dir.path());
    EXPECT_EQ(cat.out, "2\n") << second;
  }
}

}  // namespace
