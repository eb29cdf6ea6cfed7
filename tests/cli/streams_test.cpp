// "-" as an archive and as a file: standard input read directly when it is
// a file and through a private spool when it is a pipe, the archive of
// create written to standard output, and no temporary file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "zq_runner.h"

namespace {

using zqcli::Feed;
using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;
using zqcli::zq_fed;

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.file("spool").c_str(), 0700);
    write_text(dir_.file("notes.txt"), zqcli::lines(150000));  // several 64 KiB blocks through the spool
    write_text(dir_.file("Other.TXT"), "other\n");
    ASSERT_EQ(zq({"c", "arch.zq", "notes.txt", "Other.TXT"}, dir_.path()).status, 0);
    archive_ = read_text(dir_.file("arch.zq"));
  }
  std::string spool() const { return dir_.file("spool"); }

  zqtest::TempDir dir_;
  std::string archive_;
};

// The archive on standard output is the very archive create writes to a
// path, and nothing else reaches standard output.
TEST_F(Streams, CreateToStandardOutputWritesTheSameArchive) {
  zqcli::Run run = zq_fed({"c", "-", "notes.txt", "Other.TXT"}, dir_.path(), "", Feed::file, spool());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, archive_);
  EXPECT_FALSE(zqtest::file_exists(dir_.file("-.zq")));
  EXPECT_TRUE(names_in(spool()).empty());
  // -v lists on standard error then, since standard output holds the archive.
  zqcli::Run verbose = zq_fed({"c", "-v", "-", "notes.txt"}, dir_.path(), "", Feed::file, spool());
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("notes.txt"), std::string::npos) << verbose.err;
  ASSERT_EQ(zq({"c", "one.zq", "notes.txt"}, dir_.path()).status, 0);
  EXPECT_EQ(verbose.out, read_text(dir_.file("one.zq")));
  // The names of standard output are "-": the archive is written to the
  // stream, not made beside a name in /dev.
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    zqcli::Run named = zq_fed({"c", name, "notes.txt", "Other.TXT"}, dir_.path(), "", Feed::file, spool());
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, archive_);
  }
}

TEST_F(Streams, EveryReadingCommandTakesStandardInput) {
  struct Row {
    std::vector<std::string> args;
    std::string out_has;
  };
  const Row rows[] = {
      {{"list", "-"}, "other.txt"},
      {{"test", "-"}, "standard input: 2 entries tested, all OK"},
      {{"cat", "-", "other.txt"}, "other\n"},
      {{"info", "-"}, "entries         2"},
      // The names of standard input are "-" itself, in zq.exe too.
      {{"list", "/dev/stdin"}, "notes.txt"},
      {{"test", "/dev/stdin"}, "standard input: 2 entries tested, all OK"},
      {{"info", "/dev/fd/0"}, "entries         2"},
  };
  for (Feed feed : {Feed::pipe, Feed::file}) {
    for (const Row& r : rows) {
      SCOPED_TRACE((feed == Feed::pipe ? "pipe: " : "file: ") + r.args[0] + " " + r.args[1]);
      zqcli::Run run = zq_fed(r.args, dir_.path(), archive_, feed, spool());
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find(r.out_has), std::string::npos) << run.out;
    }
    zqcli::Run x = zq_fed({"x", "-C", "spool", "-"}, dir_.path(), archive_, feed, spool());
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(read_text(dir_.file("spool/notes.txt")), zqcli::lines(150000));
    EXPECT_EQ(names_in(spool()), (std::vector<std::string>{"notes.txt", "other.txt"})) << "and no spool file";
    for (const std::string& name : names_in(spool())) unlink((spool() + "/" + name).c_str());
  }
  // What is no archive is reported as from standard input.
  zqcli::Run junk = zq_fed({"list", "-"}, dir_.path(), "no archive here", Feed::pipe, spool());
  EXPECT_EQ(junk.status, 1);
  EXPECT_NE(junk.err.find("zq: standard input: "), std::string::npos) << junk.err;
}

TEST_F(Streams, AFileFromStandardInputNeedsAName) {
  zqcli::Run named = zq_fed({"c", "in.zq", "--as", "Piped.txt", "-", "Other.TXT"}, dir_.path(),
                            zqcli::lines(70000), Feed::pipe, spool());
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(zq({"p", "in.zq", "piped.txt"}, dir_.path()).out, zqcli::lines(70000));
  EXPECT_TRUE(names_in(spool()).empty());
  zqcli::Run dev = zq_fed({"c", "dev.zq", "--as", "dev.txt", "/dev/stdin"}, dir_.path(), "from /dev/stdin\n",
                          Feed::pipe, spool());
  ASSERT_EQ(dev.status, 0) << dev.err;
  EXPECT_EQ(zq({"p", "dev.zq", "dev.txt"}, dir_.path()).out, "from /dev/stdin\n");

  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const Refusal refusals[] = {
      {{"c", "no.zq", "-"}, "zq: standard input: needs a name to be stored under: give it with --as NAME"},
      {{"c", "no.zq", "/dev/fd/0"}, "zq: standard input: needs a name to be stored under"},
      {{"c", "no.zq", "--as", "a", "-", "--as", "b", "-"}, "zq: standard input: can be stored once only"},
      {{"c", "no.zq", "--as", "a"}, "'--as' names the FILE after it, and no FILE follows"},
      {{"c", "--as", "a", "no.zq", "x"}, "'--as' names the FILE after it, not the archive"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    zqcli::Run run = zq_fed(r.args, dir_.path(), "data\n", Feed::pipe, spool());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_FALSE(zqtest::file_exists(dir_.file("no.zq")));
  }
}

// Killed while it reads a pipe that has not ended, zq leaves nothing in the
// temporary directory: the spool file never had a name there for long.
TEST_F(Streams, AKilledSpoolLeavesNothing) {
  const std::string tmp = spool();
  const std::string part = archive_.substr(0, 1000);
  zqcli::Run run = zq({"list", "-"}, dir_.path(), [&] {
    int ends[2];
    if (pipe(ends) != 0) _exit(125);
    const pid_t zq_pid = getpid();
    if (fork() == 0) {
      close(ends[0]);
      if (write(ends[1], part.data(), part.size()) < 0) _exit(1);
      usleep(300000);
      if (getppid() == zq_pid) kill(zq_pid, SIGTERM);  // never another process, should zq be gone
      usleep(2000000);  // the pipe stays open until zq is gone
      _exit(0);
    }
    close(ends[1]);
    dup2(ends[0], 0);
    setenv("TMPDIR", tmp.c_str(), 1);
  });
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  EXPECT_TRUE(names_in(tmp).empty());
}

}  // namespace
