// Interrupted (SIGINT, which is Ctrl-C to zq.exe under wine too), create
// leaves no archive and no temporary one, and an archive that stood under
// the name is untouched; extract leaves whole files and no temporary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;

// What an interrupted zq exits with: killed by the signal on POSIX; on
// Windows the status of a process that Ctrl-C ends (STATUS_CONTROL_C_EXIT),
// of which a POSIX parent sees the low byte.
int interrupted_status() { return zqcli::zq_is_windows() ? (0xC000013A & 0xFF) : 128 + SIGINT; }

// In zq's child, just before zq starts: a watcher that sends SIGINT to zq
// 20 ms after ready() holds (looked at every millisecond, for ten seconds at
// most), and only while zq is still its parent. Not at once: wine, which
// turns the signal into Ctrl-C, can itself crash on one that comes while
// it starts the threads of -j.
template <typename Ready>
void interrupt_when(Ready ready) {
  const pid_t zq_pid = getpid();
  if (fork() != 0) return;
  for (int i = 0; i < 10000 && !ready(); ++i) usleep(1000);
  usleep(20000);
  if (getppid() == zq_pid) kill(zq_pid, SIGINT);
  _exit(0);
}

bool has_new_name(const std::string& dir, const std::vector<std::string>& before) {
  return names_in(dir).size() > before.size();
}

TEST(Interrupted, CreateLeavesTheOldArchiveAndNoTemporary) {
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    zqtest::TempDir dir;
    const zqtest::Bytes old = zqcli::old_archive("the old archive\n");
    zqtest::write_file(dir.file("arch.zq"), old);
    std::vector<std::string> args = {"create", jobs, "arch.zq"};
    for (int i = 0; i < 8; ++i) {
      const std::string name = "part" + std::to_string(i) + ".txt";
      write_text(dir.file(name), zqcli::lines(8 << 20));
      args.push_back(name);
    }
    const std::vector<std::string> before = names_in(dir.path());
    // Interrupted once the temporary archive stands beside arch.zq.
    zqcli::Run run = zqcli::zq(args, dir.path(), [&] { interrupt_when([&] { return has_new_name(dir.path(), before); }); });
    EXPECT_EQ(run.status, interrupted_status()) << run.err;
    EXPECT_EQ(names_in(dir.path()), before) << run.err;
    EXPECT_EQ(zqtest::read_file(dir.file("arch.zq")), old);
  }
}

TEST(Interrupted, ExtractLeavesWholeFilesAndNoTemporary) {
  zqtest::TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  constexpr int kEntries = 40;
  const std::string big = zqcli::lines(4 << 20);
  zqtest::TestArchive archive;
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) {
    names.push_back("f" + std::to_string(i));
    archive.entries.push_back(zqtest::stored_entry(names.back(), zqtest::bytes_of(big)));
    write_text(out + "/" + names.back(), "old\n");
  }
  zqtest::write_file(dir.file("arch.zq"), archive.bytes());
  // Interrupted once the first file has been replaced, long before the last.
  zqcli::Run run = zqcli::zq({"x", "-f", "-j1", "-C", "out", "arch.zq"}, dir.path(), [&] {
    interrupt_when([&] {
      struct stat st {};
      return stat((out + "/f0").c_str(), &st) == 0 && st.st_size > 4;
    });
  });
  EXPECT_EQ(run.status, interrupted_status()) << run.err;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names_in(out), names);
  int replaced = 0;
  for (const std::string& name : names) {
    const std::string text = read_text(out + "/" + name);
    if (text == big) {
      ++replaced;
    } else {
      EXPECT_EQ(text, "old\n") << name;
    }
  }
  EXPECT_GT(replaced, 0);
  EXPECT_LT(replaced, kEntries);  // stopped on the way
}

}  // namespace
