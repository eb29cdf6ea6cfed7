// NAME arguments of extract, cat and test: names and shell patterns,
// matched ignoring case where the archive folds names, each one that
// matches nothing reported; and the small conveniences around them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;
using zqtest::bytes_of;
using zqtest::stored_entry;
using zqtest::TestArchive;

// Written by zq (variant 17: readers see the names lower-cased) and by hand
// with variant 18, whose names keep their case.
class Patterns : public ::testing::Test {
 protected:
  // Each source file holds its own name as its text, without a newline, so output shows which
  // entry it came from and in which case the name was written. A failed ASSERT here keeps the test
  // body from running.
  void SetUp() override {
    for (const char* f : {"GPL-2", "GPL-3", "LGPL-3", "Apache-2.0", "a[1].txt"}) write_text(dir_.file(f), f);
    ASSERT_EQ(zq({"c", "folded.zq", "GPL-2", "GPL-3", "LGPL-3", "Apache-2.0", "a[1].txt"}, dir_.path()).status, 0);
    TestArchive kept;
    kept.variant = 18;
    kept.entries = {stored_entry("GPL-3", bytes_of("kept case\n")), stored_entry("gpl-3.old", bytes_of("old\n"))};
    zqtest::write_file(dir_.file("kept.zq"), kept.bytes());
    mkdir(dir_.file("out").c_str(), 0755);
  }
  zqtest::TempDir dir_;
};

TEST_F(Patterns, ChooseTheEntriesToExtract) {
  struct Row {
    const char* label;
    std::vector<std::string> names;
    const char* archive;
    int status;
    std::vector<std::string> written;
    const char* message;  // on standard error, or ""
  };
  // A pattern has to cover the whole name: "gpl*" leaves out lgpl-3, which "*GPL-?" takes. As a
  // pattern "a[1].txt" would stand for a1.txt, yet it must also find the entry spelled just so. In
  // kept.zq "gpl-3" fits neither GPL-3, for its case, nor gpl-3.old, for its length. An argument
  // without a match gives status 1 but does not hold back the others, so gpl-2 is still written
  // beside "bsd*".
  const Row rows[] = {
      {"star", {"gpl*"}, "folded.zq", 0, {"gpl-2", "gpl-3"}, ""},
      {"as_on_disk", {"GPL-3"}, "folded.zq", 0, {"gpl-3"}, ""},
      {"folded_pattern", {"*GPL-?"}, "folded.zq", 0, {"gpl-2", "gpl-3", "lgpl-3"}, ""},
      {"class", {"[al]*"}, "folded.zq", 0, {"a[1].txt", "apache-2.0", "lgpl-3"}, ""},
      {"literal_bracket", {"a[1].txt"}, "folded.zq", 0, {"a[1].txt"}, ""},
      {"escaped", {"GPL\\-2"}, "folded.zq", 0, {"gpl-2"}, ""},
      {"one_unmatched", {"gpl-2", "bsd*"}, "folded.zq", 1, {"gpl-2"}, "zq: folded.zq: \"bsd*\": no entry matches this pattern"},
      {"missing_name", {"mit"}, "folded.zq", 1, {}, "zq: folded.zq: \"mit\": no entry of that name was found"},
      {"case_kept", {"gpl-3"}, "kept.zq", 1, {}, "\"gpl-3\": no entry of that name was found"},
      {"case_kept_pattern", {"GPL*"}, "kept.zq", 0, {"GPL-3"}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // A fresh directory for each row: files left by an earlier row would be in the way of the
    // extraction and would show up in the names compared below.
    zqtest::TempDir out;
    std::vector<std::string> args = {"x", "-C", out.path(), r.archive};
    args.insert(args.end(), r.names.begin(), r.names.end());
    zqcli::Run run = zq(args, dir_.path());
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_EQ(names_in(out.path()), r.written);
    if (r.message[0] != '\0') {
      EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
  }
}

// The arguments pick entries but do not order or repeat them. "GPL-*" takes the first two and
// "lgpl-3" the third, and their texts run together because none ends in a newline. For test, "*-3"
// takes gpl-3 and lgpl-3, hence the count of 2.
TEST_F(Patterns, CatAndTestToo) {
  zqcli::Run cat = zq({"p", "folded.zq", "GPL-*", "lgpl-3"}, dir_.path());
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, "GPL-2GPL-3LGPL-3") << "in the order of the file";
  zqcli::Run test = zq({"t", "folded.zq", "*-3"}, dir_.path());
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("folded.zq: 2 entries tested, all OK"), std::string::npos) << test.out;
  zqcli::Run unmatched = zq({"t", "folded.zq", "*.zip"}, dir_.path());
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_NE(unmatched.out.find("0 entries tested, all OK"), std::string::npos) << "the archive is not damaged";
  EXPECT_NE(unmatched.err.find("\"*.zip\": no entry matches this pattern"), std::string::npos) << unmatched.err;
}

// A pattern chooses entries; it never makes a refused name acceptable.
TEST_F(Patterns, MatchAllStillRefusesHostileNames) {
  // Extracted into out/, the name ../escape would land beside out in dir_, which is where the last
  // check looks for it. The entry named fine shows that one refusal does not stop the rest, though
  // the status becomes 1.
  TestArchive hostile;
  hostile.entries = {stored_entry("../escape", bytes_of("evil\n")), stored_entry("fine", bytes_of("ok\n"))};
  zqtest::write_file(dir_.file("hostile.zq"), hostile.bytes());
  zqcli::Run run = zq({"x", "-C", "out/", "hostile.zq", "*"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(names_in(dir_.file("out")), std::vector<std::string>{"fine"});
  EXPECT_FALSE(zqtest::file_exists(dir_.file("escape")));
}

TEST_F(Patterns, VerboseAndKeep) {
  // A text other than the archived "GPL-3", so that the later read can tell a kept file from a
  // replaced one.
  write_text(dir_.file("out/gpl-3"), "mine\n");
  zqcli::Run refused = zq({"x", "-C", "out", "folded.zq", "gpl*"}, dir_.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("out/gpl-3: a file of that name exists; not overwritten (use -f to replace it, -k to keep it)"),
            std::string::npos)
      << refused.err;
  ASSERT_EQ(read_text(dir_.file("out/gpl-2")), "GPL-2") << "the other entry is still extracted";
  // With gpl-2 gone and gpl-3 still there, the next run has one file to write and one to keep, and
  // -v must report both.
  unlink(dir_.file("out/gpl-2").c_str());
  zqcli::Run kept = zq({"x", "-k", "-v", "-C", "out", "folded.zq", "gpl*"}, dir_.path());
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(kept.out, "out/gpl-2\nout/gpl-3: exists, kept\n");
  EXPECT_EQ(read_text(dir_.file("out/gpl-3")), "mine\n");
  // No names given, so all five entries are meant: two exist by now and are kept, three are
  // written, and without -v none of it is reported.
  zqcli::Run quiet = zq({"x", "-k", "-C", "out", "folded.zq"}, dir_.path());
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  // Keeping and replacing contradict each other, so the two options together are refused as a
  // usage error.
  EXPECT_EQ(zq({"x", "-k", "-f", "folded.zq"}, dir_.path()).status, 2);
}

TEST_F(Patterns, ListTotalsAndHexCrc) {
  zqcli::Run run = zq({"l", "folded.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // Five stored entries of the lengths of their names: 5+5+6+10+8 bytes.
  EXPECT_NE(run.out.find("\n        34         34     0.0%  5 entries\n"), std::string::npos) << run.out;
  zqcli::Run json = zq({"l", "--json", "folded.zq"}, dir_.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"totals\": {\"entries\": 5, \"original_size\": 34, \"stored_size\": 34"), std::string::npos)
      << json.out;
  // Each entry's CRC both ways, the same number.
  for (size_t at = json.out.find("\"crc\": "); at != std::string::npos; at = json.out.find("\"crc\": ", at + 1)) {
    // The 7 skips the key, colon and space; stoul stops at the first character that is not a
    // digit, so the rest of the report may follow.
    const unsigned decimal = static_cast<unsigned>(std::stoul(json.out.substr(at + 7)));
    const size_t hex_at = json.out.find("\"crc_hex\": \"", at);
    ASSERT_NE(hex_at, std::string::npos);
    // The 12 skips the key up to and including the opening quote of its value. Four hex digits are
    // read, and the closing quote expected at 16 proves there are no more, so leading zeros must
    // be printed.
    EXPECT_EQ(std::stoul(json.out.substr(hex_at + 12, 4), nullptr, 16), decimal);
    EXPECT_EQ(json.out.substr(hex_at + 16, 1), "\"");
  }
}

// Tried with a dot in the name and without, since the message must repeat the argument just as it
// was given. For create, a.txt does exist, so the directory in the archive's place is the only
// thing to refuse.
TEST(ArchiveArgument, ADirectoryIsSaidToBeOne) {
  zqtest::TempDir dir;
  mkdir(dir.file("tree").c_str(), 0755);
  mkdir(dir.file("tree.d").c_str(), 0755);
  for (const char* arg : {"tree", "tree.d"}) {
    SCOPED_TRACE(arg);
    for (const char* command : {"list", "x", "t"}) {
      zqcli::Run run = zq({command, arg}, dir.path());
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find(std::string("zq: ") + arg + ": is a directory, not an archive"), std::string::npos)
          << run.err;
    }
  }
  write_text(dir.file("a.txt"), "a\n");
  zqcli::Run create = zq({"c", "tree.d", "a.txt"}, dir.path());
  EXPECT_EQ(create.status, 2);
  EXPECT_NE(create.err.find("zq: tree.d: is a directory; the archive needs a file name"), std::string::npos)
      << create.err;
}

}  // namespace
