// The names zq create stores files under: the library's rule, over the same
// table of paths as the library's own tests, and the refusal of a name the
// rule gives that extract would refuse; the names the editing commands keep,
// and a rename that gives an entry a name it can be carried under.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "zq.hpp"
#include "zq_runner.h"

namespace {

using zqcli::zq;

TEST(CreateNames, FilesAreStoredUnderTheLibrarysName) {
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "the table's paths hold \"\\\" and \":\" in file names";
  std::ifstream in(ZQ_SOURCE_DIR "/tests/entry_name_cases.tsv");
  zqtest::TempDir dir;
  const std::string work = dir.file("work");
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  int checked = 0, cases = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab), name = line.substr(tab + 1);
    // Only the paths that can name a file relative to the working directory.
    const std::string last = path.substr(path.rfind('/') + 1);
    if (path.empty() || path.front() == '/' || path.back() == '/' || last == "." || last == "..") continue;
    SCOPED_TRACE(path);
    // Each case in a directory of its own: one case's file may be
    // another's directory.
    const std::string here = work + "/" + std::to_string(cases++);
    ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir((here + "/" + path.substr(0, slash)).c_str(), 0700);
    }
    zqcli::write_text(here + "/" + path, "x\n");
    zqcli::Run create = zq({"c", dir.file("out.zq"), path}, here);
    if (zq_entry_name_check(name.c_str()) != 0) {
      EXPECT_NE(create.status, 0);
      EXPECT_NE(create.err.find(path), std::string::npos) << create.err;
      continue;
    }
    ASSERT_EQ(create.status, 0) << create.err;
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    zqcli::Run list = zq({"l", "out.zq"}, dir.path());
    EXPECT_NE(list.out.find("  " + folded + "\n"), std::string::npos) << list.out;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no case of the table was stored";
}

// The editing commands carry the entries they keep under the names these
// have, names the library's writer refuses by default among them.
TEST(EditNames, EntriesKeptKeepTheirNames) {
  zqtest::TempDir dir;
  const std::string archive = dir.file("kept.zq");
  zq::writer writer;
  zq_writer* w = writer.get();
  ASSERT_EQ(zq_writer_set_flags(w, ZQ_WRITER_ANY_NAME), 0);
  ASSERT_EQ(zq_writer_open_path(w, archive.c_str()), 0);
  for (const char* name : {"Same", "same", "a/b", "c:d"}) ASSERT_EQ(zq_writer_add_memory(w, name, "x", 1), 0);
  ASSERT_EQ(zq_writer_finish(w), 0);
  zqcli::write_text(dir.file("new"), "new\n");

  EXPECT_EQ(zq({"add", "kept.zq", "new"}, dir.path()).status, 0);
  EXPECT_EQ(zq({"delete", "kept.zq", "new"}, dir.path()).status, 0);
  EXPECT_EQ(zq({"rename", "kept.zq", "c:d", "d"}, dir.path()).status, 0);
  const zqcli::Run list = zq({"l", "kept.zq"}, dir.path());
  for (const char* name : {"  same\n", "  a/b\n", "  d\n"}) {
    EXPECT_NE(list.out.find(name), std::string::npos) << name << list.out;
  }
  EXPECT_NE(list.out.find("same"), list.out.rfind("same")) << list.out;
}

// An entry whose stored name cannot be copied (an EBCDIC byte without an
// ASCII counterpart, listed as "?") is kept by no editing command but
// rename, which gives it a name that can.
TEST(EditNames, RenameRescuesAnEntryWhoseNameCannotBeCopied) {
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  archive.ebcdic_names = 1;
  // EBCDIC "A", 0x04 (no ASCII form), and "B".
  archive.entries = {zqtest::stored_entry("\xC1\x04", zqtest::bytes_of("kept\n")),
                     zqtest::stored_entry("\xC2", zqtest::bytes_of("b\n"))};
  zqcli::write_text(dir.file("odd.zq"), zqcli::text_of(archive.bytes()));
  zqcli::write_text(dir.file("new"), "new\n");

  const zqcli::Run add = zq({"add", "odd.zq", "new"}, dir.path());
  EXPECT_NE(add.status, 0) << "the entry cannot be carried under its own name";
  EXPECT_NE(add.err.find(zq_strerror(ZQ_ERR_COPY_NAME)), std::string::npos) << add.err;
  const zqcli::Run rename = zq({"rename", "odd.zq", "a?", "Rescued"}, dir.path());
  EXPECT_EQ(rename.status, 0) << rename.err;
  const zqcli::Run list = zq({"l", "odd.zq"}, dir.path());
  EXPECT_NE(list.out.find("  rescued\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  b\n"), std::string::npos) << list.out;
  const zqcli::Run print = zq({"p", "odd.zq", "rescued"}, dir.path());
  EXPECT_EQ(print.out, "kept\n") << print.err;
  EXPECT_EQ(zq({"test", "-q", "odd.zq"}, dir.path()).status, 0);
  EXPECT_EQ(zq({"add", "odd.zq", "new"}, dir.path()).status, 0) << "the archive is now one the tool edits";
}

}  // namespace
