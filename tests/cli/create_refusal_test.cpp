// zq create refuses before anything is written, and a file that cannot be
// read abandons the whole archive: the old archive stays, no temporary file
// is left.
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

struct Refusal {
  const char* label;
  std::vector<std::string> files;  // created before the run ("/" at the end: a directory)
  std::vector<std::string> args;   // after "create arch.zq"
  const char* message;
};

class CreateRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(CreateRefuses, WithExitTwoAndNothingWritten) {
  const Refusal& r = GetParam();
  zqtest::TempDir dir;
  write_text(dir.file("arch.zq"), "the old archive");
  mkdir(dir.file("d1").c_str(), 0755);
  mkdir(dir.file("d2").c_str(), 0755);
  for (const std::string& f : r.files) write_text(dir.file(f), "data of " + f + "\n");
  std::vector<std::string> before = names_in(dir.path());
  std::vector<std::string> args = {"create", "arch.zq"};
  args.insert(args.end(), r.args.begin(), r.args.end());
  zqcli::Run run = zq(args, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zq: arch.zq: not written"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir.file("arch.zq")), "the old archive");
  EXPECT_EQ(names_in(dir.path()), before);
}

const std::string kLong33 = "abcdefghijklmnopqrstuvwxyz0123456";

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefuses,
    ::testing::Values(
        Refusal{"long_name", {kLong33}, {kLong33}, "is longer than 32 bytes"},
        Refusal{"duplicate", {"d1/same.txt", "d2/same.txt"}, {"d1/same.txt", "d2/same.txt"},
                "would be stored under the name \"same.txt\", as d1/same.txt is"},
        Refusal{"case", {"Readme.txt", "d1/README.TXT"}, {"Readme.txt", "d1/README.TXT"}, "differs only in case"},
        Refusal{"missing", {"a.txt"}, {"a.txt", "absent.txt"}, "absent.txt: No such file or directory"},
        Refusal{"directory", {"a.txt"}, {"a.txt", "d1"}, "d1: is a directory"},
        Refusal{"control", {std::string("bad\x01name")}, {std::string("bad\x01name")}, "control character"},
        Refusal{"not_regular", {}, {"/dev/null"}, "/dev/null: is not a regular file"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// /proc/self/mem opens as a regular file and fails on the first read: the
// failure comes after the writer session has begun.
TEST(CreateAbandons, WhenAFileCannotBeRead) {
  zqtest::TempDir dir;
  write_text(dir.file("arch.zq"), "the old archive");
  write_text(dir.file("good.txt"), zqcli::lines(100000));
  zqcli::Run run = zq({"create", "arch.zq", "good.txt", "/proc/self/mem"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zq: /proc/self/mem: cannot be read: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zq: arch.zq: not written; nothing was changed"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir.file("arch.zq")), "the old archive");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"arch.zq", "good.txt"}));
}

TEST(CreateAbandons, WhenAFileCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
  zqtest::TempDir dir;
  write_text(dir.file("good.txt"), "good\n");
  write_text(dir.file("locked.txt"), "locked\n");
  chmod(dir.file("locked.txt").c_str(), 0);
  zqcli::Run run = zq({"create", "arch.zq", "good.txt", "locked.txt"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("locked.txt: Permission denied"), std::string::npos) << run.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"good.txt", "locked.txt"}));
}

// The temporary archive stands in the archive's own directory.
TEST(CreateAbandons, InAnotherDirectoryToo) {
  zqtest::TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  write_text(dir.file("good.txt"), "good\n");
  zqcli::Run run = zq({"c", "sub/arch.zq", "good.txt", "/proc/self/mem"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(names_in(dir.file("sub")).empty());
}

}  // namespace
