// A create sweeps the directory its archive goes to of what killed runs
// left there: temporary archives of killed creates, temporary files and
// staging directories of killed extracts. Only what no live zq holds and
// what has not changed for an hour goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::write_text;

bool is_writer_temp(const std::string& name) { return name.size() == 11 && name.compare(0, 5, "ZQTMP") == 0; }

std::vector<std::string> writer_temps(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : names_in(dir)) {
    if (is_writer_temp(name)) names.push_back(name);
  }
  return names;
}

// A create killed (SIGKILL) once its temporary archive stands in dir: the
// names it left.
std::vector<std::string> killed_create(const std::string& dir, const std::string& jobs) {
  const std::vector<std::string> before = writer_temps(dir);
  zqcli::Run run = zqcli::zq({"create", jobs, "arch.zq", "a.txt", "b.txt", "c.txt", "d.txt"}, dir, [&] {
    const pid_t zq_pid = getpid();
    if (fork() != 0) return;
    for (int i = 0; i < 10000 && writer_temps(dir).size() == before.size(); ++i) usleep(1000);
    usleep(20000);
    if (getppid() == zq_pid) kill(zq_pid, SIGKILL);
    _exit(0);
  });
  EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
  std::vector<std::string> left;
  for (const std::string& name : writer_temps(dir)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) left.push_back(name);
  }
  return left;
}

// As touch -d: the modification time set seconds into the past.
void age(const std::string& path, long seconds) {
  const struct timeval then = {static_cast<time_t>(std::time(nullptr) - seconds), 0};
  const struct timeval times[2] = {then, then};
  ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

TEST(Leftovers, CreateSweepsWhatKilledRunsLeftOnceItIsAnHourOld) {
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "killed with SIGKILL, a POSIX zq";
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    zqtest::TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_text(dir.file(name), zqcli::lines(8 << 20));
    // Killed before anything is aged, since each create sweeps.
    std::vector<std::string> aged = killed_create(dir.path(), jobs);
    ASSERT_FALSE(aged.empty());
    const std::vector<std::string> fresh = killed_create(dir.path(), jobs);
    ASSERT_FALSE(fresh.empty());
    // What a killed extract -f leaves: its temporary file, and its staging
    // directory with the staged file in it.
    write_text(dir.file(".zq-999999-3.tmp"), "half a file");
    ASSERT_EQ(mkdir(dir.file(".zq-999999-4.d").c_str(), 0700), 0);
    write_text(dir.file(".zq-999999-4.d/f"), "staged");
    ASSERT_EQ(mkdir(dir.file(".zq-999999-5.d").c_str(), 0700), 0);
    aged.insert(aged.end(), {".zq-999999-3.tmp", ".zq-999999-4.d", ".zq-999999-5.d"});
    // To stay however old: held by a live run (its lock), names of other
    // forms, a staging directory holding more than a staged file.
    write_text(dir.file(".zq-999999-6.tmp"), "live");
    const int lock = open(dir.file(".zq-999999-6.tmp").c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(mkdir(dir.file(".zq-999999-7.d").c_str(), 0700), 0);
    write_text(dir.file(".zq-999999-7.d/f"), "staged");
    write_text(dir.file(".zq-999999-7.d/mine"), "someone's");
    for (const char* other : {"ZQTMPa1234", "ZQTMPB12345", ".zq-999999-8.tmp~", ".zq-x-8.tmp", "old.zq-1-1.tmp"}) {
      write_text(dir.file(other), "other");
    }
    for (const char* inner : {".zq-999999-4.d/f", ".zq-999999-7.d/f", ".zq-999999-7.d/mine"}) {
      age(dir.file(inner), 2 * 3600);
    }
    // All but what a create killed just now left: not yet an hour old.
    for (const std::string& name : names_in(dir.path())) {
      if (std::find(fresh.begin(), fresh.end(), name) == fresh.end()) age(dir.file(name), 2 * 3600);
    }
    age(dir.file(fresh[0]), 3600 - 120);

    std::vector<std::string> expected = names_in(dir.path());
    for (const std::string& name : aged) {
      const auto at = std::find(expected.begin(), expected.end(), name);
      ASSERT_NE(at, expected.end()) << name;
      expected.erase(at);
    }
    write_text(dir.file("small.txt"), "small\n");
    zqcli::Run run = zqcli::zq({"create", jobs, "arch.zq", "small.txt", "a.txt"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    expected.push_back("arch.zq");
    expected.push_back("small.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(names_in(dir.file(".zq-999999-7.d")), (std::vector<std::string>{"f", "mine"}));
    close(lock);
  }
}

}  // namespace
