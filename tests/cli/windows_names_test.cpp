// Entry names that Windows would misread: refused by zq.exe's extract with
// exit 1 and nothing written for them, while POSIX zq extracts them as
// plain files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/windows_names.h"
#include "zq_runner.h"

namespace {

using zqtest::bytes_of;
using zqtest::stored_entry;
using zqtest::TestArchive;

struct Misread {
  std::string name;
  const char* reason;  // part of the message, or nullptr: Windows reads the name as it is
};

const std::vector<Misread>& names() {
  static const std::vector<Misread> table = {
      {"CON", "Windows device"},
      {"Prn.txt", "Windows device"},
      {"aux.tar.gz", "Windows device"},
      {"NUL", "Windows device"},
      {"nul .log", "Windows device"},
      {"com1", "Windows device"},
      {"COM9.dat", "Windows device"},
      {"lpt5", "Windows device"},
      {"LPT\xC2\xB9", "Windows device"},
      {"conout$", "Windows device"},
      {"name.", "dot or a space"},
      {"name ", "dot or a space"},
      {"...", "dot or a space"},
      {"what?", "does not allow"},
      {"a*b", "does not allow"},
      {"x<y>z", "does not allow"},
      {"pipe|d", "does not allow"},
      {"say\"hi\"", "does not allow"},
      {"file:stream", "stream"},
      // Names that only look alike.
      {"console", nullptr},
      {"nul_", nullptr},
      {"auxiliary.txt", nullptr},
      {"com10", nullptr},
      {"com0", nullptr},
      {"lpt", nullptr},
      {"com", nullptr},
      {"xcon", nullptr},
      {".con", nullptr},
      {"a.b.c", nullptr},
      {" lead", nullptr},
      {"caf\xC3\xA9.txt", nullptr},
  };
  return table;
}

TEST(WindowsNames, RefusedAsWindowsWouldMisreadThem) {
  for (const Misread& m : names()) {
    const char* why = zqtool::windows_name_reason(m.name);
    if (m.reason == nullptr) {
      EXPECT_EQ(why, nullptr) << m.name << ": " << why;
    } else {
      ASSERT_NE(why, nullptr) << m.name;
      EXPECT_NE(std::string(why).find(m.reason), std::string::npos) << m.name << ": " << why;
    }
  }
}

// One archive of every name of the table (readers show them lower-cased)
// and a plain one. zq.exe refuses each misread name with exit 1, still
// extracts the rest and leaves nothing else; POSIX zq keeps its rules and
// writes every one (':' aside, which it refuses as a separator).
TEST(WindowsNames, ExtractRefusesThemOnWindowsOnly) {
  zqtest::TempDir dir;
  TestArchive archive;
  std::vector<std::string> kept;
  std::vector<std::string> refused;
  for (const Misread& m : names()) {
    archive.entries.push_back(stored_entry(m.name, bytes_of("data\n")));
    std::string shown = m.name;
    for (char& c : shown) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    const bool posix_refuses = m.name.find(':') != std::string::npos;
    ((m.reason != nullptr && zqcli::zq_is_windows()) || posix_refuses ? refused : kept).push_back(shown);
  }
  archive.entries.push_back(stored_entry("plain.txt", bytes_of("plain\n")));
  kept.push_back("plain.txt");
  zqtest::write_file(dir.file("arch.zq"), archive.bytes());
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);

  zqcli::Run run = zqcli::zq({"extract", "-C", "out", "arch.zq"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  for (const std::string& name : refused) {
    EXPECT_NE(run.err.find("zq: arch.zq: \"" + name + "\": the entry's name"), std::string::npos)
        << name << "\n" << run.err;
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(zqcli::names_in(dir.file("out")), kept);
  for (const std::string& name : kept) EXPECT_EQ(zqcli::read_text(dir.file("out/" + name)), name == "plain.txt" ? "plain\n" : "data\n");
}

}  // namespace
