// zq info shows the header fields as the archive holds them, in either byte
// order.
#include <gtest/gtest.h>

#include <cstdlib>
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

namespace {

// info --json: one document whose fields are those of the text, read back
// by a JSON parser; the archive's path escaped as JSON requires, whatever
// bytes it holds.
TEST(Info, JsonDocument) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 to read JSON";
  zqtest::TempDir dir;
  zqtest::TestArchive first;
  first.entries.push_back(zqtest::stored_entry("one", zqtest::bytes_of("1\n")));
  zqtest::TestArchive second;
  second.writer_level = 16;
  second.variant = 19;
  second.ebcdic_names = 1;
  second.byte_order = 0;
  second.no_verify = 1;
  zqtest::Bytes bytes = first.bytes();
  zqtest::append(bytes, zqtest::bytes_of("between"));
  const size_t offset = bytes.size();
  zqtest::append(bytes, second.bytes());
  // Quote, backslash, a tab and a byte that is no UTF-8.
  const std::string name = zqcli::zq_is_windows() ? "we'ird.zq" : "we\"ird\\\t\xff.zq";
  zqtest::write_file(dir.file(name), bytes);
  zqcli::Run run = zqcli::zq({"info", "--json", name}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  zqcli::write_text(dir.file("info.json"), run.out);
  const std::string show =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
      "print(ascii(d[\"archive\"])); "
      "[print(a[\"offset\"], a[\"format_version\"], a[\"writer_level\"], a[\"variant\"], a[\"ebcdic_names\"], "
      "a[\"byte_order\"], a[\"no_verify\"], a[\"entries\"], len(a)) for a in d[\"archives\"]]' " +
      dir.file("info.json") + " > " + dir.file("fields.txt");
  ASSERT_EQ(std::system(show.c_str()), 0) << run.out;
  const std::string shown_name = zqcli::zq_is_windows() ? "\"we'ird.zq\"" : "'we\"ird\\\\\\t\\xff.zq'";
  EXPECT_EQ(zqcli::read_text(dir.file("fields.txt")),
            shown_name + "\n"
            "0 4 17 17 False little-endian False 1 8\n" +
            std::to_string(offset) + " 4 16 19 True big-endian True 0 8\n")
      << run.out;

  // No archive in the file: still a document, with no archive in it.
  zqcli::write_text(dir.file("none.bin"), "no archive here");
  zqcli::Run none = zqcli::zq({"info", "--json", "none.bin"}, dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "{\n  \"archive\": \"none.bin\",\n  \"archives\": []\n}\n");
  EXPECT_NE(none.err.find("zq: none.bin: "), std::string::npos);
}

}  // namespace
