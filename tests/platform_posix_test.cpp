// The POSIX file layer: exclusive create never truncates or follows an
// existing name, reads stop only at end of file, rename replaces, a live
// mark keeps a file from the remover of leftovers, links resolve to their
// final target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/platform.h"
#include "support/archive_builder.h"

using namespace zqtest;

namespace {

// Runs the function table from zq::native_file_ops() against real files, with direct POSIX calls
// to set up links, locks and modes and to inspect the outcome. Most operations return 0 or an
// errno value and hand results back through pointers. Each test has a temporary directory of its
// own. A writer's sequence is create_exclusive, mark_live, close and release, and the mark has to
// outlast the handle it was made from.
TEST(FileLayer, ExclusiveCreateRefusesExistingNamesAndLinks) {
  TempDir dir;
  const zq::FileOps& ops = zq::native_file_ops();
  std::string existing = dir.file("existing");
  write_file(existing, bytes_of("keep me"));
  std::string link = dir.file("link");
  // The link dangles on purpose: a create that followed it would succeed and leave a new file at
  // the target, which the check further down would find.
  ASSERT_EQ(symlink(dir.file("target-not-there").c_str(), link.c_str()), 0);

  zq::FileHandle h = 0;
  EXPECT_EQ(ops.create_exclusive(existing.c_str(), &h), EEXIST);
  EXPECT_EQ(read_file(existing), bytes_of("keep me"));
  EXPECT_EQ(ops.create_exclusive(link.c_str(), &h), EEXIST);
  EXPECT_FALSE(file_exists(dir.file("target-not-there")));
  EXPECT_TRUE(ops.name_taken(existing.c_str()));
  // A check that followed the link, as stat() does, would call this name free.
  EXPECT_TRUE(ops.name_taken(link.c_str())) << "a dangling link still takes its name";
  EXPECT_FALSE(ops.name_taken(dir.file("free").c_str()));
}

TEST(FileLayer, WriteSeekReadAndReplacingRename) {
  TempDir dir;
  const zq::FileOps& ops = zq::native_file_ops();
  std::string path = dir.file("new");
  zq::FileHandle h = 0;
  ASSERT_EQ(ops.create_exclusive(path.c_str(), &h), 0);
  uint32_t put = 0;
  ASSERT_EQ(ops.write(h, "abcdef", 6, &put), 0);
  EXPECT_EQ(put, 6u);
  // Starts at a value no seek here yields, so a seek that left it unset would show.
  uint64_t pos = 99;
  ASSERT_EQ(ops.seek(h, 2, zq::SeekFrom::start, &pos), 0);
  EXPECT_EQ(pos, 2u);
  char buffer[16] = {};
  uint32_t got = 0;
  // Sixteen bytes are asked for, but from offset 2 of 6 only four remain.
  ASSERT_EQ(ops.read(h, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 4u) << "a short count only at end of file";
  EXPECT_EQ(std::string(buffer, got), "cdef");
  // Moving by 0 from the current place reads the position back: 2 + 4 = 6.
  ASSERT_EQ(ops.seek(h, 0, zq::SeekFrom::current, &pos), 0);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(ops.sync(h), 0);
  EXPECT_EQ(ops.close(h), 0);

  std::string old_file = dir.file("old");
  write_file(old_file, bytes_of("old"));
  EXPECT_EQ(ops.rename_replace(path.c_str(), old_file.c_str()), 0);
  EXPECT_EQ(read_file(old_file), bytes_of("abcdef"));
  EXPECT_FALSE(file_exists(path));
  EXPECT_EQ(ops.remove(old_file.c_str()), 0);
  // Unlike remove_abandoned, a plain remove reports a name that is already gone.
  EXPECT_EQ(ops.remove(old_file.c_str()), ENOENT);
  EXPECT_EQ(ops.open_read(old_file.c_str(), &h), ENOENT);
}

TEST(FileLayer, OnlyALeftoverThatNoLiveWriterMarksIsRemoved) {
  TempDir dir;
  const zq::FileOps& ops = zq::native_file_ops();
  const std::string leftover = dir.file("leftover");
  write_file(leftover, bytes_of("left"));
  EXPECT_EQ(ops.remove_abandoned(leftover.c_str()), 0);
  EXPECT_FALSE(file_exists(leftover));
  EXPECT_EQ(ops.remove_abandoned(leftover.c_str()), 0) << "a name already free";

  const std::string link = dir.file("link");
  const std::string sub = dir.file("sub");
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // Links and directories are not leftovers of a writer: both are refused and stay in place.
  EXPECT_EQ(ops.remove_abandoned(link.c_str()), EEXIST);
  EXPECT_EQ(ops.remove_abandoned(sub.c_str()), EEXIST);
  EXPECT_TRUE(file_exists(link) && file_exists(sub));

  // A writer's file: marked from just after its create, through the close
  // of its own handle, until the mark is released.
  const std::string live = dir.file("live");
  zq::FileHandle h = 0, mark = 0;
  ASSERT_EQ(ops.create_exclusive(live.c_str(), &h), 0);
  ASSERT_EQ(ops.mark_live(h, live.c_str(), &mark), 0);
  EXPECT_EQ(ops.remove_abandoned(live.c_str()), EBUSY);
  ASSERT_EQ(ops.close(h), 0);
  // A mark that lived only as long as h would be lost at the close above, and the file would be
  // deleted here.
  EXPECT_EQ(ops.remove_abandoned(live.c_str()), EBUSY);
  EXPECT_TRUE(file_exists(live));
  ops.release(mark);
  // This also frees the name for the next exclusive create.
  EXPECT_EQ(ops.remove_abandoned(live.c_str()), 0);
  EXPECT_FALSE(file_exists(live));

  // A file that another locks already, or whose name no longer holds it,
  // cannot be marked: a remover came between create and mark.
  ASSERT_EQ(ops.create_exclusive(live.c_str(), &h), 0);
  // flock() locks belong to the open file description, so a second open() conflicts with the first
  // even within one process and can stand in for another one.
  const int other = open(live.c_str(), O_RDONLY);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  EXPECT_EQ(ops.mark_live(h, live.c_str(), &mark), EEXIST);
  // Closing drops the lock, so the next refusal can come only from the changed name.
  close(other);
  ASSERT_EQ(unlink(live.c_str()), 0);
  write_file(live, bytes_of("another writer's"));
  // h still refers to the unlinked file while the name leads to a new one; marking has to notice
  // that the two differ.
  EXPECT_EQ(ops.mark_live(h, live.c_str(), &mark), EEXIST);
  EXPECT_EQ(ops.close(h), 0);
  EXPECT_EQ(read_file(live), bytes_of("another writer's"));
}

TEST(FileLayer, FinalTargetFollowsEveryLinkFromItsOwnDirectory) {
  TempDir dir;
  const zq::FileOps& ops = zq::native_file_ops();
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  write_file(dir.file("real/a.zq"), bytes_of("x"));
  ASSERT_EQ(symlink("real/a.zq", dir.file("rel").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("real/a.zq").c_str(), dir.file("abs").c_str()), 0);
  // Resolved from real/, "../rel" becomes real/../rel, whose own text "real/a.zq" is then taken
  // from real/.. and gives real/../real/a.zq. The ".." stays in the result, as the table expects.
  ASSERT_EQ(symlink("../rel", dir.file("real/chain").c_str()), 0);
  ASSERT_EQ(symlink("new.zq", dir.file("real/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);
  struct Row {
    std::string path;
    int result;
    std::string target;
  };
  // A name that does not exist is its own target, and a dangling link yields the name it points
  // to; neither is an error. Only the loop fails.
  const Row rows[] = {
      {dir.file("real/a.zq"), 0, dir.file("real/a.zq")},
      {dir.file("missing.zq"), 0, dir.file("missing.zq")},
      {"plain.zq", 0, "plain.zq"},
      {dir.file("rel"), 0, dir.file("real/a.zq")},
      {dir.file("abs"), 0, dir.file("real/a.zq")},
      {dir.file("real/chain"), 0, dir.file("real/../real/a.zq")},
      {dir.file("real/dangling"), 0, dir.file("real/new.zq")},
      {dir.file("loop1"), ELOOP, ""},
  };
  for (const Row& r : rows) {
    char target[256] = {};
    EXPECT_EQ(ops.final_target(r.path.c_str(), target, sizeof target), r.result) << r.path;
    if (r.result == 0) {
      EXPECT_EQ(std::string(target), r.target) << r.path;
    }
  }
  // Eight bytes cannot hold the result: "real/a.zq" alone has nine characters.
  char small[8];
  EXPECT_EQ(ops.final_target(dir.file("rel").c_str(), small, sizeof small), ENAMETOOLONG);
}

TEST(FileLayer, CopyAttributesGivesModeAndGroup) {
  TempDir dir;
  const zq::FileOps& ops = zq::native_file_ops();
  const std::string old_file = dir.file("old");
  write_file(old_file, bytes_of("old"));
  zq::FileHandle h = 0;
  ASSERT_EQ(ops.create_exclusive(dir.file("new").c_str(), &h), 0);
  // A group of the caller's other than its file's default, when it has one.
  gid_t groups[64];
  // With more than 64 groups getgroups() returns -1; the loop is then skipped and the effective
  // group stays.
  const int n = getgroups(64, groups);
  gid_t group = getegid();
  for (int i = 0; i < n; ++i) {
    if (groups[i] != getegid()) group = groups[i];
  }
  // Root may give a file any group number, whether or not such a group exists.
  if (geteuid() == 0) group = 4242;
  ASSERT_EQ(chown(old_file.c_str(), static_cast<uid_t>(-1), group), 0);
  for (mode_t mode : {0600, 0640, 0604, 0755}) {
    ASSERT_EQ(chmod(old_file.c_str(), mode), 0);
    EXPECT_EQ(ops.copy_attributes(old_file.c_str(), h), 0);
    struct stat st {};
    ASSERT_EQ(fstat(static_cast<int>(h), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(st.st_gid, group);
  }
  // A mode not used in the loop, so a leftover of the last copy (0755) cannot pass for
  // "unchanged".
  ASSERT_EQ(fchmod(static_cast<int>(h), 0612), 0);
  EXPECT_EQ(ops.copy_attributes(dir.file("none").c_str(), h), 0);
  struct stat st {};
  ASSERT_EQ(fstat(static_cast<int>(h), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0612u) << "nothing to copy from: unchanged";
  EXPECT_EQ(ops.close(h), 0);
}

}  // namespace
