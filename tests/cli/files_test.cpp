// The files around an archive: a re-created archive keeps its mode, group
// and link; extract never replaces the archive it reads; temporary names of
// killed runs never block a later one, and -f leaves none of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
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
using zqcli::zq;
using zqtest::bytes_of;
using zqtest::stored_entry;
using zqtest::TestArchive;

TEST(CreateOverAnArchive, KeepsItsModeGroupAndLink) {
  zqtest::TempDir dir;
  mkdir(dir.file("store").c_str(), 0755);
  write_text(dir.file("a.txt"), "alpha\n");
  ASSERT_EQ(zq({"c", "store/arch.zq", "a.txt"}, dir.path()).status, 0);
  ASSERT_EQ(chmod(dir.file("store/arch.zq").c_str(), 0600), 0);
  const gid_t group = geteuid() == 0 ? 4242 : getegid();
  ASSERT_EQ(chown(dir.file("store/arch.zq").c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(symlink("store/arch.zq", dir.file("link.zq").c_str()), 0);

  write_text(dir.file("b.txt"), "beta\n");
  zqcli::Run run = zq({"c", "link.zq", "b.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("link.zq").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  ASSERT_EQ(stat(dir.file("store/arch.zq").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(zq({"p", "store/arch.zq", "b.txt"}, dir.path()).out, "beta\n");
  EXPECT_EQ(names_in(dir.file("store")), std::vector<std::string>{"arch.zq"});
}

TEST(ExtractOverTheArchive, IsRefusedWithOrWithoutForce) {
  struct Row {
    const char* label;
    bool force;
    bool hard_link;  // the entry's name is a hard link to the archive, not the archive's own name
  };
  const Row rows[] = {{"name", false, false}, {"name_forced", true, false}, {"link_forced", true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    zqtest::TempDir dir;
    mkdir(dir.file("out").c_str(), 0755);
    TestArchive archive;
    archive.entries = {stored_entry("arch.zq", bytes_of("not the archive\n")), stored_entry("b.txt", bytes_of("b\n"))};
    const std::string path = r.hard_link ? dir.file("kept.zq") : dir.file("out/arch.zq");
    zqtest::write_file(path, archive.bytes());
    if (r.hard_link) {
      ASSERT_EQ(link(path.c_str(), dir.file("out/arch.zq").c_str()), 0);
    }
    std::vector<std::string> args = {"x", "-C", "out", r.hard_link ? "kept.zq" : "out/arch.zq"};
    if (r.force) args.insert(args.begin() + 1, "-f");
    zqcli::Run run = zq(args, dir.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("zq: out/arch.zq: is the archive being read; not overwritten"), std::string::npos)
        << run.err;
    EXPECT_EQ(zqtest::read_file(path), archive.bytes());
    EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"arch.zq", "b.txt"}));
  }
}

// zq's process id is known in the child just before it starts, so its
// temporary names can be made in advance: as if earlier runs under the same
// process id had been killed, each leaving its file. The child notes the id
// in the file "pid" for the checks after the run.
std::string temp_name(const std::string& dir, const std::string& pid, int counter, const char* suffix) {
  return dir + "/.zq-" + pid + "-" + std::to_string(counter) + suffix;
}

std::string note_pid(const zqtest::TempDir& dir) {
  const std::string pid = std::to_string(getpid());
  write_text(dir.file("pid"), pid);
  return pid;
}

// Held as a live zq holds its name; the descriptor stays open in zq.
void hold_live(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(125);
}

// -f replaces through a temporary name beside the file where no staging
// directory can be made: here every staging name is taken by a plain file.
TEST(ExtractTemporaryNames, LeftoversAreTakenOverAndALiveOneIsLeftAlone) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "leftovers");
    zqtest::TempDir dir;
    mkdir(dir.file("out").c_str(), 0755);
    TestArchive archive;
    archive.entries = {stored_entry("a.txt", bytes_of("new\n"))};
    zqtest::write_file(dir.file("arch.zq"), archive.bytes());
    write_text(dir.file("out/a.txt"), "old\n");
    const std::string out = dir.file("out");
    zqcli::Run run = zq({"x", "-f", "-C", "out", "arch.zq"}, dir.path(), [&] {
      const std::string pid = note_pid(dir);
      for (int n = 0; n < 100; ++n) {
        write_text(temp_name(out, pid, n, ".d"), "not a directory\n");
        write_text(temp_name(out, pid, n, ".tmp"), "left over\n");
      }
      if (live) hold_live(temp_name(out, pid, 0, ".tmp"), O_RDONLY);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pid = read_text(dir.file("pid"));
    EXPECT_EQ(read_text(dir.file("out/a.txt")), "new\n");
    const std::vector<std::string> names = names_in(out);
    ASSERT_EQ(names.size(), 200u);  // a.txt, the .d files and the .tmp names no run needed
    // Only the first name free of a live holder was taken.
    const std::string taken = live ? "-1.tmp" : "-0.tmp";
    for (const std::string& name : names) EXPECT_EQ(name.find(taken), std::string::npos) << name;
    if (live) {
      EXPECT_TRUE(zqtest::file_exists(temp_name(out, pid, 0, ".tmp")));
    }
    for (int n = 0; n < 100; ++n) EXPECT_EQ(read_text(temp_name(out, pid, n, ".d")), "not a directory\n");
  }
}

// zq built with the plain POSIX fallbacks has no unnamed files: each entry
// is written under a temporary name from the start, and -f renames it over
// the old file, without a staging directory.
#if defined(ZQ_PORTABLE_FALLBACKS)
constexpr bool kStages = false;
#else
constexpr bool kStages = true;
#endif

// The staging directories of -f: those killed runs left (of any process id)
// are removed, a live one and one holding more than a staged file stay, and
// the run removes its own. Without staging directories, the run touches
// none of them and leaves nothing of its own.
TEST(ExtractStagingDirectories, LeftoversGoAndTheRunLeavesNone) {
  zqtest::TempDir dir;
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0755);
  TestArchive archive;
  archive.entries = {stored_entry("a.txt", bytes_of("new a\n")), stored_entry("b.txt", bytes_of("new b\n"))};
  zqtest::write_file(dir.file("arch.zq"), archive.bytes());
  write_text(out + "/a.txt", "old a\n");
  write_text(out + "/b.txt", "old b\n");
  const std::string other_pid = out + "/.zq-1-7.d";
  const std::string crowded = out + "/.zq-1-8.d";
  zqcli::Run run = zq({"x", "-f", "-j1", "-C", "out", "arch.zq"}, dir.path(), [&] {
    const std::string pid = note_pid(dir);
    for (int n = 0; n < 3; ++n) {
      mkdir(temp_name(out, pid, n, ".d").c_str(), 0700);
      write_text(temp_name(out, pid, n, ".d") + "/f", "staged\n");
    }
    hold_live(temp_name(out, pid, 1, ".d"), O_RDONLY | O_DIRECTORY);
    mkdir(other_pid.c_str(), 0700);
    mkdir(crowded.c_str(), 0700);
    write_text(crowded + "/f", "staged\n");
    write_text(crowded + "/mine", "not zq's\n");
  });
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string pid = read_text(dir.file("pid"));
  EXPECT_EQ(read_text(out + "/a.txt"), "new a\n");
  EXPECT_EQ(read_text(out + "/b.txt"), "new b\n");
  // Left: the live one with its file, and the one holding a file of its own.
  std::vector<std::string> left = {".zq-1-8.d", temp_name("", pid, 1, ".d").substr(1), "a.txt", "b.txt"};
  if (!kStages) {
    left = {".zq-1-7.d", ".zq-1-8.d", "a.txt", "b.txt"};
    for (int n = 0; n < 3; ++n) left.push_back(temp_name("", pid, n, ".d").substr(1));
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(out), left);
  EXPECT_EQ(read_text(temp_name(out, pid, 1, ".d") + "/f"), "staged\n");
  EXPECT_EQ(read_text(crowded + "/mine"), "not zq's\n");
}
// Interrupted while it replaces files, -f leaves no staging directory and
// no temporary file, and every name shows the old file or the new one. It
// is stopped once its staging directory is there, or without one its first
// temporary name.
TEST(ExtractStagingDirectories, AnInterruptedRunLeavesNone) {
  zqtest::TempDir dir;
  const std::string out = dir.file("out");
  mkdir(out.c_str(), 0755);
  constexpr int kFiles = 5000;
  TestArchive archive;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    archive.entries.push_back(stored_entry(name, bytes_of("new " + name + "\n")));
    write_text(out + "/" + name, "old " + name + "\n");
  }
  zqtest::write_file(dir.file("arch.zq"), archive.bytes());
  zqcli::Run run = zq({"x", "-f", "-j1", "-C", "out", "arch.zq"}, dir.path(), [&] {
    const std::string staging = temp_name(out, note_pid(dir), 0, kStages ? ".d" : ".tmp");
    const pid_t zq_pid = getpid();
    if (fork() == 0) {
      // Stops zq as soon as it has made its staging directory, thousands of
      // entries before its end; never another process, should zq be gone.
      struct stat st;
      for (int i = 0; i < 20000 && stat(staging.c_str(), &st) != 0; ++i) usleep(500);
      if (getppid() == zq_pid) kill(zq_pid, SIGTERM);
      _exit(0);
    }
  });
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  const std::vector<std::string> names = names_in(out);
  ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
  int replaced = 0;
  for (const std::string& name : names) {
    ASSERT_EQ(name[0], 'f') << name;
    const std::string text = read_text(out + "/" + name);
    if (text == "new " + name + "\n") {
      ++replaced;
    } else {
      EXPECT_EQ(text, "old " + name + "\n");
    }
  }
  EXPECT_LT(replaced, kFiles);  // stopped on the way
}

}  // namespace
