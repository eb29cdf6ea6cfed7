// zq -j N: create, extract and test give, whatever the thread count, what
// one thread gives: the same archive bytes, the same files, the same
// messages in the same order and the same exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::text_of;
using zqcli::write_text;
using zqcli::zq;
using zqtest::bytes_of;
using zqtest::stored_entry;
using zqtest::TestArchive;
using zqtest::TestEntry;

const char* const kThreadCounts[] = {"2", "3", "8"};

// Files of every kind the writer treats apart: text, bytes that grow under
// compression (stored after a second pass), an empty file, entries whose
// single-entry archives exceed what a worker keeps in memory (1 MiB), and
// many small ones.
std::vector<std::string> make_inputs(const zqtest::TempDir& dir) {
  std::vector<std::string> names;
  auto add = [&](const std::string& name, const std::string& content) {
    write_text(dir.file(name), content);
    names.push_back(name);
  };
  add("notes.txt", "first line\nsecond line\n");
  add("noise.bin", text_of(zqcli::noise(70000, 3)));
  add("empty", "");
  add("big-noise.bin", text_of(zqcli::noise(1500000, 9)));  // stored, spilled
  add("big-text.txt", zqcli::lines(3000000));               // compressed past 1 MiB
  for (int i = 0; i < 40; ++i) add("small" + std::to_string(i) + ".txt", zqcli::lines(200 + 97 * i));
  return names;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(ParallelCreate, TheArchiveIsTheSameForEveryThreadCount) {
  zqtest::TempDir dir;
  const std::vector<std::string> inputs = make_inputs(dir);
  zqcli::Run one = zq(with({"c", "-j", "1", "one.zq"}, inputs), dir.path());
  ASSERT_EQ(one.status, 0) << one.err;
  const zqtest::Bytes expected = zqtest::read_file(dir.file("one.zq"));
  for (const char* jobs : kThreadCounts) {
    SCOPED_TRACE(jobs);
    zqcli::Run many = zq(with({"c", "-j", jobs, "many.zq"}, inputs), dir.path());
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.err, "");
    EXPECT_TRUE(zqtest::read_file(dir.file("many.zq")) == expected);
  }
  // Nothing left behind: no temporary archive, no spill file.
  std::vector<std::string> names = names_in(dir.path());
  for (const std::string& name : names) EXPECT_EQ(name.find("ZQTMP"), std::string::npos) << name;
}

// What the parallel create builds on: an entry of a single-entry archive
// (the bytes after its 15-byte archive header) is exactly what the
// multi-entry archive holds for it, and the archive headers differ only in
// the entry count.
TEST(ParallelCreate, SingleEntryArchivesMakeUpTheMultiEntryArchive) {
  zqtest::TempDir dir;
  const std::vector<std::string> inputs = make_inputs(dir);
  ASSERT_EQ(zq(with({"c", "-j", "1", "all.zq"}, inputs), dir.path()).status, 0);
  zqtest::Bytes joined;
  for (const std::string& input : inputs) {
    ASSERT_EQ(zq({"c", "-j", "1", "single.zq", input}, dir.path()).status, 0) << input;
    const zqtest::Bytes single = zqtest::read_file(dir.file("single.zq"));
    ASSERT_GT(single.size(), 15u);
    if (joined.empty()) {
      joined.assign(single.begin(), single.begin() + 15);
      EXPECT_EQ(joined[13] | (joined[14] << 8), 1);
      joined[13] = static_cast<uint8_t>(inputs.size() & 0xFF);
      joined[14] = static_cast<uint8_t>(inputs.size() >> 8);
    }
    joined.insert(joined.end(), single.begin() + 15, single.end());
  }
  EXPECT_TRUE(zqtest::read_file(dir.file("all.zq")) == joined);
}

TEST(ParallelCreate, AFailureAbandonsTheArchiveWithTheSameMessages) {
  zqtest::TempDir dir;
  std::vector<std::string> inputs = make_inputs(dir);
  inputs.insert(inputs.begin() + 20, "/proc/self/mem");  // opens, then fails to read
  const zqtest::Bytes old = zqcli::old_archive("the old archive\n");
  zqtest::write_file(dir.file("arch.zq"), old);
  zqcli::Run one = zq(with({"c", "-j", "1", "arch.zq"}, inputs), dir.path());
  EXPECT_EQ(one.status, 2);
  EXPECT_NE(one.err.find("not written; nothing was changed"), std::string::npos) << one.err;
  const std::vector<std::string> before = names_in(dir.path());
  for (const char* jobs : kThreadCounts) {
    SCOPED_TRACE(jobs);
    zqcli::Run many = zq(with({"c", "-j", jobs, "arch.zq"}, inputs), dir.path());
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(zqtest::read_file(dir.file("arch.zq")), old);
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

// An archive that gives every kind of message: damaged entries, refused
// names, a name twice (the second refused without -f, replacing the first
// with it), a name that exists already, and a truncated end that stops the
// walk after them.
zqtest::Bytes troubled_archive() {
  TestArchive a;
  for (int i = 0; i < 30; ++i) {
    TestEntry e = stored_entry("f" + std::to_string(i) + ".txt", bytes_of(zqcli::lines(100 + 31 * i)));
    if (i % 7 == 3) e.crc ^= 0x0110;
    a.entries.push_back(e);
    if (i == 5) a.entries.push_back(stored_entry("../escape", bytes_of("x\n")));
    if (i == 9) a.entries.push_back(stored_entry("f2.txt", bytes_of("the second f2\n")));
    if (i == 12) {
      TestEntry bad_twin = stored_entry("f4.txt", bytes_of("damaged second f4\n"));
      bad_twin.crc ^= 1;
      a.entries.push_back(bad_twin);
    }
    if (i == 20) a.entries.push_back(stored_entry("there.txt", bytes_of("from the archive\n")));
  }
  zqtest::Bytes bytes = a.bytes();
  a.entry_count = static_cast<int>(a.entries.size()) + 1;  // one more than there is
  zqtest::Bytes header = zqtest::header_bytes(a);
  std::copy(header.begin(), header.end(), bytes.begin());
  return bytes;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> names;
  std::vector<std::string> contents;
};

Outcome extract_with(const std::vector<std::string>& options) {
  zqtest::TempDir dir;
  zqtest::write_file(dir.file("arch.zq"), troubled_archive());
  mkdir(dir.file("out").c_str(), 0755);
  write_text(dir.file("out/there.txt"), "was there\n");
  zqcli::Run run = zq(with(with({"x"}, options), {"-C", "out", "arch.zq"}), dir.path());
  Outcome o{run.status, run.out, run.err, names_in(dir.file("out")), {}};
  for (const std::string& name : o.names) o.contents.push_back(read_text(dir.file("out/" + name)));
  return o;
}

TEST(ParallelExtract, FilesMessagesAndStatusAsOneThreadGivesThem) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "-f" : "no -f");
    std::vector<std::string> base = force ? std::vector<std::string>{"-f"} : std::vector<std::string>{};
    const Outcome one = extract_with(with(base, {"-j", "1"}));
    // Without -f the names taken refuse (2); with it only data errors (1).
    EXPECT_EQ(one.status, force ? 1 : 2);
    EXPECT_EQ(one.err.find("\"f2.txt\""), std::string::npos) << one.err;
    EXPECT_EQ(one.err.find("out/f2.txt: a file of that name exists") != std::string::npos, !force) << one.err;
    const auto f2 = std::find(one.names.begin(), one.names.end(), "f2.txt");
    ASSERT_NE(f2, one.names.end());
    EXPECT_EQ(one.contents[static_cast<size_t>(f2 - one.names.begin())] == "the second f2\n", force);
    for (const char* jobs : kThreadCounts) {
      SCOPED_TRACE(jobs);
      const Outcome many = extract_with(with(base, {"-j", jobs}));
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(many.out, one.out);
      EXPECT_EQ(many.names, one.names);
      EXPECT_EQ(many.contents, one.contents);
    }
  }
}

TEST(ParallelTest, MessagesSummaryAndStatusAsOneThreadGivesThem) {
  zqtest::TempDir dir;
  zqtest::write_file(dir.file("arch.zq"), troubled_archive());
  const zqcli::Run one = zq({"t", "-j", "1", "arch.zq"}, dir.path());
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.out.find("failed"), std::string::npos) << one.out;
  for (const char* jobs : kThreadCounts) {
    SCOPED_TRACE(jobs);
    const zqcli::Run many = zq({"t", "--jobs", jobs, "arch.zq"}, dir.path());
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(many.out, one.out);
  }
}

TEST(ParallelOptions, ACountMustBeANumberFromOne) {
  zqtest::TempDir dir;
  write_text(dir.file("a.txt"), "a\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"c", "-j", "0", "x.zq", "a.txt"}, {"c", "-jx", "x.zq", "a.txt"},
        {"t", "--jobs=-2", "x.zq"}, {"x", "-j"}, {"list", "-j", "2", "x.zq"}}) {
    zqcli::Run run = zq(args, dir.path());
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_FALSE(zqtest::file_exists(dir.file("x.zq")));
  }
  EXPECT_EQ(zq({"c", "-j4", "x.zq", "a.txt"}, dir.path()).status, 0);
  EXPECT_EQ(zq({"t", "--jobs=4", "x.zq"}, dir.path()).status, 0);
}

}  // namespace
