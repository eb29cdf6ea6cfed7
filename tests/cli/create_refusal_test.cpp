// zq create refuses before anything is written, and a file that cannot be
// read abandons the whole archive: the old archive stays, no temporary file
// is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "zq_runner.h"

namespace {

using zqcli::names_in;
using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;

struct Refusal {
  const char* label;
  std::vector<std::string> files;  // created before the run ("/" at the end: a directory)
  std::vector<std::string> args;   // after "create arch.zq"
  const char* message;
};

class CreateRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(CreateRefuses, WithExitTwoAndNothingWritten) {
  const Refusal& r = GetParam();
  zqtest::TempDir dir;
  write_text(dir.file("arch.zq"), "the old archive");
  mkdir(dir.file("d1").c_str(), 0755);
  mkdir(dir.file("d2").c_str(), 0755);
  for (const std::string& f : r.files) write_text(dir.file(f), "data of " + f + "\n");
  std::vector<std::string> before = names_in(dir.path());
  std::vector<std::string> args = {"create", "arch.zq"};
  args.insert(args.end(), r.args.begin(), r.args.end());
  zqcli::Run run = zq(args, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zq: arch.zq: not written"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir.file("arch.zq")), "the old archive");
  EXPECT_EQ(names_in(dir.path()), before);
}

const std::string kLong33 = "abcdefghijklmnopqrstuvwxyz0123456";

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefuses,
    ::testing::Values(
        Refusal{"long_name", {kLong33}, {kLong33}, "is longer than 32 bytes"},
        Refusal{"duplicate", {"d1/same.txt", "d2/same.txt"}, {"d1/same.txt", "d2/same.txt"},
                "would be stored under the name \"same.txt\", as d1/same.txt is"},
        Refusal{"case", {"Readme.txt", "d1/README.TXT"}, {"Readme.txt", "d1/README.TXT"}, "differs only in case"},
        Refusal{"missing", {"a.txt"}, {"a.txt", "absent.txt"}, "absent.txt: No such file or directory"},
        Refusal{"directory", {"a.txt"}, {"a.txt", "d1"}, "d1: is a directory"},
        Refusal{"control", {std::string("bad\x01name")}, {std::string("bad\x01name")}, "control character"},
        Refusal{"not_regular", {}, {"/dev/null"}, "/dev/null: is not a regular file"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// /proc/self/mem opens as a regular file and fails on the first read: the
// failure comes after the writer session has begun.
TEST(CreateAbandons, WhenAFileCannotBeRead) {
  zqtest::TempDir dir;
  const zqtest::Bytes old = zqcli::old_archive("the old archive\n");
  zqtest::write_file(dir.file("arch.zq"), old);
  write_text(dir.file("good.txt"), zqcli::lines(100000));
  zqcli::Run run = zq({"create", "arch.zq", "good.txt", "/proc/self/mem"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zq: /proc/self/mem: cannot be read: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("zq: arch.zq: not written; nothing was changed"), std::string::npos) << run.err;
  EXPECT_EQ(zqtest::read_file(dir.file("arch.zq")), old);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"arch.zq", "good.txt"}));
}

TEST(CreateAbandons, WhenAFileCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
  zqtest::TempDir dir;
  write_text(dir.file("good.txt"), "good\n");
  write_text(dir.file("locked.txt"), "locked\n");
  chmod(dir.file("locked.txt").c_str(), 0);
  zqcli::Run run = zq({"create", "arch.zq", "good.txt", "locked.txt"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("locked.txt: Permission denied"), std::string::npos) << run.err;
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"good.txt", "locked.txt"}));
}

// The temporary archive stands in the archive's own directory.
TEST(CreateAbandons, InAnotherDirectoryToo) {
  zqtest::TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  write_text(dir.file("good.txt"), "good\n");
  zqcli::Run run = zq({"c", "sub/arch.zq", "good.txt", "/proc/self/mem"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(names_in(dir.file("sub")).empty());
}

// What stands under the archive's name decides whether create may replace
// it: an archive (a header of the readable format at offset 0), an empty
// file or no file at all, yes; anything else only with -f. A refusal
// leaves the file as it was, and comes before a byte is written.
TEST(CreateReplaces, OnlyArchivesWithoutForce) {
  zqtest::TestArchive archive;
  archive.entries.push_back(zqtest::stored_entry("old.txt", zqtest::bytes_of("old\n")));
  const zqtest::Bytes valid = archive.bytes();
  zqtest::TestArchive version3 = archive;
  version3.format_version = 3;
  zqtest::Bytes after_text = zqtest::bytes_of("a text first\n");
  zqtest::append(after_text, valid);
  const zqtest::Bytes header_alone = zqtest::header_bytes(archive);  // its entry cut off
  const zqtest::Bytes cut_header(valid.begin(), valid.begin() + 14);

  enum Kind { kFile, kFifo, kLinkToFile, kDanglingLink };
  struct Row {
    const char* label;
    Kind kind;
    zqtest::Bytes content;  // of the file, or of the file the link leads to
    std::vector<std::string> options;
    bool replaced;
  };
  const Row rows[] = {
      {"text", kFile, zqtest::bytes_of("notes\n"), {}, false},
      {"text_forced", kFile, zqtest::bytes_of("notes\n"), {"-f"}, true},
      {"text_forced_long", kFile, zqtest::bytes_of("notes\n"), {"--force"}, true},
      {"text_in_parallel", kFile, zqtest::bytes_of("notes\n"), {"-j", "2"}, false},
      {"archive", kFile, valid, {}, true},
      {"archive_in_parallel", kFile, valid, {"-j", "2"}, true},
      {"header_alone", kFile, header_alone, {}, true},
      {"empty", kFile, {}, {}, true},
      {"archive_after_text", kFile, after_text, {}, false},
      {"other_version", kFile, version3.bytes(), {}, false},
      {"cut_header", kFile, cut_header, {}, false},
      {"fifo", kFifo, {}, {}, false},
      {"link_to_text", kLinkToFile, zqtest::bytes_of("notes\n"), {}, false},
      {"link_to_archive", kLinkToFile, valid, {}, true},
      {"dangling_link", kDanglingLink, {}, {}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // Wine shows zq.exe a FIFO or a link as the files they stand for.
    if (r.kind != kFile && zqcli::zq_is_windows()) continue;
    zqtest::TempDir dir;
    write_text(dir.file("a.txt"), "a\n");
    write_text(dir.file("b.txt"), "b\n");
    const std::string target = dir.file("out.zq");
    const std::string data = r.kind == kFile ? target : dir.file("data");
    if (r.kind == kFifo) {
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
    } else if (r.kind != kDanglingLink) {
      zqtest::write_file(data, r.content);
    }
    if (r.kind == kLinkToFile || r.kind == kDanglingLink) {
      ASSERT_EQ(symlink("data", target.c_str()), 0);
    }
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {"out.zq", "a.txt", "b.txt"});
    zqcli::Run run = zq(args, dir.path());
    if (r.replaced) {
      ASSERT_EQ(run.status, 0) << run.err;
      zqcli::Run cat = zq({"cat", "out.zq", "b.txt"}, dir.path());
      EXPECT_EQ(cat.out, "b\n") << cat.err;
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("zq: out.zq: exists and is not an archive; not replaced without -f"), std::string::npos)
        << run.err;
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    if (r.kind == kFifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(zqtest::read_file(data), r.content);
    }
    EXPECT_EQ(names_in(dir.path()).size(), r.kind == kLinkToFile ? 4u : 3u);
  }
  // Told with the problems of the files, all before anything is written.
  zqtest::TempDir dir;
  write_text(dir.file("notes.txt"), "notes\n");
  zqcli::Run run = zq({"create", "notes.txt", "absent.txt"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "zq: absent.txt: No such file or directory\n"
            "zq: notes.txt: exists and is not an archive; not replaced without -f\n"
            "zq: notes.txt: not written\n");
  EXPECT_EQ(read_text(dir.file("notes.txt")), "notes\n");
  // A directory is refused as before, -f or not.
  mkdir(dir.file("d.zq").c_str(), 0755);
  for (const char* force : {"-v", "-f"}) {
    zqcli::Run in_dir = zq({"create", force, "d.zq", "notes.txt"}, dir.path());
    EXPECT_EQ(in_dir.status, 2);
    EXPECT_EQ(in_dir.err, "zq: d.zq: is a directory; the archive needs a file name\n") << force;
  }
}

}  // namespace
