// The files around an archive: a re-created archive keeps its mode, group
// and link; extract never replaces the archive it reads; temporary names of
// killed runs never block a later one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
// process id had been killed, each leaving its file.
TEST(ExtractTemporaryNames, LeftoversAreTakenOverAndALiveOneIsLeftAlone) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "leftovers");
    zqtest::TempDir dir;
    mkdir(dir.file("out").c_str(), 0755);
    TestArchive archive;
    archive.entries = {stored_entry("a.txt", bytes_of("new\n"))};
    zqtest::write_file(dir.file("arch.zq"), archive.bytes());
    write_text(dir.file("out/a.txt"), "old\n");  // replaced with -f: through a named temporary file
    const std::string out = dir.file("out");
    zqcli::Run run = zq({"x", "-f", "-C", "out", "arch.zq"}, dir.path(), [&] {
      for (int n = 0; n < 100; ++n) {
        write_text(out + "/.zq-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp", "left over\n");
      }
      if (live) {
        // Held as a live zq holds its file; the descriptor stays open in zq.
        const int fd = open((out + "/.zq-" + std::to_string(getpid()) + "-0.tmp").c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(125);
      }
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_text(dir.file("out/a.txt")), "new\n");
    const std::vector<std::string> names = names_in(out);
    ASSERT_EQ(names.size(), 100u);  // a.txt and the names no run needed
    // Only the first name free of a live holder was taken.
    const std::string taken = live ? "-1.tmp" : "-0.tmp";
    for (const std::string& name : names) EXPECT_EQ(name.find(taken), std::string::npos) << name;
    if (live) {
      EXPECT_NE(names[0].find("-0.tmp"), std::string::npos) << names[0];
    }
  }
}

}  // namespace
