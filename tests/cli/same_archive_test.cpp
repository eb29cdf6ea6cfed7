// zq.exe and the zq of this build write the same archive, byte for byte,
// from the same files: by one writer and by -j, to a file and to standard
// output, a directory walked by -r, and a name of UTF-8 taken through the
// wide calls and back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::read_text;
using zqcli::write_text;

TEST(SameArchive, FromZqExeAsFromTheNativeZq) {
  if (!zqcli::zq_is_windows()) GTEST_SKIP() << "compares zq.exe (ZQ_CLI_EXE) with the native zq";
  zqtest::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("tree").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("tree/sub").c_str(), 0755), 0);
  write_text(dir.file("notes.txt"), zqcli::lines(300000));
  write_text(dir.file("noise.bin"), zqcli::text_of(zqcli::noise(70000, 3)));
  write_text(dir.file("crlf.txt"), "one\r\ntwo\r\n\x1a" "after the end-of-file byte\r\n");
  write_text(dir.file("empty"), "");
  write_text(dir.file("caf\xC3\xA9 \xE2\x82\xAC.txt"), "UTF-8 name\n");
  write_text(dir.file("tree/b.txt"), zqcli::lines(5000));
  write_text(dir.file("tree/sub/a.txt"), "in a subdirectory\n");
  const std::vector<std::string> files = {"notes.txt", "noise.bin", "crlf.txt", "empty", "caf\xC3\xA9 \xE2\x82\xAC.txt"};
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"create", jobs, "mine.zq"};
    args.insert(args.end(), files.begin(), files.end());
    args.push_back("-r");
    args.push_back("tree");
    zqcli::Run windows = zqcli::zq(args, dir.path());
    ASSERT_EQ(windows.status, 0) << windows.err;
    args[2] = "native.zq";
    zqcli::Run native = zqcli::native_zq(args, dir.path());
    ASSERT_EQ(native.status, 0) << native.err;
    const std::string expected = read_text(dir.file("native.zq"));
    EXPECT_EQ(read_text(dir.file("mine.zq")), expected);
    args[2] = "-";
    zqcli::Run to_stdout = zqcli::zq(args, dir.path());
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, expected);
  }
  // And what zq.exe lists of it, the UTF-8 name included, is what the native zq lists.
  EXPECT_EQ(zqcli::zq({"list", "mine.zq"}, dir.path()).out, zqcli::native_zq({"list", "mine.zq"}, dir.path()).out);
}

}  // namespace
