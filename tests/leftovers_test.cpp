// A create sweeps the leftovers of killed creates from the directory it
// writes in: temporary archives of the writer's form that no live writer
// marks and that have not been written to for an hour. Fresh ones, marked
// ones and anything of another form or kind stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/handle_io.h"
#include "zq.hpp"
#include "zqwin32.h"

namespace zqtest {
namespace {

bool is_temp_form(const std::string& name) {
  if (name.size() != 11 || name.compare(0, 5, "ZQTMP") != 0 || name[5] < 'a' || name[5] > 'z') return false;
  for (size_t i = 6; i < 11; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

std::vector<std::string> temp_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : list_dir(dir)) {
    if (is_temp_form(name)) names.push_back(name);
  }
  return names;
}

// A create killed with SIGKILL in the middle of its first entry, in a child
// process: its temporary archive stays. Returns its name.
std::string killed_create(const std::string& archive, const std::string& dir) {
  const std::vector<std::string> before = temp_names(dir);
  const pid_t child = fork();
  if (child == 0) {
    const std::string text(100000, 'k');
    if (INIT_ZQC(archive.c_str()) == 0 && HDR_ZQC("entry") == 0) DO_ZQC(text.data(), static_cast<int32_t>(text.size()));
    raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (const std::string& name : temp_names(dir)) {
    bool seen = false;
    for (const std::string& old : before) seen = seen || old == name;
    if (!seen) return name;
  }
  ADD_FAILURE() << "the killed create left no temporary archive";
  return "";
}

// As touch -d: the modification time set seconds into the past.
void age(const std::string& path, long seconds) {
  const struct timeval then = {static_cast<time_t>(std::time(nullptr) - seconds), 0};
  const struct timeval times[2] = {then, then};
  ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

const std::string kText(5000, 'n');

int create_legacy(const std::string& archive) {
  if (INIT_ZQC(archive.c_str()) != 0 || HDR_ZQC("new") != 0 ||
      DO_ZQC(kText.data(), static_cast<int32_t>(kText.size())) != 0 || FLS_ZQC() != 0) {
    return -1;
  }
  return END_ZQC();
}

int create_handle(const std::string& archive) {
  zq::writer w;
  if (zq_writer_open_path(w.get(), archive.c_str()) < 0) return -1;
  if (zq_writer_add_memory(w.get(), "new", kText.data(), kText.size()) < 0) {
    w.abort();
    return -1;
  }
  return zq_writer_finish(w.get()) < 0 ? -1 : 0;
}

TEST(LeftoverSweep, CreateRemovesOnlyAgedUnmarkedTemporariesOfItsForm) {
  for (auto create : {create_legacy, create_handle}) {
    TempDir dir;
    const std::string archive = dir.file("arch.zq");
    const std::string aged_one = killed_create(archive, dir.path());
    const std::string aged_two = killed_create(archive, dir.path());
    const std::string fresh = killed_create(archive, dir.path());
    ASSERT_FALSE(aged_one.empty() || aged_two.empty() || fresh.empty());
    age(dir.file(aged_one), 2 * 3600);
    age(dir.file(aged_two), 3600 + 60);
    age(dir.file(fresh), 3600 - 120);  // not yet an hour

    // Aged too, and to stay: a file a live writer marks, names of other
    // forms, and what is no regular file.
    const std::string marked = dir.file("ZQTMPq54321");
    write_file(marked, bytes_of("live"));
    const int lock = open(marked.c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> others = {"ZQTMPa1234", "ZQTMPA12345", "ZQTMPa123456", "xZQTMPa12345",
                                             "ZQTMP_12345"};
    for (const std::string& name : others) write_file(dir.file(name), bytes_of("other"));
    ASSERT_EQ(mkdir(dir.file("ZQTMPz99999").c_str(), 0700), 0);
    write_file(dir.file("target"), bytes_of("linked"));
    ASSERT_EQ(symlink("target", dir.file("ZQTMPy99998").c_str()), 0);
    for (const std::string& name : list_dir(dir.path())) age(dir.file(name), 4 * 3600);
    age(dir.file(fresh), 3600 - 120);

    ASSERT_EQ(create(archive), 0) << WZQERR();
    std::vector<std::string> expected = others;
    for (const char* kept : {"arch.zq", "ZQTMPq54321", "ZQTMPz99999", "ZQTMPy99998", "target"}) expected.push_back(kept);
    expected.push_back(fresh);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(dir.path()), expected);
    EXPECT_EQ(read_file(dir.file("target")), bytes_of("linked"));
    close(lock);

    // Once the mark is gone the file is a leftover like the others, and
    // once the fresh one has aged it goes too.
    age(dir.file(fresh), 3600 + 5);
    ASSERT_EQ(create(archive), 0);
    EXPECT_EQ(temp_names(dir.path()), (std::vector<std::string>{"ZQTMPy99998", "ZQTMPz99999"}));
  }
}

}  // namespace
}  // namespace zqtest
