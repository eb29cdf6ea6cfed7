// A zq built without libarchive or libcrypto: export, import and the
// digests say what is missing and which package brings it, write nothing,
// and leave every other command as it was. These run against such a build,
// named by ZQ_CLI_EXE, with ZQ_CLI_WITHOUT naming what it lacks
// ("libarchive", "libcrypto" or both): the test zq_without_libraries makes
// them, and zq.exe is always one (tests/windows/zq_exe.cmake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export_tools.h"
#include "zq_runner.h"

namespace {

using zqcli::zq;

bool built_without(const char* library) {
  const char* without = std::getenv("ZQ_CLI_WITHOUT");
  return without != nullptr && std::string(without).find(library) != std::string::npos;
}

class WithoutLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!built_without("libarchive") && !built_without("libcrypto")) {
      GTEST_SKIP() << "runs against a zq built without libarchive or libcrypto (ZQ_CLI_WITHOUT)";
    }
    zqcli::write_text(dir_.file("a.txt"), "some text\n");
    ASSERT_EQ(zq({"create", "a.zq", "a.txt"}, dir_.path()).status, 0);
  }

  // The run refused with a usage error, saying each of phrases, with
  // nothing on standard output and no file beside those before it.
  void refused(const std::vector<std::string>& args, const std::vector<std::string>& phrases) {
    const std::vector<std::string> before = zqcli::names_in(dir_.path());
    const zqcli::Run run = zq(args, dir_.path());
    const std::string shown = args[0] + " " + args[1];
    EXPECT_EQ(run.status, 2) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
    for (const std::string& p : phrases) EXPECT_NE(run.err.find(p), std::string::npos) << shown << ": " << p << "\n" << run.err;
    EXPECT_EQ(zqcli::names_in(dir_.path()), before) << shown;
  }

  zqtest::TempDir dir_;
};

TEST_F(WithoutLibraries, ExportAndImportNameLibarchiveAndWriteNothing) {
  if (!built_without("libarchive")) GTEST_SKIP() << "this zq has libarchive";
  zqcli::write_text(dir_.file("in.tar"), std::string(1024, '\0'));
  const char* built = "is not available: this zq was built without libarchive";
  refused({"export", "a.zq", "out.tar"}, {std::string("zq export ") + built, "libarchive-dev"});
  refused({"export", "--no-manifest", "a.zq", "-"}, {std::string("zq export ") + built});
  refused({"import", "in.tar", "out.zq"}, {std::string("zq import ") + built, "libarchive-dev"});
  // The commands that need neither are untouched.
  const zqcli::Run cat = zq({"cat", "a.zq", "a.txt"}, dir_.path());
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, "some text\n");
}

TEST_F(WithoutLibraries, DigestsNameLibcryptoAndTheManifestNeedsThem) {
  if (!built_without("libcrypto")) GTEST_SKIP() << "this zq has libcrypto";
  const char* built = "zq was built without SHA-256 digests";
  refused({"test", "--digest", "a.zq"}, {built, "libssl-dev"});
  refused({"list", "--json", "--digest", "a.zq"}, {built, "libssl-dev"});
  EXPECT_EQ(zq({"test", "a.zq"}, dir_.path()).status, 0);
  if (built_without("libarchive")) return;

  // With libarchive alone: a file without a manifest goes out and back in;
  // one with a manifest is refused, as its digests cannot be checked.
  refused({"export", "a.zq", "out.tar"}, {built, "export with --no-manifest to leave it out"});
  zqcli::Run run = zq({"export", "--no-manifest", "a.zq", "out.tar"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  run = zq({"import", "out.tar", "back.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(zq({"cat", "back.zq", "a.txt"}, dir_.path()).out, "some text\n");

  ZQ_REQUIRE_PROGRAM("tar");
  zqcli::write_text(dir_.file("zq-manifest.json"),
                    "{\"manifest\": \"zq-manifest\", \"version\": 1, \"entries\": [{\"name_hex\": \"612e747874\", "
                    "\"member_size\": 10, \"member_sha256\": "
                    "\"" + std::string(64, '0') + "\"}]}");
  ASSERT_EQ(zqcli::shell(dir_.path(), "tar -cf m.tar zq-manifest.json a.txt"), 0);
  refused({"import", "m.tar", "m.zq"},
          {built, "its zq-manifest.json cannot be checked without SHA-256; import with --no-manifest"});
}

}  // namespace
