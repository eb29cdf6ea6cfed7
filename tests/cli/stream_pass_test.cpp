// An archive on a pipe is read in one forward pass: no temporary file (a
// temporary directory that cannot be made changes nothing), a pipe cut
// anywhere is reported as the same file cut there, input without an archive
// is read to its end and refused, and -j hands the entries to its threads
// with their bytes held in memory within --spool-limit, giving what one
// thread gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::Feed;
using zqcli::names_in;
using zqcli::read_text;
using zqcli::text_of;
using zqcli::write_text;
using zqcli::zq;
using zqcli::zq_fed;

// Where zq could make no temporary directory: spooling would fail.
constexpr const char* kNoTmp = "/nonexistent-zq-tmp";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class StreamPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // A compressed entry (its stream ends with padding), a stored one, an
    // empty one and many small ones, the last compressed.
    names_ = {"lines.txt", "noise.bin", "empty"};
    write_text(dir_.file("lines.txt"), zqcli::lines(120000));
    write_text(dir_.file("noise.bin"), text_of(zqcli::noise(90000, 4)));
    write_text(dir_.file("empty"), "");
    for (int i = 0; i < 12; ++i) {
      names_.push_back("small" + std::to_string(i) + ".txt");
      write_text(dir_.file(names_.back()), zqcli::lines(300 + 211 * i));
    }
    std::vector<std::string> args = {"c", "arch.zq"};
    args.insert(args.end(), names_.begin(), names_.end());
    ASSERT_EQ(zq(args, dir_.path()).status, 0);
    archive_ = read_text(dir_.file("arch.zq"));
  }

  zqtest::TempDir dir_;
  std::vector<std::string> names_;
  std::string archive_;
};

TEST_F(StreamPass, EveryReadingCommandNeedsNoTemporaryFile) {
  const std::vector<std::vector<std::string>> commands = {
      {"list", "-"}, {"info", "-"}, {"test", "-j", "1", "-"}, {"test", "-j", "4", "-"},
      {"cat", "-", "small3.txt"}, {"x", "-j", "4", "-C", "out", "-"}};
  mkdir(dir_.file("out").c_str(), 0700);
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    zqcli::Run piped = zq_fed(args, dir_.path(), archive_, Feed::pipe, kNoTmp);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
  }
  EXPECT_EQ(zq_fed({"cat", "-", "small3.txt"}, dir_.path(), archive_, Feed::pipe, kNoTmp).out,
            read_text(dir_.file("small3.txt")));
  for (const std::string& name : names_) EXPECT_EQ(read_text(dir_.file("out/" + name)), read_text(dir_.file(name)));
}

// Names asked in another order than the file's need nothing to go back:
// every command takes the entries in the order of the file.
TEST_F(StreamPass, NamesInAnotherOrderThanTheFilesAreReadInOnePass) {
  const std::vector<std::string> asked = {"small9.txt", "small2.txt", "lines.txt"};
  std::vector<std::string> cat = {"cat", "-"};
  cat.insert(cat.end(), asked.begin(), asked.end());
  zqcli::Run out = zq_fed(cat, dir_.path(), archive_, Feed::pipe, kNoTmp);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, read_text(dir_.file("lines.txt")) + read_text(dir_.file("small2.txt")) +
                         read_text(dir_.file("small9.txt")));
  mkdir(dir_.file("some").c_str(), 0700);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> x = {"x", "-f", "-j", jobs, "-C", "some", "-"};
    x.insert(x.end(), asked.begin(), asked.end());
    zqcli::Run extracted = zq_fed(x, dir_.path(), archive_, Feed::pipe, kNoTmp);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(names_in(dir_.file("some")), (std::vector<std::string>{"lines.txt", "small2.txt", "small9.txt"}));
    std::vector<std::string> t = {"test", "-j", jobs, "-"};
    t.insert(t.end(), asked.begin(), asked.end());
    zqcli::Run tested = zq_fed(t, dir_.path(), archive_, Feed::pipe, kNoTmp);
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_EQ(tested.out, "standard input: 3 entries tested, all OK\n");
  }
  for (const std::string& name : asked) EXPECT_EQ(read_text(dir_.file("some/" + name)), read_text(dir_.file(name)));
}

// Bytes with no archive in them, as much as a disk would not want to keep:
// read to their end through the pipe, and refused.
TEST_F(StreamPass, InputWithoutAnArchiveIsReadToItsEndAndRefused) {
  const std::string zeros(48 << 20, '\0');
  zqcli::Run run = zq_fed({"test", "-"}, dir_.path(), zeros, Feed::pipe, kNoTmp);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zq: standard input: no archive was found in the file"), std::string::npos) << run.err;
}

// A pipe that ends early, at every cut point of a table: what zq says of it
// is what it says of the same bytes in a file, and it always fails (exit
// 1), a method-18 stream cut inside its last bytes of padding included.
TEST_F(StreamPass, APipeThatEndsEarlyIsReportedAsTheCutFileIs) {
  const size_t size = archive_.size();
  std::vector<size_t> cuts = {0, 1, 14, 15, 16, 40, 62, 63, 64, 65, size / 7, size / 3, size / 2, size - 9000};
  for (size_t k = 1; k <= 6; ++k) cuts.push_back(size - k);
  for (size_t c = 500; c < size; c += size / 17) cuts.push_back(c);
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size));
    const std::string part = archive_.substr(0, cut);
    write_text(dir_.file("cut.zq"), part);
    for (const char* command : {"list", "test"}) {
      SCOPED_TRACE(command);
      zqcli::Run file = zq({command, "cut.zq"}, dir_.path());
      zqcli::Run pipe = zq_fed({command, "-"}, dir_.path(), part, Feed::pipe, kNoTmp);
      EXPECT_EQ(file.status, 1) << file.err;
      EXPECT_EQ(pipe.status, file.status);
      EXPECT_EQ(pipe.err, replaced(file.err, "cut.zq", "standard input"));
      EXPECT_EQ(pipe.out, replaced(file.out, "cut.zq", "standard input"));
    }
    zqcli::Run threads = zq_fed({"test", "-j", "3", "-"}, dir_.path(), part, Feed::pipe, kNoTmp);
    zqcli::Run one = zq_fed({"test", "-j", "1", "-"}, dir_.path(), part, Feed::pipe, kNoTmp);
    EXPECT_EQ(threads.status, one.status);
    EXPECT_EQ(threads.err, one.err);
    EXPECT_EQ(threads.out, one.out);
  }
}

// -j over a pipe, with limits that hold every entry, some of them at a
// time, none but the small ones, or none: the files, the lines of -v, the
// messages and the status are those of one thread, also for a damaged
// entry and an entry name that comes twice.
TEST_F(StreamPass, ThreadsOverAPipeGiveWhatOneThreadGivesWithinTheLimit) {
  std::string damaged = archive_;
  // A byte of the stored entry's data: its CRC fails.
  const size_t at = damaged.find(text_of(zqcli::noise(90000, 4)).substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  damaged[at + 5000] = static_cast<char>(damaged[at + 5000] ^ 0x55);

  for (const std::string* input : {&archive_, &damaged}) {
    SCOPED_TRACE(input == &archive_ ? "whole" : "damaged");
    mkdir(dir_.file("one").c_str(), 0700);
    zqcli::Run one = zq_fed({"x", "-v", "-j", "1", "-C", "one", "-"}, dir_.path(), *input, Feed::pipe, kNoTmp);
    zqcli::Run tested = zq_fed({"test", "-j", "1", "-"}, dir_.path(), *input, Feed::pipe, kNoTmp);
    EXPECT_EQ(one.status, input == &archive_ ? 0 : 1) << one.err;
    for (const char* limit : {"64M", "100K", "20K", "0"}) {
      SCOPED_TRACE(limit);
      const std::string out = std::string("many") + limit;
      mkdir(dir_.file(out).c_str(), 0700);
      zqcli::Run many = zq_fed({"x", "-v", "-j", "4", "--spool-limit", limit, "-C", out, "-"}, dir_.path(), *input,
                               Feed::pipe, kNoTmp);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.out, replaced(one.out, "one/", out + "/"));
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(names_in(dir_.file(out)), names_in(dir_.file("one")));
      for (const std::string& name : names_in(dir_.file("one"))) {
        EXPECT_EQ(read_text(dir_.file(out + "/" + name)), read_text(dir_.file("one/" + name))) << name;
      }
      zqcli::Run test_many =
          zq_fed({"test", "-j", "4", "--spool-limit=" + std::string(limit), "-"}, dir_.path(), *input, Feed::pipe, kNoTmp);
      EXPECT_EQ(test_many.status, tested.status);
      EXPECT_EQ(test_many.out, tested.out);
      EXPECT_EQ(test_many.err, tested.err);
      for (const std::string& name : names_in(dir_.file(out))) unlink(dir_.file(out + "/" + name).c_str());
    }
    for (const std::string& name : names_in(dir_.file("one"))) unlink(dir_.file("one/" + name).c_str());
  }
}

TEST_F(StreamPass, TheSpoolLimitTakesASize) {
  struct Row {
    const char* value;
    bool good;
  };
  const Row rows[] = {{"0", true}, {"4096", true}, {"8K", true}, {"3M", true}, {"1G", true},
                      {"", false}, {"K", false},   {"5X", false}, {"-1", false}, {"99999999999999999", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    zqcli::Run run = zq_fed({"test", "--spool-limit", r.value, "-"}, dir_.path(), archive_, Feed::pipe, kNoTmp);
    EXPECT_EQ(run.status, r.good ? 0 : 2) << run.err;
    if (!r.good) {
      EXPECT_NE(run.err.find("option '--spool-limit' needs a size"), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(zq({"list", "--spool-limit", "1M", "arch.zq"}, dir_.path()).status, 2) << "list holds nothing";
}

}  // namespace
