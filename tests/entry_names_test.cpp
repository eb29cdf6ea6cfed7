// Entry names: the one rule that gives a name from a path, for every caller
// in the library (zq_entry_name_of, HDR_ZQC, zq_writer_add_path without a
// name), from the cases that zq's and the Python package's tests read too;
// the names the handle-API writer refuses by default, and takes with
// ZQ_WRITER_ANY_NAME; the sixteen exports taking every name as before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zq.hpp"
#include "zqwin32.h"

using namespace zqtest;

namespace {

struct NameCase {
  std::string path;
  std::string name;
};

std::vector<NameCase> name_cases() {
  std::ifstream in(ZQ_SOURCE_DIR "/tests/entry_name_cases.tsv");
  std::vector<NameCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return cases;
}

// The name of the first entry as its header holds it, case kept.
std::string first_stored_name(const std::string& archive) {
  const Bytes file = read_file(archive);
  if (file.size() < kArchiveHeader + kEntryHeader) return "(no entry)";
  return std::string(file.begin() + kArchiveHeader + 1, file.begin() + kArchiveHeader + 1 + file[kArchiveHeader]);
}

// Makes the regular file at the relative path, with the directories on its
// way ("/" separates them here; "\" and ":" are parts of names).
void make_file_at(const std::string& path) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
  write_file(path, Bytes{'x'});
}

// Whether the case's path can name a regular file relative to the working
// directory, as the table's callers that store files take it.
bool names_a_file(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  const std::string last = path.substr(path.rfind('/') + 1);
  return last != "." && last != "..";
}

bool is_regular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class EntryNames : public LibraryTest {
 protected:
  TempDir dir;
};

TEST_F(EntryNames, EveryCallerTakesTheNameByOneRule) {
  const std::vector<NameCase> cases = name_cases();
  ASSERT_FALSE(cases.empty()) << "the table of cases was not read";

  // Paths are relative, as a host gives them: each from a directory of its
  // own (one case's file may be another's directory), two below the
  // scratch folder, so that "../up" stays inside it.
  const std::string work = dir.file("work");
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  struct BackAtEnd {
    const char* cwd;
    ~BackAtEnd() { EXPECT_EQ(::chdir(cwd), 0); }
  } back{old_cwd};

  zq::writer writer;
  zq_writer* w = writer.get();
  ASSERT_NE(w, nullptr);
  for (size_t i = 0; i < cases.size(); ++i) {
    const NameCase& c = cases[i];
    SCOPED_TRACE("path " + c.path);
    const std::string here = work + "/" + std::to_string(i);
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    if (names_a_file(c.path)) make_file_at(c.path);
    char out[40];
    EXPECT_EQ(zq_entry_name_of(c.path.c_str(), out, sizeof out), static_cast<int>(c.name.size()));
    EXPECT_EQ(out, c.name);
    EXPECT_EQ(zq_entry_name_of(c.path.c_str(), nullptr, 0), static_cast<int>(c.name.size()));

    // The exports store any name the rule gives, the empty one included.
    const std::string legacy = dir.file("legacy.zq");
    ASSERT_EQ(INIT_ZQC(legacy.c_str()), 0);
    ASSERT_EQ(HDR_ZQC(c.path.c_str()), 0);
    ASSERT_EQ(FLS_ZQC(), 0);
    ASSERT_EQ(END_ZQC(), 0);
    EXPECT_EQ(first_stored_name(legacy), c.name);

    // The handle API names a file added without a name by the same rule,
    // refused by default where zq_entry_name_check says so.
    if (!names_a_file(c.path)) continue;
    ASSERT_TRUE(is_regular(c.path));
    const std::string handle = dir.file("handle.zq");
    for (unsigned flags : {0u, ZQ_WRITER_ANY_NAME}) {
      ASSERT_EQ(zq_writer_set_flags(w, flags), 0);
      ASSERT_EQ(zq_writer_open_path(w, handle.c_str()), 0);
      const int expected = c.name.empty() ? -EINVAL : flags != 0 ? 0 : zq_entry_name_check(c.name.c_str());
      EXPECT_EQ(zq_writer_add_path(w, nullptr, c.path.c_str()), expected) << "flags " << flags;
      ASSERT_EQ(zq_writer_finish(w), 0);
      EXPECT_EQ(first_stored_name(handle), expected == 0 ? c.name : "(no entry)") << "flags " << flags;
    }
  }
}

TEST_F(EntryNames, NameOfRefusesABufferTooSmall) {
  char out[4] = "zzz";
  EXPECT_EQ(zq_entry_name_of("dir/abcd", out, sizeof out), -ERANGE);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(zq_entry_name_of("dir/abc", out, sizeof out), 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(zq_entry_name_of(nullptr, out, sizeof out), -EINVAL);
  EXPECT_EQ(zq_entry_name_of("abc", nullptr, 4), -EINVAL);
}

// Each name the writer refuses by default, with its code, as zq extract
// refuses it; all of them are written exactly under ZQ_WRITER_ANY_NAME.
TEST_F(EntryNames, WriterRefusesWhatExtractRefusesUnlessAnyName) {
  const std::string long_name(33, 'n');
  const struct {
    std::string name;
    int code;
  } cases[] = {
      {"..", -ZQ_ERR_NAME_DIRECTORY},
      {".", -ZQ_ERR_NAME_DIRECTORY},
      {"../x", -ZQ_ERR_NAME_SEPARATOR},
      {"a/b", -ZQ_ERR_NAME_SEPARATOR},
      {"a\\b", -ZQ_ERR_NAME_SEPARATOR},
      {"c:d", -ZQ_ERR_NAME_SEPARATOR},
      {"tab\there", -ZQ_ERR_NAME_CONTROL},
      {"\x1b]2;t\x07", -ZQ_ERR_NAME_CONTROL},
      {"del\x7f", -ZQ_ERR_NAME_CONTROL},
      {"bell\x07/x", -ZQ_ERR_NAME_CONTROL},  // the first bad byte decides
      {"x/bell\x07", -ZQ_ERR_NAME_SEPARATOR},
      {"...", 0},
      {".profile", 0},
      {"nul.txt", 0},  // only Windows misreads it; zq.exe refuses it on extract
      {"caf\xc3\xa9 \xe2\x82\xac", 0},
      {std::string(32, 'n'), 0},
  };
  zq::writer writer;
  zq_writer* w = writer.get();
  const std::string archive = dir.file("names.zq");
  for (unsigned flags : {0u, ZQ_WRITER_ANY_NAME}) {
    ASSERT_EQ(zq_writer_set_flags(w, flags), 0);
    ASSERT_EQ(zq_writer_open_path(w, archive.c_str()), 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(zq_entry_name_check(c.name.c_str()), c.code);
      const int expected = flags != 0 ? 0 : c.code;
      EXPECT_EQ(zq_writer_add_memory(w, c.name.c_str(), "x", 1), expected);
      zq_entry e;
      if (expected != 0) {
        EXPECT_EQ(zq_writer_error(w), -c.code);
      } else if (zq_writer_last_entry(w, &e) == 0) {
        EXPECT_EQ(std::string(e.name), c.name);
      }
    }
    // Length and emptiness stay what they were, whatever the flags.
    EXPECT_EQ(zq_writer_add_memory(w, long_name.c_str(), "x", 1), -ENAMETOOLONG);
    EXPECT_EQ(zq_writer_add_memory(w, "", "x", 1), -EINVAL);
    ASSERT_EQ(zq_writer_finish(w), 0);
  }
  EXPECT_EQ(zq_entry_name_check(long_name.c_str()), -ENAMETOOLONG);
  EXPECT_EQ(zq_entry_name_check((long_name + "/").c_str()), -ZQ_ERR_NAME_SEPARATOR);
  EXPECT_EQ(zq_entry_name_check(""), -EINVAL);
  EXPECT_EQ(zq_entry_name_check(nullptr), -EINVAL);
  EXPECT_EQ(zq_writer_set_flags(w, 2), -EINVAL);
  EXPECT_EQ(zq_writer_set_flags(nullptr, 0), -EINVAL);
}

TEST_F(EntryNames, WriterRefusesANameAnEarlierEntryHasIgnoringCase) {
  zq::writer writer;
  zq_writer* w = writer.get();
  const std::string archive = dir.file("dup.zq");
  ASSERT_EQ(zq_writer_open_path(w, archive.c_str()), 0);
  ASSERT_EQ(zq_writer_add_memory(w, "Read.ME", "1", 1), 0);
  for (const char* again : {"Read.ME", "read.me", "READ.ME", "rEAD.mE"}) {
    EXPECT_EQ(zq_writer_add_memory(w, again, "2", 1), -ZQ_ERR_NAME_TAKEN) << again;
  }
  EXPECT_EQ(zq_writer_add_memory(w, "read.me2", "2", 1), 0);
  // Only A to Z fold: bytes above 0x7F are compared as they are.
  ASSERT_EQ(zq_writer_add_memory(w, "\xc3\xa9", "3", 1), 0);
  EXPECT_EQ(zq_writer_add_memory(w, "\xc3\x89", "3", 1), 0);
  // An entry that failed leaves its name free.
  EXPECT_EQ(zq_writer_add_path(w, "later", dir.file("missing").c_str()), -ENOENT);
  EXPECT_EQ(zq_writer_add_memory(w, "later", "4", 1), 0);
  EXPECT_EQ(zq_writer_add_memory(w, "LATER", "4", 1), -ZQ_ERR_NAME_TAKEN);
  // ANY_NAME takes the duplicate; the default, set again, refuses it again.
  ASSERT_EQ(zq_writer_set_flags(w, ZQ_WRITER_ANY_NAME), 0);
  EXPECT_EQ(zq_writer_add_memory(w, "READ.me", "5", 1), 0);
  ASSERT_EQ(zq_writer_set_flags(w, 0), 0);
  EXPECT_EQ(zq_writer_add_memory(w, "read.ME", "6", 1), -ZQ_ERR_NAME_TAKEN);
  ASSERT_EQ(zq_writer_finish(w), 0);

  // A new archive starts with no names; the flags stay as set.
  ASSERT_EQ(zq_writer_open_path(w, archive.c_str()), 0);
  EXPECT_EQ(zq_writer_add_memory(w, "read.me", "7", 1), 0);
  EXPECT_EQ(zq_writer_add_memory(w, "a/b", "7", 1), -ZQ_ERR_NAME_SEPARATOR);
  ASSERT_EQ(zq_writer_finish(w), 0);
}

// Past the names the writer keeps (6144 of them here, being short), each
// later name is still compared with every name kept.
TEST_F(EntryNames, DuplicatesOfKeptNamesAreRefusedPastTheBound) {
  zq::writer writer;
  zq_writer* w = writer.get();
  const std::string archive = dir.file("many.zq");
  ASSERT_EQ(zq_writer_open_path(w, archive.c_str()), 0);
  char name[16];
  for (int i = 0; i < 7000; ++i) {
    std::snprintf(name, sizeof name, "N%d", i);
    ASSERT_EQ(zq_writer_add_memory(w, name, nullptr, 0), 0) << name;
  }
  for (const char* kept : {"n0", "N4000", "n6143"}) {
    EXPECT_EQ(zq_writer_add_memory(w, kept, nullptr, 0), -ZQ_ERR_NAME_TAKEN) << kept;
  }
  ASSERT_EQ(zq_writer_finish(w), 0);
}

// A copied entry's name is judged as an added one's, and taken by the
// entries after it.
TEST_F(EntryNames, CopiesFollowTheWritersRuleForNames) {
  const std::string source = dir.file("source.zq");
  zq::writer writer;
  zq_writer* w = writer.get();
  ASSERT_EQ(zq_writer_set_flags(w, ZQ_WRITER_ANY_NAME), 0);
  ASSERT_EQ(zq_writer_open_path(w, source.c_str()), 0);
  for (const char* name : {"Read.ME", "a/b", "READ.me"}) ASSERT_EQ(zq_writer_add_memory(w, name, "x", 1), 0);
  ASSERT_EQ(zq_writer_finish(w), 0);
  zq::reader reader;
  zq_reader* r = reader.get();
  ASSERT_EQ(zq_reader_open_path(r, source.c_str()), 0);
  zq_entry read_me, a_b, again;
  ASSERT_EQ(zq_reader_next(r, &read_me), 1);
  ASSERT_EQ(zq_reader_next(r, &a_b), 1);
  ASSERT_EQ(zq_reader_next(r, &again), 1);

  const std::string copy = dir.file("copy.zq");
  for (unsigned flags : {0u, ZQ_WRITER_ANY_NAME}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(zq_writer_set_flags(w, flags), 0);
    ASSERT_EQ(zq_writer_open_path(w, copy.c_str()), 0);
    EXPECT_EQ(zq_writer_copy_entry(w, r, &read_me, 0), 0);
    const int taken = flags != 0 ? 0 : -ZQ_ERR_NAME_TAKEN;
    EXPECT_EQ(zq_writer_copy_entry(w, r, &again, 0), taken);
    EXPECT_EQ(zq_writer_copy_entry(w, r, &a_b, 0), flags != 0 ? 0 : -ZQ_ERR_NAME_SEPARATOR);
    EXPECT_EQ(zq_writer_copy_entry_as(w, r, &a_b, "..", 0), flags != 0 ? 0 : -ZQ_ERR_NAME_DIRECTORY);
    EXPECT_EQ(zq_writer_copy_entry_as(w, r, &a_b, "b", 0), 0);
    ASSERT_EQ(zq_writer_set_flags(w, 0), 0);
    // The copied names count as earlier entries' for what is added next.
    EXPECT_EQ(zq_writer_add_memory(w, "read.me", "y", 1), -ZQ_ERR_NAME_TAKEN);
    EXPECT_EQ(zq_writer_add_memory(w, "B", "y", 1), -ZQ_ERR_NAME_TAKEN);
    EXPECT_EQ(zq_writer_copy_entry_as(w, r, &read_me, "b", 0), -ZQ_ERR_NAME_TAKEN);
    EXPECT_EQ(zq_writer_add_memory(w, "c", "y", 1), 0);
    ASSERT_EQ(zq_writer_finish(w), 0);
  }
  zq_reader_close(r);
}

// The sixteen exports keep taking every name, duplicates included.
TEST_F(EntryNames, ExportsStoreEveryNameAsBefore) {
  const std::string archive = dir.file("legacy.zq");
  ASSERT_EQ(INIT_ZQC(archive.c_str()), 0);
  for (const char* path : {"dir/Same", "other\\same", "x:..", "a\x01"}) {
    ASSERT_EQ(HDR_ZQC(path), 0) << path;
    ASSERT_EQ(FLS_ZQC(), 0) << path;
  }
  ASSERT_EQ(END_ZQC(), 0);
  zq::reader reader;
  zq_reader* r = reader.get();
  ASSERT_EQ(zq_reader_open_path(r, archive.c_str()), 0);
  std::vector<std::string> names;
  zq_entry e;
  while (zq_reader_next(r, &e) == 1) names.push_back(e.name);
  zq_reader_close(r);
  EXPECT_EQ(names, (std::vector<std::string>{"same", "same", "..", "a\x01"}));
}

}  // namespace
