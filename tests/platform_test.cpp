// The POSIX file layer: exclusive create never truncates or follows an
// existing name, reads stop only at end of file, rename replaces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "frame/platform.h"
#include "support/archive_builder.h"

using namespace zqtest;

namespace {

// Checks the basic file operations of zq::native_file_ops() on real files: creating under a new
// name only, then writing, seeking, reading, syncing, closing, renaming and removing. Failures
// come back as errno values, while counts and positions arrive through pointers. The second test
// is one chain in which each step relies on the file and position left by the step before.
TEST(FileLayer, ExclusiveCreateRefusesExistingNamesAndLinks) {
  TempDir dir;
  const zq::FileOps& ops = zq::native_file_ops();
  std::string existing = dir.file("existing");
  write_file(existing, bytes_of("keep me"));
  std::string link = dir.file("link");
  ASSERT_EQ(symlink(dir.file("target-not-there").c_str(), link.c_str()), 0);

  zq::FileHandle h = 0;
  EXPECT_EQ(ops.create_exclusive(existing.c_str(), &h), EEXIST);
  // The contents are compared as well, since a create could report EEXIST after having emptied the
  // file.
  EXPECT_EQ(read_file(existing), bytes_of("keep me"));
  EXPECT_EQ(ops.create_exclusive(link.c_str(), &h), EEXIST);
  EXPECT_FALSE(file_exists(dir.file("target-not-there")));
  EXPECT_TRUE(ops.name_taken(existing.c_str()));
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
  uint64_t pos = 99;
  ASSERT_EQ(ops.seek(h, 2, zq::SeekFrom::start, &pos), 0);
  EXPECT_EQ(pos, 2u);
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(ops.read(h, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(got, 4u) << "a short count only at end of file";
  EXPECT_EQ(std::string(buffer, got), "cdef");
  // A move of 0 only asks for the position, which the read has taken from 2 to 6.
  ASSERT_EQ(ops.seek(h, 0, zq::SeekFrom::current, &pos), 0);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(ops.sync(h), 0);
  EXPECT_EQ(ops.close(h), 0);

  std::string old_file = dir.file("old");
  write_file(old_file, bytes_of("old"));
  // The target name already exists here: its old contents give way and the source name disappears.
  EXPECT_EQ(ops.rename_replace(path.c_str(), old_file.c_str()), 0);
  EXPECT_EQ(read_file(old_file), bytes_of("abcdef"));
  EXPECT_FALSE(file_exists(path));
  EXPECT_EQ(ops.remove(old_file.c_str()), 0);
  EXPECT_EQ(ops.remove(old_file.c_str()), ENOENT);
  EXPECT_EQ(ops.open_read(old_file.c_str(), &h), ENOENT);
}

}  // namespace
