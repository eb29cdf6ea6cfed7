// zq list --json --digest and zq test --digest: the SHA-256 of each entry's
// decoded bytes, checked against the published test vectors, and test's
// lines in the form sha256sum -c reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "export_tools.h"
#include "zq.h"
#include "zq_runner.h"

namespace {

using zqcli::zq;
using zqtest::Bytes;

// Entries whose digests are published test vectors (FIPS 180-2 and NIST's
// examples): nothing, "abc", the two-block message and a million "a", which
// compresses and takes many decoder blocks.
struct Vector {
  const char* name;
  std::string content;
  const char* sha256;
};

std::vector<Vector> vectors() {
  return {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two-blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"million-a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

class Digest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!zqcli::digests_built(&why)) GTEST_SKIP() << why;
    std::vector<std::string> args = {"create", "v.zq"};
    for (const Vector& v : vectors()) {
      zqcli::write_text(dir_.file(v.name), v.content);
      args.push_back(v.name);
    }
    const zqcli::Run created = zq(args, dir_.path());
    ASSERT_EQ(created.status, 0) << created.err;
  }

  zqtest::TempDir dir_;
};

TEST_F(Digest, ListJsonGivesEachEntrysSha256) {
  const zqcli::Run run = zq({"list", "--json", "--digest", "v.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const Vector& v : vectors()) {
    EXPECT_NE(run.out.find(std::string("\"name\": \"") + v.name + "\""), std::string::npos) << v.name;
    EXPECT_NE(run.out.find(std::string("\"sha256\": \"") + v.sha256 + "\""), std::string::npos) << v.name;
  }
  // Without --digest nothing is decoded and no digest is listed.
  const zqcli::Run plain = zq({"list", "--json", "v.zq"}, dir_.path());
  EXPECT_EQ(plain.out.find("sha256"), std::string::npos);
}

TEST_F(Digest, TestPrintsSha256sumLinesInEntryOrderForEveryJobCount) {
  std::string expected;
  for (const Vector& v : vectors()) expected += std::string(v.sha256) + "  " + v.name + "\n";
  for (const char* jobs : {"1", "4"}) {
    const zqcli::Run run = zq({"test", "--digest", "-j", jobs, "v.zq"}, dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected) << "-j " << jobs;  // the summary is on standard error
    EXPECT_NE(run.err.find("4 entries tested, all OK"), std::string::npos) << run.err;
  }
}

TEST_F(Digest, Sha256sumChecksTheExtractedFiles) {
  ZQ_REQUIRE_PROGRAM("sha256sum");
  mkdir(dir_.file("out").c_str(), 0755);
  ASSERT_EQ(zq({"extract", "-C", "out", "v.zq"}, dir_.path()).status, 0);
  const zqcli::Run run = zq({"test", "--digest", "v.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  zqcli::write_text(dir_.file("out/SUMS"), run.out);
  EXPECT_EQ(zqcli::shell(dir_.file("out"), "sha256sum --quiet --strict -c SUMS"), 0);
  // A file changed after extraction fails the check.
  zqcli::write_text(dir_.file("out/abc"), "abd");
  EXPECT_NE(zqcli::shell(dir_.file("out"), "sha256sum --quiet --strict -c SUMS >/dev/null 2>&1"), 0);
}

TEST(DigestDamage, AnEntryThatFailsItsCheckHasNoDigest) {
  std::string why;
  if (!zqcli::digests_built(&why)) GTEST_SKIP() << why;
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  archive.entries.push_back(zqtest::stored_entry("good", zqtest::bytes_of("abc")));
  zqtest::TestEntry bad = zqtest::stored_entry("bad", zqtest::bytes_of("abc"));
  bad.crc ^= 1;
  archive.entries.push_back(bad);
  // A name with a backslash: sha256sum's escaped form.
  archive.variant = 18;
  archive.entries.push_back(zqtest::stored_entry("a\\b", zqtest::bytes_of("abc")));
  zqtest::write_file(dir.file("d.zq"), archive.bytes());
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

  const zqcli::Run tested = zq({"test", "--digest", "d.zq"}, dir.path());
  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(tested.out, abc + "  good\n\\" + abc + "  a\\\\b\n");
  EXPECT_NE(tested.err.find("\"bad\": " + std::string(zq_strerror(ZQ_ERR_CRC))), std::string::npos) << tested.err;

  const zqcli::Run listed = zq({"list", "--json", "--digest", "d.zq"}, dir.path());
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.out.find("\"sha256\": null"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"sha256\": \"" + abc + "\""), std::string::npos) << listed.out;
}

// Names as they are, escaped only as sha256sum escapes a file name (a
// backslash, a line feed or a carriage return: a line that begins with a
// backslash, and \\, \n, \r in the name), so that sha256sum -c finds the
// files under the names they were written with: a control character or a
// byte that is not UTF-8 stays itself.
TEST(DigestNames, Sha256sumFindsEveryNameAsWritten) {
  std::string why;
  if (!zqcli::digests_built(&why)) GTEST_SKIP() << why;
  ZQ_REQUIRE_PROGRAM("sha256sum");
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string name;
    std::string line;
  };
  const Case cases[] = {
      {"plain", abc + "  plain"},
      {"bell\a", abc + "  bell\a"},
      {"tab\tx", abc + "  tab\tx"},
      {"caf\xE9", abc + "  caf\xE9"},
      {"a\\b", "\\" + abc + "  a\\\\b"},
      {"new\nline", "\\" + abc + "  new\\nline"},
      {"cr\rx", "\\" + abc + "  cr\\rx"},
  };
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  archive.variant = 18;  // kept case, any bytes in a name
  std::string expected;
  for (const Case& c : cases) {
    archive.entries.push_back(zqtest::stored_entry(c.name, zqtest::bytes_of("abc")));
    expected += c.line + "\n";
  }
  zqtest::write_file(dir.file("n.zq"), archive.bytes());
  const zqcli::Run run = zq({"test", "--digest", "n.zq"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  // The files under those names, as zq cat writes them.
  mkdir(dir.file("out").c_str(), 0755);
  for (const Case& c : cases) zqcli::write_text(dir.file("out/" + c.name), zq({"cat", "n.zq", c.name}, dir.path()).out);
  zqcli::write_text(dir.file("SUMS"), run.out);
  EXPECT_EQ(zqcli::shell(dir.file("out"), "sha256sum --quiet --strict -c ../SUMS"), 0);
}

// On a terminal the names are escaped as zq shows names everywhere else: an
// entry name holding a control sequence does not reach the terminal as one.
TEST(DigestNames, ATerminalGetsTheNamesEscaped) {
  std::string why;
  if (!zqcli::digests_built(&why)) GTEST_SKIP() << why;
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "a pseudo-terminal is a POSIX test";
  ZQ_REQUIRE_PROGRAM("script");
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  archive.variant = 18;  // kept case, any bytes in a name
  archive.entries.push_back(zqtest::stored_entry("clear\x1B[2Jx", zqtest::bytes_of("abc")));
  zqtest::write_file(dir.file("n.zq"), archive.bytes());
  // script runs zq with its standard output on a pseudo-terminal and copies
  // what it printed there.
  ASSERT_EQ(zqcli::shell(dir.path(), "script -qec '" + std::string(ZQ_EXE) + " test --digest n.zq' /dev/null > seen"),
            0);
  const std::string seen = zqcli::read_text(dir.file("seen"));
  EXPECT_EQ(seen.find('\x1B'), std::string::npos) << seen;
  EXPECT_NE(seen.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"), std::string::npos) << seen;
  // Escaped as zq escapes names, then its backslash as sha256sum escapes one.
  EXPECT_NE(seen.find(R"(clear\\x1B[2Jx)"), std::string::npos) << seen;
}

TEST(DigestUsage, DigestListsWithJsonOnly) {
  zqtest::TempDir dir;
  const zqcli::Run run = zq({"list", "--digest", "x.zq"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--digest lists digests with --json only"), std::string::npos) << run.err;
}

}  // namespace
