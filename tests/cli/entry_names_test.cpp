// The names zq create stores files under: the library's rule, over the same
// table of paths as the library's own tests, and the refusal of a name the
// rule gives that extract would refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "zq.h"
#include "zq_runner.h"

namespace {

using zqcli::zq;

TEST(CreateNames, FilesAreStoredUnderTheLibrarysName) {
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "the table's paths hold \"\\\" and \":\" in file names";
  std::ifstream in(ZQ_SOURCE_DIR "/tests/entry_name_cases.tsv");
  zqtest::TempDir dir;
  const std::string work = dir.file("work");
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab), name = line.substr(tab + 1);
    if (path.back() == '/' || path == "..") continue;  // directories, not files to store
    SCOPED_TRACE(path);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir((work + "/" + path.substr(0, slash)).c_str(), 0700);
    }
    zqcli::write_text(work + "/" + path, "x\n");
    zqcli::Run create = zq({"c", "../out.zq", path}, work);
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

}  // namespace
