// Choosing entries: --exclude for every command that walks entries (and
// for the files of create), the NAME arguments of list, and list -q, which
// leaves out the heading and the totals and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;
using zqtest::bytes_of;
using zqtest::stored_entry;
using zqtest::TestArchive;

// The entry names of a listing, in its order: the lines of `list -q` that
// are not the start of a further archive.
std::vector<std::string> entries_of(const std::string& quiet_listing) {
  std::vector<std::string> names;
  for (size_t at = 0; at < quiet_listing.size();) {
    const size_t end = quiet_listing.find('\n', at);
    const std::string line = quiet_listing.substr(at, end - at);
    if (line.rfind("-- archive ", 0) != 0) names.push_back(line.substr(line.rfind("  ") + 2));
    at = end + 1;
  }
  return names;
}

std::vector<std::string> listed(const std::string& archive, const std::string& cwd) {
  zqcli::Run run = zq({"-q", "list", archive}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  return entries_of(run.out);
}

TEST(CreateExclude, FilesAndDirectoriesByNameOrPath) {
  zqtest::TempDir dir;
  for (const char* d : {"t", "t/build", "t/sub"}) mkdir(dir.file(d).c_str(), 0755);
  for (const char* f : {"t/keep.txt", "t/skip.o", "t/build/inner.txt", "t/sub/deep.o", "t/sub/Other.txt", "top.o",
                        "top.txt"}) {
    write_text(dir.file(f), std::string(f) + "\n");
  }
  struct Row {
    const char* label;
    std::vector<std::string> args;  // after "create out.zq"
    std::vector<std::string> stored;
  };
  const Row rows[] = {
      {"by_extension", {"-r", "--exclude", "*.o", "t"}, {"inner.txt", "keep.txt", "other.txt"}},
      {"a_directory_by_name", {"-r", "--exclude=build", "t"}, {"keep.txt", "skip.o", "other.txt", "deep.o"}},
      {"by_path", {"-r", "--exclude", "t/sub/*", "t"}, {"inner.txt", "keep.txt", "skip.o"}},
      {"the_walked_directory", {"-r", "--exclude", "t", "t", "top.txt"}, {"top.txt"}},
      {"repeated", {"-r", "--exclude", "*.o", "--exclude", "build", "t"}, {"keep.txt", "other.txt"}},
      {"an_operand", {"top.o", "top.txt", "--exclude", "*.o"}, {"top.txt"}},
      {"an_operand_with_slash", {"-r", "t/", "--exclude", "t"}, {}},
      // Files are matched as they are named, case and all.
      {"case_counts", {"-r", "--exclude", "other.txt", "t/sub"}, {"other.txt", "deep.o"}},
      {"classes", {"-r", "--exclude", "[kK]eep.txt", "--exclude", "*[.]o", "t/sub", "t/keep.txt"}, {"other.txt"}},
      {"nothing_matches", {"top.txt", "--exclude", "*.zip"}, {"top.txt"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<std::string> args = {"create", "out.zq"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    zqcli::Run run = zq(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listed("out.zq", dir.path()), r.stored);
  }
  // Exclusions come before the name checks: a file left out cannot collide.
  write_text(dir.file("t/sub/keep.txt"), "a second keep.txt\n");
  EXPECT_EQ(zq({"c", "clash.zq", "-r", "t"}, dir.path()).status, 2);
  zqcli::Run apart = zq({"c", "clash.zq", "-r", "t", "--exclude", "t/sub/keep.txt"}, dir.path());
  ASSERT_EQ(apart.status, 0) << apart.err;
  EXPECT_EQ(zq({"p", "clash.zq", "keep.txt"}, dir.path()).out, "t/keep.txt\n");
}

// An operand is matched by the name it is stored under, which begins after
// its last "/", "\\" or ":" (a file name that Windows cannot hold, so this
// is a test of the native zq only).
TEST(CreateExcludeOperand, MatchedByTheNameItIsStoredUnder) {
  zqtest::TempDir dir;
  write_text(dir.file("odd:mid.txt"), "mid\n");
  write_text(dir.file("top.txt"), "top\n");
  ASSERT_EQ(zq({"create", "all.zq", "odd:mid.txt", "top.txt"}, dir.path()).status, 0);
  EXPECT_EQ(listed("all.zq", dir.path()), (std::vector<std::string>{"mid.txt", "top.txt"}));
  zqcli::Run run = zq({"create", "out.zq", "odd:mid.txt", "top.txt", "--exclude", "mid.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(listed("out.zq", dir.path()), std::vector<std::string>{"top.txt"});
}

// Two archives in one file; the second keeps its names' case (variant 18).
class Chosen : public ::testing::Test {
 protected:
  void SetUp() override {
    TestArchive folded;
    for (const char* n : {"GPL-2", "GPL-3", "LGPL-3", "readme"}) folded.entries.push_back(stored_entry(n, bytes_of(std::string(n) + "\n")));
    TestArchive kept;
    kept.variant = 18;
    kept.entries = {stored_entry("Notes", bytes_of("Notes\n")), stored_entry("gpl-3", bytes_of("kept gpl-3\n"))};
    zqtest::Bytes bytes = folded.bytes();
    zqtest::append(bytes, kept.bytes());
    zqtest::write_file(dir_.file("two.zq"), bytes);
    mkdir(dir_.file("out").c_str(), 0755);
  }
  zqtest::TempDir dir_;
};

TEST_F(Chosen, ExcludeInEveryReadingCommand) {
  struct Row {
    const char* label;
    std::vector<std::string> args;  // the command and its options; two.zq and the NAMEs follow
    std::vector<std::string> names;
    int status;
    std::string out;                   // list: the names, one a line; cat, test: standard output
    std::vector<std::string> written;  // extract
  };
  const Row rows[] = {
      {"list", {"list", "--exclude", "gpl*"}, {}, 0, "lgpl-3\nreadme\nNotes\n", {}},
      {"list_case_kept", {"list", "--exclude", "GPL*", "--exclude", "notes"}, {}, 0, "lgpl-3\nreadme\nNotes\ngpl-3\n", {}},
      {"list_with_names", {"list", "--exclude=*3"}, {"*gpl*", "readme"}, 0, "gpl-2\nreadme\n", {}},
      {"extract", {"x", "-C", "out", "--exclude", "*gpl*"}, {}, 0, "", {"Notes", "readme"}},
      {"extract_names", {"x", "-C", "out", "--exclude", "GPL-3"}, {"gpl*"}, 0, "", {"gpl-2", "gpl-3"}},
      {"cat", {"p", "--exclude", "gpl-2", "--exclude", "lgpl*"}, {"*gpl*"}, 0, "GPL-3\nkept gpl-3\n", {}},
      {"test", {"t", "--exclude", "*"}, {}, 0, "two.zq: 0 entries tested, all OK\n", {}},
      {"test_some", {"t", "-j", "2", "--exclude", "[gl]*"}, {}, 0, "two.zq: 2 entries tested, all OK\n", {}},
      // A NAME that finds its entry is no error when --exclude leaves it out.
      {"name_found_then_excluded", {"t", "--exclude", "readme"}, {"readme"}, 0, "two.zq: 0 entries tested, all OK\n", {}},
      {"name_unmatched", {"p", "--exclude", "readme"}, {"readme", "bsd"}, 1, "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<std::string> args = r.args;
    if (r.args[0] == "list") args.insert(args.begin(), "-q");
    args.push_back("two.zq");
    args.insert(args.end(), r.names.begin(), r.names.end());
    zqcli::Run run = zq(args, dir_.path());
    EXPECT_EQ(run.status, r.status) << run.err;
    if (r.args[0] == "list") {
      std::string names;
      for (const std::string& n : entries_of(run.out)) names += n + "\n";
      EXPECT_EQ(names, r.out) << run.out;
    } else if (r.args[0] == "x") {
      EXPECT_EQ(names_in(dir_.file("out")), r.written) << run.err;
      for (const std::string& n : r.written) std::remove(dir_.file("out/" + n).c_str());
    } else {
      EXPECT_EQ(run.out, r.out);
    }
    EXPECT_EQ(run.err.empty(), r.status == 0) << run.err;
  }
}

TEST_F(Chosen, ListTakesNamesAndPatterns) {
  zqcli::Run all = zq({"list", "two.zq"}, dir_.path());
  ASSERT_EQ(all.status, 0) << all.err;
  zqcli::Run run = zq({"list", "two.zq", "gpl-3", "[lN]*"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The full listing's lines of the entries chosen, every archive's start
  // still shown, and totals over the entries listed.
  std::string want;
  for (size_t at = 0; at < all.out.size();) {
    const size_t end = all.out.find('\n', at) + 1;
    const std::string line = all.out.substr(at, end - at);
    at = end;
    const std::string name = line.substr(line.rfind("  ") + 2);
    if (line.rfind("  Original", 0) == 0 || line.rfind("-- archive 2 at offset ", 0) == 0 ||
        line.rfind("----------", 0) == 0 || name == "gpl-3\n" || name == "lgpl-3\n" || name == "Notes\n") {
      want += line;
    }
  }
  want += "        30         30     0.0%  4 entries\n";
  EXPECT_EQ(run.out, want) << all.out;

  // A NAME that matches nothing is an error, as for extract; the others are
  // still listed, in text and in JSON.
  for (const char* form : {"text", "json"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> args = {"list", "two.zq", "readme", "bsd*", "mit"};
    if (std::string(form) == "json") args.insert(args.begin() + 1, "--json");
    zqcli::Run some = zq(args, dir_.path());
    EXPECT_EQ(some.status, 1);
    EXPECT_NE(some.out.find("readme"), std::string::npos) << some.out;
    EXPECT_EQ(some.out.find("gpl"), std::string::npos) << some.out;
    EXPECT_EQ(some.err,
              "zq: two.zq: \"bsd*\": no entry matches this pattern\n"
              "zq: two.zq: \"mit\": no entry of that name was found\n");
  }
}

TEST_F(Chosen, JsonListOfSomeEntries) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 to read JSON";
  zqcli::Run run = zq({"list", "--json", "--exclude", "lgpl*", "two.zq", "*gpl*"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  write_text(dir_.file("list.json"), run.out);
  const std::string check =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(\",\".join(\"/\".join(e[\"name\"] for e in a[\"entries\"]) for a in d[\"archives\"]), "
      "d[\"totals\"][\"entries\"])' " +
      dir_.file("list.json") + " > " + dir_.file("names.txt");
  ASSERT_EQ(std::system(check.c_str()), 0) << run.out;
  EXPECT_EQ(read_text(dir_.file("names.txt")), "gpl-2/gpl-3,gpl-3 3\n");
}

// -q drops the heading and the totals, and nothing else: the entry lines
// and the start of every further archive stay. JSON is data: -q leaves it.
TEST_F(Chosen, QuietListHasNoHeadingAndNoTotals) {
  zqcli::Run all = zq({"list", "two.zq"}, dir_.path());
  ASSERT_EQ(all.status, 0) << all.err;
  const size_t body = all.out.find('\n') + 1;
  const size_t totals = all.out.find("\n---------- ----------") + 1;
  ASSERT_GT(totals, body);
  const std::string entries = all.out.substr(body, totals - body);
  EXPECT_NE(entries.find("-- archive 2 at offset"), std::string::npos) << all.out;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-q", "list", "two.zq"},
                                                std::vector<std::string>{"l", "-q", "two.zq"},
                                                std::vector<std::string>{"list", "--quiet", "two.zq"}}) {
    zqcli::Run quiet = zq(args, dir_.path());
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, entries) << args[0] << " " << args[1];
  }
  EXPECT_EQ(zq({"-q", "list", "--json", "two.zq"}, dir_.path()).out, zq({"list", "--json", "two.zq"}, dir_.path()).out);
  // Errors are still told.
  zqcli::Run missing = zq({"-q", "list", "two.zq", "mit"}, dir_.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(entries_of(missing.out).empty()) << missing.out;
  EXPECT_NE(missing.err.find("\"mit\""), std::string::npos);
}

}  // namespace
