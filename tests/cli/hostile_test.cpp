// Archives from elsewhere: refused names, planted symbolic links, damaged
// entries and broken directories, each reported in words with the right exit
// status and without a file written for the entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "support/code_streams.h"
#include "zq_runner.h"
#include "zqwin32.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;
using zqtest::Bytes;
using zqtest::bytes_of;
using zqtest::stored_entry;
using zqtest::TestArchive;
using zqtest::TestEntry;

// Expands ZQ_ERROR_LIST into one if per listed code, so the expected wording comes from the
// library's own table and no test repeats it. A code that is not in the list gives an empty
// string, which the Messages test uses to tell such codes apart.
std::string sentence(int code) {
#define ZQ_TEST_SENTENCE_(name, value, message) \
  if (code == (value)) return message;
  ZQ_ERROR_LIST(ZQ_TEST_SENTENCE_)
#undef ZQ_TEST_SENTENCE_
  return "";
}

void write_archive(const std::string& path, const TestArchive& archive) { zqtest::write_file(path, archive.bytes()); }

struct HostileName {
  // Becomes the last part of the test's name, so it has to be unique among the rows and hold only
  // letters, digits and underscores.
  const char* label;
  std::string stored;      // the name bytes as the header holds them
  bool ebcdic;             // stored in EBCDIC
  const char* reason;      // part of the message
};

class RefusedName : public ::testing::TestWithParam<HostileName> {};

// The hostile entry comes first; the harmless one after it is still
// extracted, and nothing else appears in the target directory or beside it.
TEST_P(RefusedName, NothingWrittenForIt) {
  const HostileName& h = GetParam();
  zqtest::TempDir dir;
  mkdir(dir.file("out").c_str(), 0755);
  // The target lies one level down, so that a followed "../evil" would land in out, where the
  // checks below would see it.
  mkdir(dir.file("out/sub").c_str(), 0755);
  TestArchive archive;
  // The flag belongs to the whole archive, not to one entry, so the harmless name has to be stored
  // in EBCDIC as well.
  archive.ebcdic_names = h.ebcdic ? 1 : 0;
  archive.entries.push_back(stored_entry(h.stored, bytes_of("evil\n")));
  // "ok" in EBCDIC is 0x96 0x92.
  archive.entries.push_back(stored_entry(h.ebcdic ? std::string("\x96\x92") : std::string("ok"), bytes_of("fine\n")));
  write_archive(dir.file("arch.zq"), archive);

  zqcli::Run run = zq({"extract", "-C", "out/sub", "arch.zq"}, dir.path());
  // Status 1 even though "ok" is extracted: one refused entry is enough to change the exit status,
  // but not to stop the run.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("zq: arch.zq: \""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(h.reason), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not extracted"), std::string::npos) << run.err;
  // Three levels are listed: the target, its parent and the directory zq ran in. A stray file or a
  // leftover temporary name in one of them fails the comparison.
  EXPECT_EQ(names_in(dir.file("out/sub")), std::vector<std::string>{"ok"});
  EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"sub"});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"arch.zq", "out"}));
  EXPECT_EQ(run.err.find('\x01'), std::string::npos);  // shown escaped
}

// The literal of "control" is split after \x01 because a hex escape takes in each hex digit that
// follows, and b is one. The EBCDIC row holds no ASCII separator byte, so it is refused only if
// the name is checked after translation.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    ::testing::Values(HostileName{"empty", "", false, "empty name"},
                      HostileName{"dot", ".", false, "reference to a directory"},
                      HostileName{"dotdot", "..", false, "reference to a directory"},
                      HostileName{"slash", "../evil", false, "directory separator"},
                      HostileName{"absolute", "/tmp/evil", false, "directory separator"},
                      HostileName{"backslash", "..\\evil", false, "directory separator"},
                      HostileName{"drive", "c:evil", false, "directory separator"},
                      HostileName{"control", std::string("a\x01" "b"), false, "control character"},
                      HostileName{"escape", std::string("\x1b[2Jx"), false, "control character"},
                      HostileName{"del", std::string("del\x7f"), false, "control character"},
                      // EBCDIC 0x4B 0x4B 0x61 0x85 is "../e" once translated.
                      HostileName{"ebcdic_dotdot", std::string("\x4b\x4b\x61\x85"), true, "directory separator"}),
    [](const ::testing::TestParamInfo<HostileName>& info) { return std::string(info.param.label); });

// Both runs use the same planted links: the first, without -f, must leave them as they are, and
// the second must replace them without writing to what they point at.
TEST(Symlink, NeverFollowedUnderAnEntryName) {
  zqtest::TempDir dir;
  mkdir(dir.file("out").c_str(), 0755);
  write_text(dir.file("outside.txt"), "keep\n");
  ASSERT_EQ(symlink("../outside.txt", dir.file("out/victim.txt").c_str()), 0);
  // This link points at nothing. An existence check that follows links would find no file here,
  // and opening the name for writing would then create created.txt outside out.
  ASSERT_EQ(symlink("../created.txt", dir.file("out/dangling.txt").c_str()), 0);
  TestArchive archive;
  archive.entries = {stored_entry("victim.txt", bytes_of("evil\n")), stored_entry("dangling.txt", bytes_of("evil\n"))};
  write_archive(dir.file("arch.zq"), archive);

  zqcli::Run refused = zq({"x", "-C", "out", "arch.zq"}, dir.path());
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("out/victim.txt: a file of that name exists"), std::string::npos) << refused.err;
  EXPECT_EQ(read_text(dir.file("outside.txt")), "keep\n");
  EXPECT_FALSE(zqtest::file_exists(dir.file("created.txt")));

  zqcli::Run forced = zq({"x", "-f", "-C", "out", "arch.zq"}, dir.path());
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_text(dir.file("outside.txt")), "keep\n");
  EXPECT_FALSE(zqtest::file_exists(dir.file("created.txt")));
  struct stat st {};
  // lstat, because stat would follow a surviving link to outside.txt and report a regular file
  // there too.
  ASSERT_EQ(lstat(dir.file("out/victim.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));  // the link itself was replaced
  EXPECT_EQ(read_text(dir.file("out/victim.txt")), "evil\n");
  EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"dangling.txt", "victim.txt"}));
}

// Without -f the existing a.txt is kept and the status is 2, yet b.txt is still extracted. The
// second run then meets both names as existing files and succeeds only because of -f.
TEST(Overwrite, OnlyWithForce) {
  zqtest::TempDir dir;
  write_text(dir.file("a.txt"), "mine\n");
  TestArchive archive;
  archive.entries = {stored_entry("a.txt", bytes_of("theirs\n")), stored_entry("b.txt", bytes_of("new\n"))};
  write_archive(dir.file("arch.zq"), archive);
  zqcli::Run run = zq({"x", "arch.zq"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zq: a.txt: a file of that name exists; not overwritten"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir.file("a.txt")), "mine\n");
  EXPECT_EQ(read_text(dir.file("b.txt")), "new\n");
  EXPECT_EQ(zq({"x", "-f", "arch.zq"}, dir.path()).status, 0);
  EXPECT_EQ(read_text(dir.file("a.txt")), "theirs\n");
}

// An entry whose check fails leaves no file under its name and no temporary
// file; the entries after it are still extracted.
TEST(DamagedEntry, LeavesNoFileAndTheOthersAreExtracted) {
  zqtest::TempDir dir;
  TestArchive archive;
  TestEntry bad = stored_entry("bad.txt", bytes_of("damaged data\n"));
  // Flipping bits, unlike setting a fixed value, makes the stored CRC wrong whatever the right one
  // is.
  bad.crc ^= 0x0101;
  archive.entries = {bad, stored_entry("good.txt", bytes_of("good\n"))};
  write_archive(dir.file("arch.zq"), archive);
  mkdir(dir.file("out").c_str(), 0755);
  zqcli::Run run = zq({"x", "-C", "out", "arch.zq"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("zq: arch.zq: \"bad.txt\": " + sentence(ZQ_ERR_CRC)), std::string::npos) << run.err;
  EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"good.txt"});
}

struct Damage {
  const char* label;
  // The ZQ_ERR_ code whose sentence must appear in what zq test prints.
  int code;
  TestArchive archive;
  size_t cut;  // bytes dropped from the end of the file
  // The default lets a row leave this out, which then means that extraction must leave out empty,
  // without even a partial file.
  std::vector<std::string> extracted = {};  // the sound entries before the damage
};

TestArchive one_entry(const TestEntry& e) {
  TestArchive a;
  a.entries.push_back(e);
  return a;
}

// Each case starts from a copy of the same sound entry and breaks one thing, so the reported code
// can be put down to that change alone. The exception is size_bound, which builds an entry of its
// own.
std::vector<Damage> damages() {
  std::vector<Damage> list;
  TestEntry e = stored_entry("e.txt", bytes_of("some bytes\n"));
  {
    TestEntry m = e;
    m.method = 7;
    list.push_back({"method", ZQ_ERR_BAD_METHOD, one_entry(m), 0});
  }
  {
    TestArchive a = one_entry(e);
    a.format_version = 5;
    list.push_back({"version", ZQ_ERR_BAD_VERSION, a, 0});
  }
  {
    TestEntry c = e;
    c.crc ^= 1;
    list.push_back({"crc", ZQ_ERR_CRC, one_entry(c), 0});
  }
  {
    TestEntry s = e;
    s.original_size += 5;  // the CRC is right for the bytes there are
    list.push_back({"size", ZQ_ERR_SIZE, one_entry(s), 0});
  }
  {
    TestEntry m = e;  // method 18 whose first code is far beyond the table
    m.method = 18;
    m.data = {15, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    list.push_back({"code", ZQ_ERR_BAD_CODE, one_entry(m), 0});
  }
  {
    TestEntry t = e;
    t.extra = {9};
    list.push_back({"tag9", ZQ_ERR_TAG_REFUSED, one_entry(t), 0});
  }
  {
    TestEntry t = e;
    t.extra = {8, 0, 0, 0, 0};
    list.push_back({"tag8", ZQ_ERR_TAG8, one_entry(t), 0});
  }
  {
    // Codes that stand for more than 2^32 bytes in a 274 KB entry declaring
    // 10079: decoding stops at the declared size, long before the 4 GiB.
    uint32_t repeats = 0;
    while (zqtest::long_run18_size(repeats) < (uint64_t{1} << 32) + 10079) repeats += 1000;
    // repeats is now the first multiple of 1000 whose codes stand for at least 4294977375 bytes
    // (2^32 + 10079). The sum is done in 64 bits, since it does not fit in 32.
    TestEntry bomb = zqtest::coded_entry("bomb.txt", 18, Bytes(10079, 'a'), zqtest::long_run18(repeats));
    list.push_back({"size_bound", ZQ_ERR_SIZE, one_entry(bomb), 0});
  }
  // The cut takes the 11 bytes of data ("some bytes" and its line end) and 20 more before them, so
  // the file ends inside the entry's header.
  list.push_back({"header_cut", ZQ_ERR_TRUNCATED, one_entry(e), 11 + 20});
  {
    TestArchive many = one_entry(e);
    many.entry_count = 65535;  // one entry there, the rest missing
    // The one entry present is complete, so it is extracted before the missing second one is
    // noticed; this is the only row that expects a file.
    list.push_back({"count", ZQ_ERR_TRUNCATED, many, 0, {"e.txt"}});
  }
  return list;
}

class DamagedArchive : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedArchive, TestReportsTheSentence) {
  const Damage& d = GetParam();
  zqtest::TempDir dir;
  Bytes bytes = d.archive.bytes();
  // The cut must not be larger than the archive: the subtraction is unsigned and would wrap round
  // to a huge size.
  bytes.resize(bytes.size() - d.cut);
  zqtest::write_file(dir.file("arch.zq"), bytes);
  zqcli::Run run = zq({"test", "arch.zq"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("zq: arch.zq: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(sentence(d.code)), std::string::npos) << run.err;
  mkdir(dir.file("out").c_str(), 0755);
  // The same damage must also fail extraction, so that a file is not left behind with data that zq
  // test would report as bad.
  zqcli::Run x = zq({"x", "-C", "out", "arch.zq"}, dir.path());
  EXPECT_EQ(x.status, 1) << x.err;
  EXPECT_EQ(names_in(dir.file("out")), d.extracted);
}

INSTANTIATE_TEST_SUITE_P(Codes, DamagedArchive, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.label); });

// Walks the whole range of library codes, including numbers the list may not name; for those only
// the two general checks apply. "Unknown error" is how strerror describes a number it does not
// know, so finding it would mean that a library code was passed on to strerror.
TEST(Messages, EveryLibraryCodeAndErrnoHasASentence) {
  for (int code = 300; code <= ZQ_ERR_LAST_; ++code) {
    std::string text = zqtool::describe_code(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << code;
    if (!sentence(code).empty()) {
      EXPECT_EQ(text, sentence(code));
    }
  }
  EXPECT_EQ(zqtool::describe_code(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(zqtool::describe_code(ENOSPC), std::strerror(ENOSPC));
}

// Asking for an absent name is status 1 for both commands. The directory must still hold only the
// archive, so here.txt, which was not asked for, must not be extracted in its place.
TEST(Missing, CatAndExtractOfAnAbsentName) {
  zqtest::TempDir dir;
  write_archive(dir.file("arch.zq"), one_entry(stored_entry("here.txt", bytes_of("x"))));
  for (const char* command : {"cat", "extract"}) {
    zqcli::Run run = zq({command, "arch.zq", "gone.txt"}, dir.path());
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("zq: arch.zq: \"gone.txt\": " + sentence(ZQ_ERR_NOT_FOUND)), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"arch.zq"});
}

// An archive without entries lists none: what follows its header is the next
// archive, not an entry.
TEST(EmptyArchive, ListsNothingAndTheNextArchiveIsFound) {
  zqtest::TempDir dir;
  TestArchive empty;
  Bytes bytes = empty.bytes();
  // An archive without entries is 15 bytes long here, so the second one starts at offset 15, the
  // number expected in the JSON below.
  zqtest::append(bytes, one_entry(stored_entry("after.txt", bytes_of("after\n"))).bytes());
  zqtest::write_file(dir.file("arch.zq"), bytes);
  zqcli::Run run = zq({"list", "--json", "arch.zq"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("{\"offset\": 0, \"entries\": []}"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("{\"offset\": 15, \"entries\": [\n      {\"name\": \"after.txt\""), std::string::npos)
      << run.out;
}

TEST(Json, NamesAreEscaped) {
  zqtest::TempDir dir;
  TestArchive archive;
  archive.variant = 18;  // names keep their case
  // Listing shows names that extraction refuses, such as the one with a backslash and the one with
  // control characters.
  archive.entries = {stored_entry("q\"uote", {}), stored_entry("back\\slash", {}),
                     stored_entry(std::string("ctl\x01\x1f"), {}), stored_entry("caf\xc3\xa9", {}),
                     stored_entry("raw\xff", {})};
  write_archive(dir.file("arch.zq"), archive);
  zqcli::Run run = zq({"list", "--json", "arch.zq"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* escaped : {"\"q\\\"uote\"", "\"back\\\\slash\"", "\"ctl\\u0001\\u001F\"", "\"caf\xc3\xa9\"",
                              "\"raw\\u00FF\""}) {
    EXPECT_NE(run.out.find(escaped), std::string::npos) << escaped << "\n" << run.out;
  }
  // The plain listing escapes the same bytes in its own way, as \x and two hex digits.
  zqcli::Run text = zq({"list", "arch.zq"}, dir.path());
  EXPECT_NE(text.out.find("ctl\\x01\\x1F"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("raw\\xFF"), std::string::npos) << text.out;
}

TEST(NotAnArchive, SaysSo) {
  zqtest::TempDir dir;
  write_text(dir.file("plain.txt"), "no signature in here\n");
  for (const char* command : {"list", "test", "info", "extract"}) {
    zqcli::Run run = zq({command, "plain.txt"}, dir.path());
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("zq: plain.txt: no archive was found in the file"), std::string::npos) << run.err;
  }
  // A file that can be read but holds no archive gives status 1; one that cannot be found gives 2.
  // The message names absent.zq, the given name with the extension added.
  zqcli::Run absent = zq({"list", "absent"}, dir.path());
  EXPECT_EQ(absent.status, 2);
  EXPECT_NE(absent.err.find(std::string("zq: absent.zq: ") + std::strerror(ENOENT)), std::string::npos) << absent.err;
}

}  // namespace
