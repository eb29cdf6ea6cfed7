// The progress bar: on a terminal and for entries over 1 MiB only, and never
// with -q.
#include <gtest/gtest.h>

#include <string>

#include "zq_runner.h"

namespace {

// Runs zq with its output on a terminal and off it, and looks for the bar on standard error. The
// two inputs lie on either side of the 1 MiB limit: 3 << 20 is 3 MiB, 1 << 19 is half of one.
class ProgressBar : public ::testing::Test {
 protected:
  void SetUp() override {
    zqcli::write_text(dir_.file("big.txt"), zqcli::lines(3 << 20));
    zqcli::write_text(dir_.file("small.txt"), zqcli::lines(1 << 19));
  }
  zqtest::TempDir dir_;
};

// Only fixed pieces of the bar are looked for, as speed and percentage differ from run to run.
TEST_F(ProgressBar, ShownForLargeEntriesOnATerminal) {
  zqcli::Run created = zqcli::zq_on_terminal({"c", "arch.zq", "big.txt"}, dir_.path());
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_NE(created.err.find("big.txt ["), std::string::npos) << created.err;
  EXPECT_NE(created.err.find("MiB/s"), std::string::npos) << created.err;
  zqcli::Run tested = zqcli::zq_on_terminal({"t", "arch.zq"}, dir_.path());
  ASSERT_EQ(tested.status, 0) << tested.err;
  EXPECT_NE(tested.err.find("%"), std::string::npos) << tested.err;
  EXPECT_EQ(zqcli::zq({"x", "-C", "/nonexistent", "arch.zq"}, dir_.path()).status, 2);
}

// Each run takes away one condition and keeps the others: size, then loudness, then the terminal.
// The last run extracts the big.zq that the quiet one made, so their order matters, and needs -f
// because big.txt is still there.
TEST_F(ProgressBar, NotForSmallEntriesNotWithQuietNotOffATerminal) {
  zqcli::Run small = zqcli::zq_on_terminal({"c", "small.zq", "small.txt"}, dir_.path());
  ASSERT_EQ(small.status, 0);
  EXPECT_EQ(small.err, "");
  zqcli::Run quiet = zqcli::zq_on_terminal({"-q", "c", "big.zq", "big.txt"}, dir_.path());
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  zqcli::Run piped = zqcli::zq({"x", "-f", "big.zq"}, dir_.path());
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(zqcli::read_text(dir_.file("big.txt")), zqcli::lines(3 << 20));
}

}  // namespace
