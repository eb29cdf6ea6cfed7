// zq add, delete, rename and merge: the new archive is, byte for byte, the
// one zq create makes of the same files in the same order (the entries
// kept are copied as stored, the new ones compressed as create does);
// every refusal and every failure, a full disk among them, leaves the old
// file byte-identical and nothing of the new one behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::text_of;
using zqcli::write_text;
using zqcli::zq;

// Fixture in which each test gets a temporary directory of its own, holding six source files and
// arch.zq made from four of them. more.txt and Other.TXT stay out of the archive, so that add and
// merge have something new to bring in. Tests run zq with that directory as its working directory
// and compare the resulting file with what created() gives.
class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(dir.file("notes.txt"), "first line\nsecond line\n");
    write_text(dir.file("noise.bin"), text_of(zqcli::noise(30000, 3)));  // stored: it grows
    write_text(dir.file("empty"), "");
    write_text(dir.file("text.txt"), zqcli::lines(60000));
    write_text(dir.file("more.txt"), zqcli::lines(5000));
    write_text(dir.file("Other.TXT"), "other\n");
    // The order of these four names is the entry order that the references in kChanges spell out,
    // and text.txt must stay last for the damage test. A fatal failure in SetUp keeps the test
    // body from running.
    ASSERT_EQ(zq({"create", "-q", "arch.zq", "notes.txt", "noise.bin", "empty", "text.txt"}, dir.path()).status, 0);
  }

  // The archive zq create makes of args.
  std::string created(std::vector<std::string> args) {
    // args is taken by value, so the command can be put in front without touching the caller's
    // list. The result goes to a file of its own and never over arch.zq. A failed run is only an
    // EXPECT, as gtest's fatal assertions need a function returning void.
    args.insert(args.begin(), {"create", "-q", "reference.zq"});
    const zqcli::Run run = zq(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return read_text(dir.file("reference.zq"));
  }

  // Nothing of a temporary archive is left in the directory.
  void expect_no_temporaries() {
    for (const std::string& name : names_in(dir.path())) {
      // compare gives 0 when the first five characters are ZQTMP; a shorter name simply compares
      // unequal.
      EXPECT_NE(name.compare(0, 5, "ZQTMP"), 0) << name;
    }
  }

  zqtest::TempDir dir;
};

struct Change {
  const char* label;
  std::vector<std::string> edit;       // the zq command that changes arch.zq (or writes out.zq)
  std::vector<std::string> reference;  // the create arguments that make the same archive
  // Most rows edit in place; those that write out.zq name it here as the last member.
  const char* result = "arch.zq";
};

const Change kChanges[] = {
    {"add appends", {"add", "arch.zq", "more.txt", "Other.TXT"},
     {"notes.txt", "noise.bin", "empty", "text.txt", "more.txt", "Other.TXT"}},
    {"add -f replaces in place", {"add", "-f", "arch.zq", "--as", "NOISE.BIN", "more.txt", "Other.TXT"},
     {"notes.txt", "--as", "NOISE.BIN", "more.txt", "empty", "text.txt", "Other.TXT"}},
    {"delete by name, ignoring case", {"delete", "arch.zq", "NOISE.bin"}, {"notes.txt", "empty", "text.txt"}},
    {"delete by pattern", {"delete", "arch.zq", "*.txt"}, {"noise.bin", "empty"}},
    {"rename keeps the place", {"rename", "arch.zq", "noise.bin", "Random.Bytes"},
     {"notes.txt", "--as", "Random.Bytes", "noise.bin", "empty", "text.txt"}},
    {"rename to another case", {"rename", "arch.zq", "NOTES.TXT", "NOTES.TXT"},
     {"--as", "NOTES.TXT", "notes.txt", "noise.bin", "empty", "text.txt"}},
    {"merge", {"merge", "out.zq", "arch.zq", "second.zq"},
     {"notes.txt", "noise.bin", "empty", "text.txt", "more.txt", "Other.TXT"}, "out.zq"},
    {"merge into one of its inputs", {"merge", "arch.zq", "arch.zq", "second.zq"},
     {"notes.txt", "noise.bin", "empty", "text.txt", "more.txt", "Other.TXT"}},
    {"merge --keep-first", {"merge", "--keep-first", "out.zq", "arch.zq", "overlap.zq"},
     {"notes.txt", "noise.bin", "empty", "text.txt", "more.txt"}, "out.zq"},
    {"merge a file of two archives", {"merge", "out.zq", "two.zq"},
     {"notes.txt", "noise.bin", "empty", "text.txt", "more.txt", "Other.TXT"}, "out.zq"},
};

// WithParamInterface adds GetParam() alone; TestWithParam would bring in a second ::testing::Test
// base beside the one from Edit.
class EditChange : public Edit, public ::testing::WithParamInterface<Change> {};

TEST_P(EditChange, GivesTheArchiveCreateMakes) {
  const Change& c = GetParam();
  ASSERT_EQ(zq({"create", "-q", "second.zq", "more.txt", "Other.TXT"}, dir.path()).status, 0);
  // An entry whose name differs from one of arch.zq in case only, then one
  // of a new name.
  ASSERT_EQ(zq({"create", "-q", "overlap.zq", "--as", "TEXT.TXT", "more.txt", "more.txt"}, dir.path()).status, 0);
  // The second archive starts four bytes after the first one ends, so merge has to look past the
  // junk to find it. This must be built before the edit, while arch.zq still has its first
  // content.
  write_text(dir.file("two.zq"), read_text(dir.file("arch.zq")) + "junk" + read_text(dir.file("second.zq")));
  const zqcli::Run run = zq(c.edit, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The source files are untouched by the edits, so the reference can be made afterwards from the
  // same content.
  EXPECT_EQ(read_text(dir.file(c.result)), created(c.reference));
  // Equal bytes alone would not show that the entries decode, so the result is tested too.
  const zqcli::Run tested = zq({"test", "-q", c.result}, dir.path());
  EXPECT_EQ(tested.status, 0) << tested.err;
  expect_no_temporaries();
}

INSTANTIATE_TEST_SUITE_P(Cases, EditChange, ::testing::ValuesIn(kChanges), [](const auto& info) {
  std::string name;
  // gtest allows only letters, digits and underscores here: "add -f replaces in place" becomes
  // add__f_replaces_in_place. Labels must still differ after this. The cast is needed because
  // isalnum is undefined for negative char values.
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST_F(Edit, DeletingEveryEntryLeavesAnEmptyArchive) {
  const zqcli::Run run = zq({"delete", "arch.zq", "*"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // The expected bytes come from the test library's own archive builder, with no entries added,
  // and not from zq create.
  zqtest::TestArchive empty;
  EXPECT_EQ(read_text(dir.file("arch.zq")), text_of(empty.bytes()));
}

// The status is 1 where a name or pattern matches no entry, or too many for a rename, and 2 in the
// other rows. The message need only occur somewhere in standard error.
struct Refusal {
  const char* label;
  std::vector<std::string> edit;
  int status;
  const char* message;
};

const Refusal kRefusals[] = {
    {"add of a name held", {"add", "arch.zq", "more.txt", "--as", "Notes.Txt", "Other.TXT"}, 2,
     "holds an entry of that name already; -f replaces it"},
    {"add of a missing file", {"add", "arch.zq", "missing.txt"}, 2, "missing.txt"},
    {"add to no archive", {"add", "none.zq", "more.txt"}, 2, "none.zq"},
    {"add to standard input", {"add", "-", "more.txt"}, 2, "cannot be changed in place"},
    {"delete of a name that is not there", {"delete", "arch.zq", "notes.txt", "absent*"}, 1, "absent*"},
    {"rename of a name that is not there", {"rename", "arch.zq", "absent", "x"}, 1, "absent"},
    {"rename onto another entry", {"rename", "arch.zq", "notes.txt", "EMPTY"}, 2, "is the name of another entry"},
    {"rename to a path", {"rename", "arch.zq", "notes.txt", "../notes.txt"}, 2, "cannot be extracted"},
    {"rename to a long name", {"rename", "arch.zq", "notes.txt", std::string(33, 'n')}, 2, "longer than 32 bytes"},
    {"rename of several", {"rename", "arch.zq", "*", "x"}, 1, "matches 4 entries"},
    {"merge of duplicates", {"merge", "arch.zq", "arch.zq", "copy.zq"}, 2, "--keep-first keeps the first"},
    {"merge of a damaged archive", {"merge", "arch.zq", "arch.zq", "cut.zq"}, 2, "not written"},
};

class EditRefusal : public Edit, public ::testing::WithParamInterface<Refusal> {};

TEST_P(EditRefusal, LeavesTheArchiveAsItWas) {
  const Refusal& r = GetParam();
  const std::string before = read_text(dir.file("arch.zq"));
  write_text(dir.file("copy.zq"), before);
  // Dropping the last 100 bytes cuts the last entry short. The subtraction cannot wrap, as
  // noise.bin alone puts some 30000 bytes in the archive.
  write_text(dir.file("cut.zq"), before.substr(0, before.size() - 100));
  const zqcli::Run run = zq(r.edit, dir.path());
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir.file("arch.zq")), before);
  expect_no_temporaries();
}

INSTANTIATE_TEST_SUITE_P(Cases, EditRefusal, ::testing::ValuesIn(kRefusals), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// merge writes OUT anew, as create writes its archive: a file under that
// name that is not an archive is kept unless -f; an archive is replaced.
TEST_F(Edit, MergeReplacesAFileThatIsNotAnArchiveOnlyWithForce) {
  const std::string notes = read_text(dir.file("notes.txt"));
  const zqcli::Run refused = zq({"merge", "notes.txt", "arch.zq"}, dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("notes.txt: exists and is not an archive; not replaced without -f"), std::string::npos)
      << refused.err;
  EXPECT_EQ(read_text(dir.file("notes.txt")), notes);
  expect_no_temporaries();

  const std::string archive = read_text(dir.file("arch.zq"));
  // An archive with other content than arch.zq, so that equality after the merge proves it was
  // replaced.
  write_text(dir.file("old.zq"), created({"more.txt"}));
  for (const char* out : {"old.zq", "notes.txt"}) {
    SCOPED_TRACE(out);
    std::vector<std::string> args = {"merge", out, "arch.zq"};
    // Only notes.txt gets -f, placed right after the command; old.zq must be replaced without it.
    if (std::string(out) == "notes.txt") args.insert(args.begin() + 1, "-f");
    const zqcli::Run run = zq(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Merging a single archive copies its entries as stored, so the output equals the input.
    EXPECT_EQ(read_text(dir.file(out)), archive);
  }
}

// A damaged entry is copied as it is, CRC and all, so zq test finds it in
// the new archive as in the old; --verify gives the edit up at it.
TEST_F(Edit, ADamagedEntryIsKeptUncheckedAndStopsAVerifiedEdit) {
  std::string damaged = read_text(dir.file("arch.zq"));
  // XOR with a nonzero value is sure to change the byte, and the file keeps its length.
  damaged[damaged.size() - 200] ^= 0x5A;  // inside text.txt, the last entry
  write_text(dir.file("arch.zq"), damaged);
  // The entry deleted is the sound notes.txt; the damage is in one that is merely copied. This run
  // comes first because it must leave arch.zq as it is for the unverified delete below.
  const zqcli::Run verified = zq({"delete", "--verify", "arch.zq", "notes.txt"}, dir.path());
  EXPECT_EQ(verified.status, 2) << verified.err;
  EXPECT_NE(verified.err.find("text.txt"), std::string::npos) << verified.err;
  EXPECT_NE(verified.err.find("not changed"), std::string::npos) << verified.err;
  EXPECT_EQ(read_text(dir.file("arch.zq")), damaged);
  expect_no_temporaries();

  const zqcli::Run kept = zq({"delete", "arch.zq", "notes.txt"}, dir.path());
  EXPECT_EQ(kept.status, 0) << kept.err;
  const std::string after = read_text(dir.file("arch.zq"));
  // Removing notes.txt moves the later entries, so the files are compared from their ends. The
  // last 1000 bytes include the changed one, 200 from the end.
  EXPECT_EQ(after.substr(after.size() - 1000), damaged.substr(damaged.size() - 1000));
  const zqcli::Run tested = zq({"test", "arch.zq"}, dir.path());
  EXPECT_EQ(tested.status, 1) << tested.err;
  EXPECT_NE(tested.err.find("text.txt"), std::string::npos) << tested.err;
}

#if defined(ZQ_FAULT_SHIM)
TEST_F(Edit, AFullDiskLeavesTheArchiveAsItWas) {
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "the shim is preloaded into POSIX zq only";
  const std::string before = read_text(dir.file("arch.zq"));
  // A smaller archive could be written in full before the fault sets in, and the test would then
  // prove nothing. Even the delete stays large enough, since it keeps noise.bin.
  ASSERT_GT(before.size(), 8192u) << "the writes must reach past the shim's 8 KiB";
  const auto full_disk = [] {
    setenv("LD_PRELOAD", ZQ_FAULT_SHIM, 1);
    setenv("ZQ_TEST_FAULT", "pwrite_enospc", 1);
    // AddressSanitizer stops a program at startup when its runtime does not come first among the
    // loaded libraries, as happens with a preloaded shim. The option turns that check off and is
    // appended, so options already set are kept.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  };
  const std::vector<std::vector<std::string>> edits = {{"add", "arch.zq", "more.txt"},
                                                       {"delete", "arch.zq", "notes.txt"},
                                                       {"rename", "arch.zq", "notes.txt", "n.txt"},
                                                       {"merge", "arch.zq", "arch.zq", "more.zq"}};
  // Made without full_disk, so the merge has a complete second input.
  ASSERT_EQ(zq({"create", "-q", "more.zq", "more.txt"}, dir.path()).status, 0);
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit[0]);
    const zqcli::Run run = zq(edit, dir.path(), full_disk);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    // Besides checking this edit, this shows that the next one starts from the same archive.
    EXPECT_EQ(read_text(dir.file("arch.zq")), before);
    expect_no_temporaries();
  }
}
#endif

}  // namespace
