// create -T/--files-from: FILE names read from a list (a file or standard
// input), one a line or NUL-terminated with --null, each taken as a FILE
// given where the -T stands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::Feed;
using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;
using zqcli::zq_fed;

// The names in the archive, in its order.
std::string stored(const std::string& archive, const std::string& cwd) {
  zqcli::Run run = zq({"-q", "list", archive}, cwd);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string names;
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\n', at);
    const std::string line = run.out.substr(at, end - at);
    names += (names.empty() ? "" : "|") + line.substr(line.rfind("  ") + 2);
    at = end + 1;
  }
  return names;
}

class FilesFrom : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.file("d").c_str(), 0755);
    for (const char* f : {"a.txt", "b.txt", "c.txt", "two words.txt", "-", "d/in.txt", "d/skip.o"}) {
      write_text(dir_.file(f), std::string("data of ") + f + "\n");
    }
  }
  zqtest::TempDir dir_;
};

TEST_F(FilesFrom, ListsOfNames) {
  struct Row {
    const char* label;
    std::string list;               // written to list.txt
    std::vector<std::string> args;  // after "create out.zq"
    std::string stored;
  };
  const Row rows[] = {
      {"lines", "b.txt\ntwo words.txt\n", {"-T", "list.txt"}, "b.txt|two words.txt"},
      {"no_last_line_end", "b.txt\na.txt", {"--files-from", "list.txt"}, "b.txt|a.txt"},
      {"crlf_and_empty_lines", "b.txt\r\n\r\n\na.txt\r\n", {"--files-from=list.txt"}, "b.txt|a.txt"},
      // Where the -T stands among the FILEs.
      {"in_place", "b.txt\n", {"c.txt", "-T", "list.txt", "a.txt"}, "c.txt|b.txt|a.txt"},
      {"before_the_archive", "b.txt\n", {"a.txt"}, "b.txt|a.txt"},
      {"bundled", "b.txt\n", {"a.txt", "-Tlist.txt"}, "a.txt|b.txt"},
      {"twice", "b.txt\n", {"-T", "list.txt", "a.txt", "-T", "list2.txt"}, "b.txt|a.txt|c.txt"},
      {"null", std::string("two words.txt\0b.txt\0\0", 21), {"--null", "-T", "list.txt"}, "two words.txt|b.txt"},
      {"null_no_last", std::string("b.txt\0a.txt", 11), {"-T", "list.txt", "--null"}, "b.txt|a.txt"},
      // "-" in a list is the file of that name, not standard input.
      {"dash_is_a_file", "-\n", {"-T", "list.txt"}, "-"},
      {"directory_with_r", "d\n", {"-r", "-T", "list.txt"}, "in.txt|skip.o"},
      {"excluded", "d\na.txt\nb.txt\n", {"-r", "--exclude", "*.o", "--exclude", "a*", "-T", "list.txt"}, "in.txt|b.txt"},
  };
  write_text(dir_.file("list2.txt"), "c.txt\n");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    write_text(dir_.file("list.txt"), r.list);
    std::vector<std::string> args = {"create", "out.zq"};
    if (std::string(r.label) == "before_the_archive") args = {"create", "-T", "list.txt", "out.zq"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    zqcli::Run run = zq(args, dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(stored("out.zq", dir_.path()), r.stored);
  }
  // A line end in a path, as find -print0 gives it: in a directory's name,
  // since an entry name holds no control character.
  if (zqcli::zq_is_windows()) return;
  mkdir(dir_.file("new\nline").c_str(), 0755);
  write_text(dir_.file("new\nline/inner.txt"), "inner\n");
  write_text(dir_.file("list.txt"), std::string("new\nline/inner.txt\0", 19));
  zqcli::Run run = zq({"c", "out.zq", "--null", "-T", "list.txt"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(stored("out.zq", dir_.path()), "inner.txt");
}

// Standard input as the list, through "-" or /dev/stdin, from a pipe or a
// file; then it gives nothing else.
TEST_F(FilesFrom, StandardInput) {
  for (const char* name : {"-", "/dev/stdin", "/dev/fd/0"}) {
    for (Feed feed : {Feed::pipe, Feed::file}) {
      SCOPED_TRACE(std::string(name) + (feed == Feed::pipe ? " pipe" : " file"));
      zqcli::Run run = zq_fed({"c", "out.zq", "-T", name}, dir_.path(), "c.txt\na.txt\n", feed);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(stored("out.zq", dir_.path()), "c.txt|a.txt");
    }
  }
  zqcli::Run both = zq_fed({"c", "out.zq", "-T", "-", "--as", "x.txt", "-"}, dir_.path(), "a.txt\n", Feed::pipe);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("standard input gives one thing only"), std::string::npos) << both.err;
}

// A list that cannot be read, or names what cannot be stored, is refused
// before anything is written, with the other problems.
TEST_F(FilesFrom, RefusalsWriteNothing) {
  // Read no further than sixteen times the most entries an archive holds.
  std::string many;
  for (int i = 0; i <= 16 * 65535; ++i) many += "a.txt\n";
  struct Row {
    const char* label;
    std::string list;
    std::vector<std::string> args;  // after "create out.zq"
    std::string message;
  };
  const Row rows[] = {
      {"missing_list", "", {"-T", "absent.txt"}, "zq: absent.txt: cannot be read as a list of files: No such file"},
      {"list_is_a_directory", "", {"-T", "d"}, "zq: d: cannot be read as a list of files: "},
      {"nul_in_lines", std::string("a.txt\0b.txt\n", 12), {"-T", "list.txt"},
       "zq: list.txt: holds a NUL byte; give --null for a list of NUL-terminated names"},
      {"missing_file", "a.txt\nabsent.txt\n", {"-T", "list.txt"}, "zq: absent.txt: No such file or directory"},
      {"directory_without_r", "d\n", {"-T", "list.txt"}, "zq: d: is a directory; -r stores the files under it"},
      {"duplicate", "a.txt\n", {"a.txt", "-T", "list.txt"}, "as a.txt is"},
      {"empty_list", "\n\n", {"-T", "list.txt"}, "zq: no FILE given, and the lists of -T name none"},
      {"too_many_names", many, {"-T", "list.txt"},
       "zq: list.txt: names more than 1048560 files; an archive holds at most 65535 entries"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    write_text(dir_.file("list.txt"), r.list);
    const std::vector<std::string> before = names_in(dir_.path());
    std::vector<std::string> args = {"create", "out.zq"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    zqcli::Run run = zq(args, dir_.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_EQ(names_in(dir_.path()), before);
  }
}

}  // namespace
