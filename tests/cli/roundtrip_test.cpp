// zq on real files: create, list (text and JSON), test, extract and cat give
// back every byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::text_of;
using zqcli::write_text;
using zqcli::zq;

// What the listing must say of one input file. A method of -1 is left unchecked, as for the empty
// file, where either answer is accepted.
struct Sample {
  std::string name;
  std::string content;
  int method;  // what the writer must choose, or -1
};

// Built anew on each call, so the tests compare a second copy with the files SetUp wrote; the
// contents must come out the same each time. Order and count matter too: tests take notes.txt as
// [0] and large.txt as [3], and expect 5 entries. bytes.bin gives its length, 7, because its
// literal starts with a zero byte and would otherwise end there.
std::vector<Sample> samples() {
  return {
      {"notes.txt", "first line\nsecond line\n\nlast line without newline", 18},
      {"noise.bin", text_of(zqcli::noise(5000, 7)), 0},  // grows under LZW: stored
      {"empty", "", -1},
      {"large.txt", zqcli::lines(200000), 18},  // many write and read buffers
      {"bytes.bin", std::string("\0\x01\xff\x80\r\n\x1a", 7), 0},
  };
}

// gtest makes a new fixture for each test, so every test starts from its own directory and a
// freshly written arch.zq.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    args_ = {"create", "arch.zq"};
    for (const Sample& s : samples()) {
      write_text(dir_.file(s.name), s.content);
      args_.push_back(s.name);
    }
    zqcli::Run created = zq(args_, dir_.path());
    // A fatal failure in SetUp keeps the test body from running, so a broken create is reported
    // once and not as a string of read errors.
    ASSERT_EQ(created.status, 0) << created.err;
    ASSERT_EQ(created.err, "");
  }

  zqtest::TempDir dir_;
  std::vector<std::string> args_;
};

TEST_F(RoundTrip, ExtractGivesBackEveryByte) {
  // A directory apart from the inputs: what is read back under out/ can't be the original files,
  // which lie beside the archive.
  mkdir(dir_.file("out").c_str(), 0755);
  zqcli::Run run = zq({"x", "-C", "out", "arch.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected;
  for (const Sample& s : samples()) {
    EXPECT_EQ(read_text(dir_.file("out/" + s.name)), s.content) << s.name;
    expected.push_back(s.name);
  }
  // The lists are compared element by element, so the samples, which are not in name order, are
  // sorted first: bytes.bin, empty, large.txt, noise.bin, notes.txt.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_.file("out")), expected);  // and no temporary file
}

TEST_F(RoundTrip, ExtractNamedEntriesOnly) {
  mkdir(dir_.file("out").c_str(), 0755);
  // Here -C follows the archive name, where the test above puts it first; both places must work.
  zqcli::Run run = zq({"extract", "arch.zq", "-C", "out", "notes.txt", "empty"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_text(dir_.file("out/notes.txt")), samples()[0].content);
  EXPECT_EQ(zqtest::read_file(dir_.file("out/empty")).size(), 0u);
  // The exact list shows that the empty entry became a file and that the three entries not named
  // stayed out.
  EXPECT_EQ(names_in(dir_.file("out")), (std::vector<std::string>{"empty", "notes.txt"}));
}

TEST_F(RoundTrip, ListShowsSizesMethodsAndCrc) {
  zqcli::Run run = zq({"list", "arch.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const Sample& s : samples()) {
    zqtest::Bytes bytes = zqtest::bytes_of(s.content);
    char crc[8];
    // Four upper-case digits with leading zeros, as the column is compared as text: a CRC of 0x2F
    // must read 002F.
    std::snprintf(crc, sizeof crc, "%04X", zqtest::crc16(bytes));
    bool seen = false;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
      // The name is the last column, so a line belongs to a sample when it ends in that name with
      // a space before it. The space keeps a name from matching the tail of a longer one.
      if (line.size() < s.name.size() || line.compare(line.size() - s.name.size(), s.name.size(), s.name) != 0 ||
          line[line.size() - s.name.size() - 1] != ' ')
        continue;
      std::istringstream fields(line);
      unsigned long original = 0, stored = 0;
      std::string reduced, crc_field;
      int method = -1, line_length = -1;
      fields >> original >> stored >> reduced >> method >> line_length >> crc_field;
      EXPECT_EQ(original, s.content.size()) << line;
      if (s.method >= 0) {
        EXPECT_EQ(method, s.method) << line;
      }
      // A stored entry keeps its size: noise.bin must show 5000 in both size columns.
      if (s.method == 0) {
        EXPECT_EQ(stored, s.content.size()) << line;
      }
      EXPECT_EQ(crc_field, crc) << line;
      seen = true;
    }
    // The checks above run only on a matching line, so without this an entry left out of the
    // listing would pass.
    EXPECT_TRUE(seen) << s.name << " missing from\n" << run.out;
  }
}

TEST_F(RoundTrip, JsonListIsOneDocumentWithEveryEntry) {
  zqcli::Run run = zq({"list", "--json", "arch.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const Sample& s : samples()) {
    // Matched as literal text, so the key order and spacing count too. For notes.txt, 11 + 12 + 1
    // + 25 bytes, it ends in "original_size": 49.
    std::string entry = "{\"name\": \"" + s.name + "\", \"original_size\": " + std::to_string(s.content.size());
    EXPECT_NE(run.out.find(entry), std::string::npos) << entry << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("\"method\": 0"), std::string::npos);
  EXPECT_NE(run.out.find("\"method\": 18"), std::string::npos);
  // A JSON parser accepts it, when one is at hand.
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") == 0) {
    write_text(dir_.file("list.json"), run.out);
    // Python exits with a failure both when the text doesn't parse and when the first archive
    // hasn't 5 entries, so one status covers the two.
    std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "sys.exit(0 if len(d[\"archives\"][0][\"entries\"]) == 5 else 1)' " +
                        dir_.file("list.json");
    EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
  }
}

TEST_F(RoundTrip, TestPassesAndSaysSo) {
  zqcli::Run run = zq({"t", "arch.zq"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("5 entries tested, all OK"), std::string::npos) << run.out;
  zqcli::Run quiet = zq({"-q", "test", "arch.zq"}, dir_.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST_F(RoundTrip, CatWritesOneEntry) {
  zqcli::Run run = zq({"p", "arch.zq", "large.txt"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // large.txt is the longest sample, so this also covers output that goes through many buffers.
  EXPECT_EQ(run.out, samples()[3].content);
}

// The output failing stops decoding; what is reported is the write, not the
// stop the tool asked the reader for.
TEST_F(RoundTrip, CatToAFullDeviceReportsTheWrite) {
  if (!zqtest::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The callback puts /dev/full, where every write fails with ENOSPC, in place of standard output.
  // Its own failure exits with 125, which can't be taken for the 2 expected of zq.
  zqcli::Run run = zq({"p", "arch.zq", "large.txt"}, dir_.path(), [] {
    const int fd = open("/dev/full", O_WRONLY);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(125);
  });
  EXPECT_EQ(run.status, 2) << run.err;
  // The whole of standard error is compared, so a second message about the stopped decoding would
  // fail the test.
  EXPECT_EQ(run.err, std::string("zq: standard output: ") + std::strerror(ENOSPC) + "\n");
}

TEST_F(RoundTrip, CrlfConversionOfAWrittenEntry) {
  zqcli::Run run = zq({"cat", "--crlf", "arch.zq", "notes.txt"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // Each of the three newlines gains a carriage return, the empty line's included, and the
  // unfinished last line gains nothing: 49 bytes become 52.
  EXPECT_EQ(run.out, "first line\r\nsecond line\r\n\r\nlast line without newline");
}

TEST(Create, VerboseListsEachEntryAndNamesAreReadLowerCased) {
  zqtest::TempDir dir;
  write_text(dir.file("README"), zqcli::lines(3000));
  zqcli::Run run = zq({"c", "-v", "docs", "README"}, dir.path());  // no dot: docs.zq
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("readme"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("3000 ->"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("compressed"), std::string::npos) << run.out;
  ASSERT_TRUE(zqtest::file_exists(dir.file("docs.zq")));
  mkdir(dir.file("out").c_str(), 0755);
  // The archive name without a dot must find docs.zq when reading as well, and -C takes its value
  // attached.
  ASSERT_EQ(zq({"x", "-Cout", "docs"}, dir.path()).status, 0);
  EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"readme"});
}

TEST(Create, ReplacesAnExistingArchive) {
  zqtest::TempDir dir;
  zqtest::write_file(dir.file("arch.zq"), zqcli::old_archive("old contents\n"));
  write_text(dir.file("a.txt"), "alpha\n");
  ASSERT_EQ(zq({"create", "arch.zq", "a.txt"}, dir.path()).status, 0);
  zqcli::Run run = zq({"cat", "arch.zq", "a.txt"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "alpha\n");
  // Status 1 for the old entry shows that create replaced the archive and did not add to it.
  EXPECT_EQ(zq({"cat", "arch.zq", "old.txt"}, dir.path()).status, 1);
  // The exact list also rules out a temporary or backup file left beside the archive.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt", "arch.zq"}));
}

// The writer stores an entry that grows in place of the attempt, so the
// archive holds its two headers and the bytes, nothing after them.
TEST(Create, AnEntryThatGrowsLeavesNothingOfTheAttempt) {
  zqtest::TempDir dir;
  const zqtest::Bytes data = zqcli::noise(100000, 3);
  zqtest::write_file(dir.file("noise.bin"), data);
  ASSERT_EQ(zq({"c", "arch.zq", "noise.bin"}, dir.path()).status, 0);
  const zqtest::Bytes archive = zqtest::read_file(dir.file("arch.zq"));
  // The two headers take 15 + 48 = 63 bytes, so 100000 bytes of noise must give 100063. Any
  // remains of the compressed attempt would make it longer.
  EXPECT_EQ(archive.size(), 15u + 48u + data.size());
  zqcli::Run run = zq({"p", "arch.zq", "noise.bin"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, text_of(data));
}

// The handle API takes long paths; zq no longer stops at 99 characters.
TEST(Create, ArchivePathsBeyondNinetyNineCharacters) {
  zqtest::TempDir dir;
  const std::string sub(120, 'd');
  mkdir(dir.file(sub).c_str(), 0755);
  write_text(dir.file("a.txt"), "alpha\n");
  // 120 + 1 + 100 = 221 characters, 224 with the extension. The length is split over a directory
  // and a file name because file systems commonly limit a single name to 255 bytes.
  const std::string archive = sub + "/" + std::string(100, 'a');  // no dot: ".zq" appended
  zqcli::Run created = zq({"c", archive, "a.txt"}, dir.path());
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_TRUE(zqtest::file_exists(dir.file(archive + ".zq")));
  zqcli::Run run = zq({"p", archive, "a.txt"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "alpha\n");
}

// Two archives in one file, with stray bytes (among them a broken signature)
// before and between them.
TEST(TwoArchives, ListInfoAndExtractSeeBoth) {
  zqtest::TempDir dir;
  write_text(dir.file("one.txt"), "first archive\n");
  write_text(dir.file("two.txt"), "second archive, first entry\n");
  write_text(dir.file("three.txt"), "second archive, second entry\n");
  ASSERT_EQ(zq({"c", "a.zq", "one.txt"}, dir.path()).status, 0);
  ASSERT_EQ(zq({"c", "b.zq", "two.txt", "three.txt"}, dir.path()).status, 0);
  std::string prefix = "junk\x06MIR";
  std::string a = read_text(dir.file("a.zq"));
  std::string between = std::string("\x06MIRA-", 6);
  std::string both = prefix + a + between + read_text(dir.file("b.zq"));
  write_text(dir.file("both.zq"), both);
  // The prefix is 8 bytes and the gap 6, so the first archive starts at 8 and the second at 14
  // plus the first one's size.
  size_t second = prefix.size() + a.size() + between.size();

  zqcli::Run info = zq({"info", "both.zq"}, dir.path());
  ASSERT_EQ(info.status, 0) << info.err;
  // The newline closes the number, so that offset 8 can't be matched by 80.
  EXPECT_NE(info.out.find("archive 1 at offset " + std::to_string(prefix.size()) + "\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("archive 2 at offset " + std::to_string(second) + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("entries         2"), std::string::npos) << info.out;

  zqcli::Run json = zq({"l", "--json", "both.zq"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"offset\": " + std::to_string(second)), std::string::npos) << json.out;

  mkdir(dir.file("out").c_str(), 0755);
  zqcli::Run run = zq({"x", "-C", "out", "both.zq"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // In name order, not archive order: three.txt comes before two.txt. Entries of both archives
  // land in the one directory.
  EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"one.txt", "three.txt", "two.txt"}));
  EXPECT_EQ(read_text(dir.file("out/three.txt")), "second archive, second entry\n");
}

}  // namespace
