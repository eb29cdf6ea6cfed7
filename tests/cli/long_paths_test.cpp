// Paths far beyond the 260 characters that Windows once took: an archive
// made, listed and extracted deep in a tree, by a relative path as by -C.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

// Makes six nested directories with 60-letter names, then creates, lists and extracts an archive
// at the bottom, once with -j1 and once with -j2. All runs start in the top directory, so the long
// relative path has to work as input, as archive and as the argument of -C.
TEST(LongPaths, CreateListAndExtractDeepInATree) {
  zqtest::TempDir dir;
  std::string deep;
  for (int level = 0; level < 6; ++level) {
    deep += (level == 0 ? "" : "/") + std::string(60, static_cast<char>('a' + level));
    ASSERT_EQ(mkdir(dir.file(deep).c_str(), 0755), 0);
  }
  // Six names of 60 letters and five slashes make 365 characters, not counting the path of dir in
  // front.
  ASSERT_GT(deep.size(), 360u);
  zqcli::write_text(dir.file(deep + "/inside.txt"), zqcli::lines(20000));
  zqcli::write_text(dir.file("near.txt"), "near\n");
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    const std::string archive = deep + "/arch.zq";
    zqcli::Run created = zqcli::zq({"create", jobs, archive, deep + "/inside.txt", "near.txt"}, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    zqcli::Run listed = zqcli::zq({"list", archive}, dir.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("inside.txt"), std::string::npos) << listed.out;
    ASSERT_EQ(mkdir(dir.file(deep + "/out").c_str(), 0755), 0);
    zqcli::Run extracted = zqcli::zq({"x", jobs, "-C", deep + "/out", archive}, dir.path());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(zqcli::read_text(dir.file(deep + "/out/inside.txt")), zqcli::lines(20000));
    EXPECT_EQ(zqcli::names_in(dir.file(deep + "/out")), (std::vector<std::string>{"inside.txt", "near.txt"}));
    EXPECT_EQ(zqcli::names_in(dir.file(deep)), (std::vector<std::string>{"arch.zq", "inside.txt", "out"}));
    // The next pass needs the tree as this one found it: mkdir of out must succeed again, and
    // rmdir takes only an empty directory, so the files go first.
    for (const char* name : {"/out/inside.txt", "/out/near.txt", "/arch.zq"}) unlink(dir.file(deep + name).c_str());
    rmdir(dir.file(deep + "/out").c_str());
  }
}

}  // namespace
