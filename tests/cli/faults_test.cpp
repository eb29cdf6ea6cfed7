// System calls that fail as signals and disks make them fail (a preloaded
// shim, fault_shim/): an interrupted close or lseek is no failure of the
// file, and a staging directory that cannot be opened once made is not left
// behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zq_runner.h"

#if defined(ZQ_FAULT_SHIM)

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;

// In zq's child: the shim preloaded with the faults named.
std::function<void()> with_faults(const std::string& faults) {
  return [faults] {
    setenv("LD_PRELOAD", ZQ_FAULT_SHIM, 1);
    setenv("ZQ_TEST_FAULT", faults.c_str(), 1);
    // A sanitized zq accepts a library loaded ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  };
}

bool is_staging_name(const std::string& name) {
  return name.rfind(".zq-", 0) == 0 && name.size() > 6 && name.compare(name.size() - 2, 2, ".d") == 0;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zqcli::zq_is_windows()) GTEST_SKIP() << "the shim is preloaded into POSIX zq only";
    write_text(dir.file("a.txt"), zqcli::lines(300000));
    // Noise grows under the coder: its entry is read again, stored.
    zqtest::write_file(dir.file("noise.bin"), zqcli::noise(70000, 7));
    write_text(dir.file("c.txt"), "");
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  }
  zqtest::TempDir dir;
};

TEST_F(Faults, InterruptedCloseAndSeekAreNoFailure) {
  for (const char* fault : {"close_eintr", "lseek_eintr", "close_eintr,lseek_eintr"}) {
    SCOPED_TRACE(fault);
    zqcli::Run created = zqcli::zq({"create", "arch.zq", "a.txt", "noise.bin", "c.txt"}, dir.path(), with_faults(fault));
    ASSERT_EQ(created.status, 0) << created.err;
    zqcli::Run tested = zqcli::zq({"test", "arch.zq"}, dir.path(), with_faults(fault));
    EXPECT_EQ(tested.status, 0) << tested.err;
    // A pipe on standard input is spooled and read back from the start.
    const std::string archive = read_text(dir.file("arch.zq"));
    zqcli::Run piped = zqcli::zq_fed({"test", "-"}, dir.path(), archive, zqcli::Feed::pipe, dir.path(), with_faults(fault));
    EXPECT_EQ(piped.status, 0) << piped.err;
    // -f replaces the files extracted before: through staging directories.
    for (int round = 0; round < 2; ++round) {
      zqcli::Run extracted = zqcli::zq({"x", "-f", "-C", "out", "arch.zq"}, dir.path(), with_faults(fault));
      ASSERT_EQ(extracted.status, 0) << extracted.err;
    }
    EXPECT_EQ(read_text(dir.file("out/a.txt")), read_text(dir.file("a.txt")));
    EXPECT_EQ(read_text(dir.file("out/noise.bin")), read_text(dir.file("noise.bin")));
    EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"a.txt", "c.txt", "noise.bin"}));
  }
}

TEST_F(Faults, StagingDirectoryThatCannotBeOpenedGoes) {
  ASSERT_EQ(zqcli::zq({"create", "arch.zq", "a.txt", "noise.bin", "c.txt"}, dir.path()).status, 0);
  ASSERT_EQ(zqcli::zq({"x", "-C", "out", "arch.zq"}, dir.path()).status, 0);
  write_text(dir.file("out/a.txt"), "old");
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    zqcli::Run run = zqcli::zq({"x", "-f", jobs, "-C", "out", "arch.zq"}, dir.path(), with_faults("staging_eio"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_text(dir.file("out/a.txt")), read_text(dir.file("a.txt")));
    for (const std::string& name : names_in(dir.file("out"))) EXPECT_FALSE(is_staging_name(name)) << name;
    EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"a.txt", "c.txt", "noise.bin"}));
  }
}

}  // namespace

#endif
