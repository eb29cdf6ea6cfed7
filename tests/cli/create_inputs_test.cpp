// What create stores: directories walked with -r in a stable order, links
// passed over unless -L, names chosen with --as or shortened with
// --shorten, every refusal listed before anything is written, and the
// format's own size limit instead of a smaller one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;

// The names of the listing, in its order.
std::vector<std::string> listed(const std::string& archive, const std::string& cwd) {
  zqcli::Run run = zq({"l", archive}, cwd);
  std::vector<std::string> names;
  size_t at = run.out.find('\n') + 1;  // after the heading
  while (at < run.out.size() && run.out.compare(at, 10, "----------") != 0) {
    const size_t end = run.out.find('\n', at);
    const std::string line = run.out.substr(at, end - at);
    names.push_back(line.substr(line.rfind("  ") + 2));
    at = end + 1;
  }
  return names;
}

// The same files made in two different orders: the file system may list
// them differently, the archive is the same.
TEST(CreateRecursive, SameTreeSameArchiveInSortedOrder) {
  zqtest::TempDir dir;
  const std::vector<std::string> files = {"t/b.txt", "t/a/z.txt", "t/a/y.txt", "t/C.txt", "t/a/deep/x.txt"};
  for (const char* tree : {"one", "two"}) {
    mkdir(dir.file(tree).c_str(), 0755);
    mkdir(dir.file(std::string(tree) + "/t").c_str(), 0755);
    mkdir(dir.file(std::string(tree) + "/t/a").c_str(), 0755);
    mkdir(dir.file(std::string(tree) + "/t/a/deep").c_str(), 0755);
    std::vector<std::string> order = files;
    if (std::string(tree) == "two") std::reverse(order.begin(), order.end());
    for (const std::string& f : order) write_text(dir.file(std::string(tree) + "/" + f), f + "\n");
    ASSERT_EQ(zq({"c", "../" + std::string(tree) + ".zq", "-r", "t"}, dir.file(tree)).status, 0);
  }
  EXPECT_EQ(read_text(dir.file("one.zq")), read_text(dir.file("two.zq")));
  // Bytewise order at each level: "C.txt" before "a/", "a/deep/" before "a/y.txt".
  EXPECT_EQ(listed("one.zq", dir.path()), (std::vector<std::string>{"c.txt", "x.txt", "y.txt", "z.txt", "b.txt"}));
}

TEST(CreateRecursive, LinksArePassedOverUnlessAsked) {
  zqtest::TempDir dir;
  mkdir(dir.file("t").c_str(), 0755);
  mkdir(dir.file("elsewhere").c_str(), 0755);
  write_text(dir.file("t/a.txt"), "a\n");
  write_text(dir.file("elsewhere/far.txt"), "far\n");
  ASSERT_EQ(symlink("../elsewhere/far.txt", dir.file("t/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", dir.file("t/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(".", dir.file("t/self").c_str()), 0);  // a walk without end, once followed

  zqcli::Run plain = zq({"c", "plain.zq", "-r", "t"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* link : {"t/link.txt", "t/dirlink", "t/self"}) {
    EXPECT_NE(plain.err.find(std::string("zq: ") + link + ": is a symbolic link; passed over (-L follows links)"),
              std::string::npos)
        << plain.err;
  }
  EXPECT_EQ(listed("plain.zq", dir.path()), std::vector<std::string>{"a.txt"});

  zqcli::Run followed = zq({"c", "-L", "followed.zq", "-r", "t"}, dir.path());
  ASSERT_EQ(followed.status, 0) << followed.err;
  EXPECT_NE(followed.err.find("zq: t/self: leads back to a directory above it; passed over"), std::string::npos)
      << followed.err;
  // A followed link to a file is stored under the link's own name.
  EXPECT_EQ(listed("followed.zq", dir.path()), (std::vector<std::string>{"a.txt", "far.txt", "link.txt"}));
  EXPECT_EQ(zq({"p", "followed.zq", "link.txt"}, dir.path()).out, "far\n");
}

// Every problem of the whole tree is listed, and nothing is written.
TEST(CreateRecursive, RefusalsAreAllListedFirst) {
  zqtest::TempDir dir;
  const std::string long_name = "a_name_of_thirty_three_bytes_.txt";
  for (const char* d : {"t", "t/one", "t/two"}) mkdir(dir.file(d).c_str(), 0755);
  for (const char* f : {"t/one/same.txt", "t/two/same.txt", "t/Case.txt", "t/two/case.TXT"}) write_text(dir.file(f), "x\n");
  write_text(dir.file("t/" + long_name), "long\n");
  zqcli::Run run = zq({"c", "arch.zq", "t"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zq: t: is a directory; -r stores the files under it"), std::string::npos) << run.err;

  run = zq({"c", "arch.zq", "-r", "t"}, dir.path());
  EXPECT_EQ(run.status, 2);
  for (const std::string& message :
       {std::string("t/two/same.txt: would be stored under the name \"same.txt\", as t/one/same.txt is"),
        std::string("t/two/case.TXT: its name \"case.TXT\" differs only in case from that of t/Case.txt"),
        "t/" + long_name + ": its name \"" + long_name +
            "\" is longer than 32 bytes, the most an entry name can hold; store it under another with --as NAME, "
            "or let --shorten shorten it",
        std::string("zq: arch.zq: not written")}) {
    EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t"});
}

TEST(CreateNames, AsAndShorten) {
  zqtest::TempDir dir;
  const std::string long_name = "a_name_of_thirty_three_bytes_.txt";
  const std::string other_long = "a_name_of_thirty_three_bytes_.dat";
  write_text(dir.file(long_name), "long\n");
  write_text(dir.file(other_long), "other\n");
  write_text(dir.file("short.txt"), "short\n");

  zqcli::Run as = zq({"c", "as.zq", "--as", "Chosen.txt", long_name, "short.txt"}, dir.path());
  ASSERT_EQ(as.status, 0) << as.err;
  EXPECT_EQ(listed("as.zq", dir.path()), (std::vector<std::string>{"chosen.txt", "short.txt"}));
  EXPECT_EQ(zq({"p", "as.zq", "chosen.txt"}, dir.path()).out, "long\n");

  // The same names shortened the same way on every run, each said.
  std::string first;
  for (int run_number = 0; run_number < 2; ++run_number) {
    zqcli::Run run = zq({"c", "--shorten", "short.zq", long_name, other_long, "short.txt"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> names = listed("short.zq", dir.path());
    ASSERT_EQ(names.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_LE(names[i].size(), 32u) << names[i];
      EXPECT_EQ(names[i].substr(0, 10), "a_name_of_") << names[i];
      EXPECT_NE(run.err.find("stored as \"" + names[i] + "\""), std::string::npos) << run.err;
    }
    EXPECT_NE(names[0], names[1]) << "names that share their start stay apart";
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".txt");
    EXPECT_EQ(names[2], "short.txt");
    if (run_number == 0) first = read_text(dir.file("short.zq"));
  }
  EXPECT_EQ(read_text(dir.file("short.zq")), first);

  // A name the user chose is not shortened; an unsafe one is refused.
  for (const std::string& chosen : {long_name, std::string("../up.txt")}) {
    zqcli::Run run = zq({"c", "--shorten", "no.zq", "--as", chosen, "short.txt"}, dir.path());
    EXPECT_EQ(run.status, 2) << chosen;
    EXPECT_FALSE(zqtest::file_exists(dir.file("no.zq")));
  }
}

// Sparse files: the sizes without the disk space or the time.
TEST(CreateLimits, EntriesUpTo4GiBLessOneByte) {
  // A size of 4 GiB needs the 64-bit off_t that the build asks for on
  // 32-bit systems too; without it the size would wrap to 0.
  static_assert(sizeof(off_t) >= 8, "built without large-file support");
  zqtest::TempDir dir;
  ASSERT_EQ(truncate((write_text(dir.file("over.bin"), ""), dir.file("over.bin")).c_str(), off_t{1} << 32), 0);
  ASSERT_EQ(truncate((write_text(dir.file("past_old_limit.bin"), ""), dir.file("past_old_limit.bin")).c_str(),
                     268435456LL),
            0);
  zqcli::Run refused = zq({"c", "a.zq", "over.bin"}, dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("zq: over.bin: is 4294967296 bytes; an entry holds at most 4294967295"),
            std::string::npos)
      << refused.err;
  // One thread or several, the refusal reads the same, beside a file that fits.
  write_text(dir.file("small.txt"), "fits\n");
  const zqcli::Run serial = zq({"c", "-j1", "a.zq", "small.txt", "over.bin"}, dir.path());
  const zqcli::Run parallel = zq({"c", "-j8", "a.zq", "small.txt", "over.bin"}, dir.path());
  EXPECT_EQ(serial.status, 2);
  EXPECT_EQ(serial.err, "zq: over.bin: is 4294967296 bytes; an entry holds at most 4294967295\nzq: a.zq: not written\n");
  EXPECT_EQ(parallel.status, serial.status);
  EXPECT_EQ(parallel.err, serial.err);
  EXPECT_FALSE(zqtest::file_exists(dir.file("a.zq")));
  zqcli::Run accepted = zq({"c", "a.zq", "past_old_limit.bin"}, dir.path());
  ASSERT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_NE(zq({"l", "a.zq"}, dir.path()).out.find(" 268435456 "), std::string::npos);
  EXPECT_EQ(zq({"t", "a.zq"}, dir.path()).status, 0);
}

}  // namespace
