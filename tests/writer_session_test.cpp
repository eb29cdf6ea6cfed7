// The writer session: archive and temporary paths, header values, line
// statistics, the expansion fallback, empty entries, limits and call order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "legacy/instances.h"
#include "support/archive_builder.h"
#include "support/decode_run.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zqwin32.h"

namespace zqtest {
namespace {

// Drives one writer session after another through INIT_ZQC, HDR_ZQC, DO_ZQC, FLS_ZQC and END_ZQC,
// with RESTART_ZQC and a second feed where an entry grew, and checks results, error codes, archive
// bytes and directory listings. While a session is open its archive stands under the temporary
// name built here: a letter, then the thread identifier modulo 100000 in five digits. The commit
// turns that file into the archive, so a listing shows which stage was reached. Some tests swap
// the file operations table or set fields of the global writer directly to reach states that are
// hard to produce otherwise.
std::string temp_name(char letter) {
  char digits[6];
  std::snprintf(digits, sizeof digits, "%05u", zq::native_file_ops().thread_id() % 100000);
  return std::string("ZQTMP") + letter + digits;
}

class WriterSession : public LibraryTest {
 protected:
  std::string archive() const { return dir.file("out.zq"); }
  TempDir dir;
};

TEST_F(WriterSession, ArchiveWithoutEntriesIsTheHeaderAlone) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(END_ZQC(), 0);
  // These fifteen bytes are the size that later tests expect of an archive to which no entry was
  // added.
  EXPECT_EQ(read_file(archive()), (Bytes{0x06, 'M', 'I', 'R', 'A', 'B', 0x1A, 4, 17, 17, 0, 1, 0, 0, 0}));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.zq"});
}

TEST_F(WriterSession, TemporaryArchiveStandsBesideTheArchiveUnderAFreeName) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  // The archive's own name is absent until END_ZQC: during the session the temporary is the sole
  // file in the directory.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{temp_name('a')});
  ASSERT_EQ(END_ZQC(), 0);

  // Names that no writer can have left (a dangling link, a directory) are
  // not removed and move on to the next letter; a file of that name
  // elsewhere does not count.
  ASSERT_EQ(symlink("/nonexistent/target", dir.file(temp_name('a')).c_str()), 0);
  ASSERT_EQ(mkdir(dir.file(temp_name('b')).c_str(), 0755), 0);
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  EXPECT_TRUE(file_exists(dir.file(temp_name('c'))));
  ASSERT_EQ(END_ZQC(), 0);
  // Both obstacles outlive the commit. They are listed first because capitals sort before small
  // letters in byte order.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{temp_name('a'), temp_name('b'), "out.zq"}));
}

// Leftovers and live writers under one name, as in containers whose
// processes share thread identifiers: every writer of these tests is thread
// 4711.
class SharedThreadId : public WriterSession {
 protected:
  // The table is installed before a test body runs, so a child made by fork inherits it and
  // computes the same temporary names as its parent. The number 4711 is padded to five digits,
  // hence 04711 in name().
  void SetUp() override {
    WriterSession::SetUp();
    table_ = zq::native_file_ops();
    table_.thread_id = [] { return 4711u; };
    zq::set_file_ops(&table_);
  }
  static std::string name(char letter) { return std::string("ZQTMP") + letter + "04711"; }

  // Runs a writer in a child process: it begins the archive and an entry,
  // then waits until the pipe is closed, and either dies by SIGKILL there
  // (as a killed create does) or commits. Returns the child once its
  // temporary archive stands.
  pid_t start_writer(const std::string& path, bool killed, int* release) {
    // The child reports on ready that its writer has begun, and the parent holds it back through
    // go. Nothing is sent on go: closing its write end is the signal.
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end. While that copy stayed open, the read
      // on go[0] below would never see end of file and the child would wait for itself.
      close(go[1]);
      const Bytes data = random_bytes(5000, 3);
      bool ok = INIT_ZQC(path.c_str()) == 0 && HDR_ZQC("e") == 0;
      feed(data, 1000);
      char c = ok ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(3);
      while (read(go[0], &c, 1) > 0) {
      }
      if (killed) raise(SIGKILL);
      // Random bytes grow under method 18, so the first FLS_ZQC is expected to report
      // ZQ_ERR_EXPANDED. The entry is then restarted and the same data fed again. The comma
      // expression feeds first and takes its value from the second FLS_ZQC.
      if (FLS_ZQC() != 0 && !(WZQERR() == ZQ_ERR_EXPANDED && RESTART_ZQC() == 0 &&
                              (feed(data, 1000), FLS_ZQC() == 0))) {
        _exit(4);
      }
      // _exit ends the child without running destructors or exit handlers, so it does not carry on
      // with the parent's test run. The codes 3, 4 and 5 tell a failed report, entry and commit
      // apart.
      _exit(END_ZQC() == 0 ? 0 : 5);
    }
    // With the parent's copy of this end closed, a child that dies before it reports makes the
    // read return 0 instead of blocking, and the expectation below fails.
    close(ready[1]);
    close(go[0]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    close(ready[0]);
    *release = go[1];
    return pid;
  }
  // Closing the pipe lets the child go on, so it has to come before waitpid, or both processes
  // would wait for each other. The raw wait status is returned, for the caller to take apart with
  // the WIF macros.
  static int finish(pid_t pid, int release) {
    close(release);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  zq::FileOps table_;
};

TEST_F(SharedThreadId, KilledWritersLeaveNoNameThatBlocksALaterCreate) {
  // Thirty creates killed in the middle of an entry, one after the other:
  // each leaves its temporary archive, which the next one takes over.
  for (int round = 0; round < 30; ++round) {
    int release = -1;
    const pid_t pid = start_writer(archive(), true, &release);
    const int status = finish(pid, release);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // A single file under the letter a shows that the leftover of the round before was taken over.
    // Had it been skipped, round 1 would leave a and b.
    ASSERT_EQ(list_dir(dir.path()), std::vector<std::string>{name('a')}) << "round " << round;
  }
  // Leftovers under every other letter too.
  for (char c = 'b'; c <= 'z'; ++c) write_file(dir.file(name(c)), bytes_of("left over"));
  write_archive(archive(), {{"kept", bytes_of("the new archive")}});
  EXPECT_EQ(read_back(archive(), "kept"), bytes_of("the new archive"));
  const std::vector<std::string> left = list_dir(dir.path());
  // The commit renamed the temporary with letter a, which leaves the 25 names b to z and the
  // archive: 26.
  EXPECT_EQ(left.size(), 26u);  // out.zq and the leftovers b to z, which no create needed
  EXPECT_EQ(left.back(), "out.zq");
  EXPECT_FALSE(file_exists(dir.file(name('a'))));
}

TEST_F(SharedThreadId, ATemporaryArchiveALiveWriterHoldsIsNotRemoved) {
  int release = -1;
  const std::string other = dir.file("other.zq");
  const pid_t pid = start_writer(other, false, &release);
  // The child is blocked on its pipe at this point, so the file cannot change between this read
  // and the comparison after INIT_ZQC.
  const Bytes before = read_file(dir.file(name('a')));
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  EXPECT_TRUE(file_exists(dir.file(name('b'))));
  EXPECT_EQ(read_file(dir.file(name('a'))), before);
  ASSERT_EQ(END_ZQC(), 0);
  const int status = finish(pid, release);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_back(other, "e"), random_bytes(5000, 3));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"other.zq", "out.zq"}));
}

TEST_F(SharedThreadId, AllTwentySixNamesHeldByLiveWritersFailWithEexist) {
  // Each name held as a live writer holds it: locked through a descriptor
  // of its own.
  std::vector<int> held;
  for (char c = 'a'; c <= 'z'; ++c) {
    write_file(dir.file(name(c)), bytes_of("live"));
    // A flock lock belongs to the open file description, not to the process. A separate open of
    // the same file therefore conflicts with it even inside this one process, and no child is
    // needed here.
    held.push_back(open(dir.file(name(c)).c_str(), O_RDONLY));
    ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
  }
  EXPECT_EQ(INIT_ZQC(archive().c_str()), -1);
  EXPECT_EQ(WZQERR(), EEXIST);
  EXPECT_EQ(HDR_ZQC("x"), -1);  // no session was opened
  EXPECT_EQ(WZQERR(), EBADF);
  for (int fd : held) close(fd);
  // Still 26 files: the refused INIT_ZQC left neither a temporary nor an archive.
  EXPECT_EQ(list_dir(dir.path()).size(), 26u);
  EXPECT_EQ(read_file(dir.file(name('z'))), bytes_of("live"));
}

TEST_F(WriterSession, AnExclusiveCreateThatFindsTheNameTakenMovesOn) {
  // The existence test says free (as when a file appears between test and
  // create); the exclusive create then reports EEXIST and nothing is
  // truncated.
  static zq::FileOps table;
  // Under the native table this plain, unlocked file would be taken over as a leftover, as the
  // killed writers' files are. With name_taken answering false the writer goes straight to the
  // exclusive create, which is the step under test.
  table = zq::native_file_ops();
  table.name_taken = [](const char*) { return false; };
  write_file(dir.file(temp_name('a')), bytes_of("someone else's"));
  zq::set_file_ops(&table);
  EXPECT_EQ(INIT_ZQC(archive().c_str()), 0);
  EXPECT_TRUE(file_exists(dir.file(temp_name('b'))));
  EXPECT_EQ(END_ZQC(), 0);
  zq::set_file_ops(nullptr);
  EXPECT_EQ(read_file(dir.file(temp_name('a'))), bytes_of("someone else's"));
  EXPECT_EQ(read_file(archive()).size(), 15u);
}

TEST_F(WriterSession, PathWithoutDotGetsTheExtensionAndTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(INIT_ZQC("arch"), 0);
  // This is sampled before END_ZQC, which renames the temporary away, and judged after the old
  // directory is restored. The calls between the two chdir calls use EXPECT, because a failing
  // ASSERT would return and leave the process in the test's directory.
  const bool temp_here = file_exists(temp_name('a'));
  EXPECT_EQ(END_ZQC(), 0);
  EXPECT_EQ(chdir(old), 0);
  EXPECT_TRUE(temp_here);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"arch.zq"});
}

TEST_F(WriterSession, EntryNamesAreTheFinalComponent) {
  struct Row {
    const char* path;
    const char* name;
  };
  const Row rows[] = {
      {"C:\\src\\Report.TXT", "Report.TXT"},
      {"A:file", "file"},
      {"dir/sub/x.bin", "x.bin"},
      {"plain", "plain"},
      {"d\\ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},  // 32
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    ASSERT_EQ(HDR_ZQC(r.path), 0);
    // No DO_ZQC is needed: an entry ended without data is valid, so FLS_ZQC gives 0 and no restart
    // follows.
    ASSERT_EQ(FLS_ZQC(), 0);
    ASSERT_EQ(END_ZQC(), 0);
    const Bytes file = read_file(archive());
    const std::string name(r.name);
    const EntryHeaderFields h = first_entry_header(file);
    ASSERT_EQ(h.name_length, name.size());
    EXPECT_EQ(h.name(), name);
    // The rest of the 32-byte name field is filled with 0xFF. The cast matters where char is
    // signed, as the byte would otherwise compare as -1. For the 32-character name the loop does
    // not run.
    for (size_t i = name.size(); i < 32; ++i) EXPECT_EQ(static_cast<uint8_t>(h.name_field[i]), 0xFF);
  }
}

TEST_F(WriterSession, OverlongPathsAndNamesAreRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  const std::string name33(33, 'n');
  // 95 letters and the 5 characters of "/abcd" make 100. The final component is short, so the
  // refusal comes from the length of the whole path and not from that of the name.
  const std::string path100 = std::string(99 - 4, 'd') + "/abcd" ;  // 100 characters
  for (const std::string& bad : {name33, "dir\\" + name33, path100}) {
    EXPECT_EQ(HDR_ZQC(bad.c_str()), -1) << bad;
    EXPECT_EQ(WZQERR(), ENAMETOOLONG);
  }
  // Written bytes and buffered bytes are added, since the archive header may still be in the
  // buffer. A sum of 15 shows that the three refused calls put nothing into either.
  EXPECT_EQ(zq::g_legacy.writer.byte_counter + zq::g_legacy.writer.buffer_fill, 15u);
  ASSERT_EQ(END_ZQC(), 0);
  EXPECT_EQ(read_file(archive()).size(), 15u);
  EXPECT_EQ(INIT_ZQC((std::string(97, 'p')).c_str()), -1);  // 97 + ".zq" is 100
  EXPECT_EQ(WZQERR(), ENAMETOOLONG);
}

TEST_F(WriterSession, ExpandedEntryIsStoredOverItsAttemptLeavingTheTail) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("abc"), 0);
  DO_ZQC("abc", 3);
  EXPECT_EQ(FLS_ZQC(), -1);
  EXPECT_EQ(WZQERR(), ZQ_ERR_EXPANDED);
  // The attempt turned 3 bytes into 10, so the figure is negative: (1 - 10/3) * 100 is about
  // -233.3.
  EXPECT_FLOAT_EQ(WREDUCAO(), static_cast<float>((1.0 - 10.0 / 3.0) * 100.0));
  ASSERT_EQ(RESTART_ZQC(), 0);
  DO_ZQC("abc", 3);
  ASSERT_EQ(FLS_ZQC(), 0);
  EXPECT_EQ(WREDUCAO(), 0.0f);
  ASSERT_EQ(END_ZQC(), 0);

  const Bytes file = read_file(archive());
  // 15 bytes of archive header, 48 of entry header and the 10 of the abandoned attempt make 73.
  // The stored rewrite covers the first 3 of those 10 and the file is not shortened, so the other
  // 7 remain after the data. The reader goes by the stored size of 3.
  ASSERT_EQ(file.size(), 73u);
  EXPECT_EQ(archive_header(file).entry_count, 1);
  const EntryHeaderFields h = first_entry_header(file);
  EXPECT_EQ(h.original_size, 3u);
  EXPECT_EQ(h.stored_size, 3u);
  EXPECT_EQ(h.method, 0);
  EXPECT_EQ(h.line_length, 3);
  EXPECT_EQ(h.crc, 0x61DA);
  EXPECT_EQ(Bytes(file.begin() + kArchiveHeader + kEntryHeader, file.end()), (Bytes{'a', 'b', 'c', 0x8C, 0x70, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_back(archive(), "abc"), bytes_of("abc"));
}

TEST_F(WriterSession, NewEntryAfterAnExpansionReportTakesTheAbandonedPlace) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("dropped"), 0);
  DO_ZQC("xyz", 3);
  ASSERT_EQ(FLS_ZQC(), -1);
  // HDR_ZQC is accepted here in place of RESTART_ZQC. It drops the grown entry and starts at the
  // same header position, which is why the first header's name length is 4 and not 7.
  ASSERT_EQ(HDR_ZQC("kept"), 0);
  const Bytes text(3000, 'k');
  feed(text, 1000);
  ASSERT_EQ(FLS_ZQC(), 0);
  ASSERT_EQ(END_ZQC(), 0);
  const Bytes file = read_file(archive());
  EXPECT_EQ(archive_header(file).entry_count, 1);
  EXPECT_EQ(first_entry_header(file).name_length, 4);
  EXPECT_EQ(read_back(archive(), "kept"), text);
}

TEST_F(WriterSession, AnEntryNotEndedIsGivenUpByTheNextHdr) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("unfinished"), 0);
  feed(random_bytes(10000, 9), 32767);  // several buffers reach the file
  ASSERT_EQ(HDR_ZQC("done"), 0);
  const Bytes data(4000, 'd');
  feed(data, 32767);
  ASSERT_EQ(FLS_ZQC(), 0);
  ASSERT_EQ(END_ZQC(), 0);
  const Bytes file = read_file(archive());
  EXPECT_EQ(archive_header(file).entry_count, 1);
  EXPECT_EQ(first_entry_header(file).name_length, 4);  // "done" stands where "unfinished" began
  EXPECT_EQ(read_back(archive(), "done"), data);
}

TEST_F(WriterSession, EndCommitsTheCountedEntriesAndGivesUpOneNotEnded) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("kept"), 0);
  const Bytes data(3000, 'k');
  feed(data, 32767);
  ASSERT_EQ(FLS_ZQC(), 0);
  ASSERT_EQ(HDR_ZQC("unfinished"), 0);
  feed(random_bytes(5000, 4), 32767);
  zq::g_legacy.writer.byte_counter = UINT32_MAX - 100;  // its next write could not be placed
  zq::g_legacy.writer.position_lost = false;
  // The commit has to succeed although the counter leaves room for just 100 more bytes: the open
  // entry is dropped, not completed, and the entry counted before it stays readable.
  EXPECT_EQ(END_ZQC(), 0) << WZQERR();
  const Bytes file = read_file(archive());
  EXPECT_EQ(archive_header(file).entry_count, 1);
  EXPECT_EQ(read_back(archive(), "kept"), data);
}

TEST_F(WriterSession, LineStatisticsRunAcrossChunks) {
  struct Row {
    std::vector<std::string> chunks;
    uint16_t line_length;
  };
  const std::string forty(40, 'f');
  // The longest line counts, without its newline, and a last line with no newline counts too. Two
  // chunks of 40 with no break give 80. The last row is one line of 70000 bytes, which a 16-bit
  // field holds modulo 65536: 70000 - 65536 = 4464.
  const Row rows[] = {
      {{"ab", "c\nde", "\r\n"}, 3},
      {{"x\n"}, 1},
      {{"\n\n\n"}, 0},
      {{forty, forty}, 80},
      {{"short\n", forty, "\n" + forty.substr(0, 10)}, 40},
      {{std::string(32767, 'z'), std::string(32767, 'z'), std::string(4466, 'z')}, 4464},  // 70000
  };
  for (const Row& r : rows) {
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    ASSERT_EQ(HDR_ZQC("lines"), 0);
    for (const std::string& c : r.chunks) DO_ZQC(c.data(), static_cast<int>(c.size()));
    if (FLS_ZQC() != 0) {  // short inputs grow; the stored rewrite counts the same
      ASSERT_EQ(RESTART_ZQC(), 0);
      for (const std::string& c : r.chunks) DO_ZQC(c.data(), static_cast<int>(c.size()));
      ASSERT_EQ(FLS_ZQC(), 0);
    }
    ASSERT_EQ(END_ZQC(), 0);
    EXPECT_EQ(first_entry_header(read_file(archive())).line_length, r.line_length) << r.chunks[0].substr(0, 8);
  }
}

TEST_F(WriterSession, EntryWithoutBytesIsStoredEmpty) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("empty"), 0);
  DO_ZQC("", 0);
  ASSERT_EQ(FLS_ZQC(), 0);
  // With no input there is no ratio to form, and the figure for an empty entry is 100. An entry
  // stored after growing gives 0 instead.
  EXPECT_EQ(WREDUCAO(), 100.0f);
  ASSERT_EQ(HDR_ZQC("next"), 0);
  const Bytes data(5000, 'n');
  feed(data, 32767);
  ASSERT_EQ(FLS_ZQC(), 0);
  ASSERT_EQ(END_ZQC(), 0);
  const Bytes file = read_file(archive());
  EXPECT_EQ(archive_header(file).entry_count, 2);
  const EntryHeaderFields h = first_entry_header(file);
  EXPECT_EQ(h.original_size, 0u);
  EXPECT_EQ(h.stored_size, 0u);
  EXPECT_EQ(h.method, 0);
  EXPECT_EQ(h.crc, 0xFFFF);
  EXPECT_EQ(entry_header(file, kArchiveHeader + kEntryHeader).name_length, 4);  // the next header follows at once
  EXPECT_EQ(read_back(archive(), "empty"), Bytes{});
  EXPECT_EQ(read_back(archive(), "next"), data);
}

TEST_F(WriterSession, AnEntryThatNeitherGrowsNorShrinksKeepsMethod18) {
  // Prefixes of a repetitive text: short ones grow, long ones shrink, and
  // somewhere between them a stream exactly as long as its input appears.
  std::string text;
  // A fixed seed and wrapping unsigned arithmetic give the same letters on each run. The first
  // step yields 1103527590, whose bit 16 is 0, so the text begins with an a.
  uint32_t x = 1;
  for (int i = 0; i < 80; ++i) {
    x = x * 1103515245u + 12345u;
    text += static_cast<char>('a' + (x >> 16) % 2);
  }
  int found = 0;
  for (size_t n = 1; n <= text.size(); ++n) {
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    ASSERT_EQ(HDR_ZQC("even"), 0);
    DO_ZQC(text.data(), static_cast<int>(n));
    // The result is not asserted yet, because short prefixes grow and give -1. END_ZQC then
    // commits an archive without the entry.
    const int result = FLS_ZQC();
    const float figure = WREDUCAO();
    ASSERT_EQ(END_ZQC(), 0);
    // No RESTART_ZQC is called in this test, so a figure of 0 cannot come from the stored
    // fallback. It means that the stream has exactly n bytes.
    if (figure != 0.0f) continue;
    ++found;
    EXPECT_EQ(result, 0);
    const Bytes file = read_file(archive());
    const EntryHeaderFields h = first_entry_header(file);
    EXPECT_EQ(h.method, 18);
    EXPECT_EQ(h.stored_size, n);
    EXPECT_EQ(archive_header(file).entry_count, 1);
    EXPECT_EQ(read_back(archive(), "even"), Bytes(text.begin(), text.begin() + static_cast<long>(n)));
  }
  // Without this the test would pass even if no prefix ever met the condition and the checks above
  // were skipped.
  EXPECT_GT(found, 0);
}

TEST_F(WriterSession, ChunkLengthsAboveTheLimitAreTakenWholeAndNegativeOnesRefused) {
  const Bytes data = random_bytes(50000, 5);
  write_archive(archive(), {{"r", data}}, 50000);
  const Bytes whole = read_file(archive());
  write_archive(archive(), {{"r", data}}, 1000);
  EXPECT_EQ(read_file(archive()), whole);

  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("r"), 0);
  // One refused call comes before the data and one after it. The final comparison with the earlier
  // archive shows that neither added a byte, changed the checksum or ended the entry.
  EXPECT_EQ(DO_ZQC(data.data(), -5), -1);
  EXPECT_EQ(WZQERR(), EINVAL);
  feed(data, 50000);
  EXPECT_EQ(DO_ZQC(data.data(), -1), -1);
  if (FLS_ZQC() != 0) {
    ASSERT_EQ(RESTART_ZQC(), 0);
    feed(data, 50000);
    ASSERT_EQ(FLS_ZQC(), 0);
  }
  ASSERT_EQ(END_ZQC(), 0);
  EXPECT_EQ(read_file(archive()), whole);
}

TEST_F(WriterSession, WriterExportsWithoutASessionFailWithEbadf) {
  auto check = [&](int result) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(WZQERR(), EBADF);
  };
  // The second round repeats the calls after a session has been opened and committed, so a
  // finished session must be refused just like one that never began.
  for (int round = 0; round < 2; ++round) {
    check(HDR_ZQC("x"));
    check(DO_ZQC("x", 1));
    check(FLS_ZQC());
    check(RESTART_ZQC());
    check(END_ZQC());
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    ASSERT_EQ(END_ZQC(), 0);
  }
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.zq"});
}

TEST_F(WriterSession, CallsOutOfOrderAreRefusedWithEinval) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  // A session is open but no entry is, so the code is EINVAL and not EBADF.
  EXPECT_EQ(DO_ZQC("x", 1), -1);
  EXPECT_EQ(WZQERR(), EINVAL);
  EXPECT_EQ(FLS_ZQC(), -1);
  EXPECT_EQ(RESTART_ZQC(), -1);
  ASSERT_EQ(HDR_ZQC("e"), 0);
  EXPECT_EQ(RESTART_ZQC(), -1);  // not after an expansion report
  EXPECT_EQ(WZQERR(), EINVAL);
  ASSERT_EQ(END_ZQC(), 0);
  EXPECT_EQ(archive_header(read_file(archive())).entry_count, 0);
}

TEST_F(WriterSession, AnUnfinishedSessionIsCleanedUpByTheNextInit) {
  ASSERT_EQ(INIT_ZQC(dir.file("first.zq").c_str()), 0);
  ASSERT_EQ(HDR_ZQC("e"), 0);
  DO_ZQC("abandoned", 9);
  // This INIT_ZQC gives up the open session and removes its temporary. Nothing was committed, so
  // first.zq does not appear in the listing either.
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(END_ZQC(), 0);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.zq"});
}

TEST_F(WriterSession, CommitReplacesAnExistingArchive) {
  write_file(archive(), bytes_of("an old archive"));
  write_archive(archive(), {{"new", bytes_of("new bytes")}});
  EXPECT_EQ(read_back(archive(), "new"), bytes_of("new bytes"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.zq"});
}

TEST_F(WriterSession, ARecreatedArchiveKeepsItsPermissionsAndGroup) {
  gid_t group = getegid();
  gid_t groups[64];
  const int n = getgroups(64, groups);
  // An unprivileged process may give a file just to a group it belongs to, so a supplementary
  // group that differs from the effective one is looked for. If there is none the group stays the
  // same and its check proves little. Root may use any number.
  for (int i = 0; i < n; ++i) {
    if (groups[i] != getegid()) group = groups[i];
  }
  if (geteuid() == 0) group = 4242;
  // The mask makes the kept mode visible: a file created under 022 cannot have group write, so
  // 0664 must have been copied from the old archive. It also fixes the mode of a new archive, 0666
  // without 022 being 0644.
  const mode_t old_mask = umask(022);
  for (mode_t mode : {0600, 0640, 0664}) {
    write_file(archive(), bytes_of("old"));
    ASSERT_EQ(chmod(archive().c_str(), mode), 0);
    ASSERT_EQ(chown(archive().c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    struct stat st {};
    // Private from the first byte on, not only once committed.
    ASSERT_EQ(stat(dir.file(temp_name('a')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    ASSERT_EQ(END_ZQC(), 0);
    ASSERT_EQ(stat(archive().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
    EXPECT_EQ(st.st_gid, group);
  }
  // A new archive takes the mode new files get.
  ASSERT_EQ(unlink(archive().c_str()), 0);
  write_archive(archive(), {});
  struct stat st {};
  ASSERT_EQ(stat(archive().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  umask(old_mask);
}

TEST_F(WriterSession, AnArchivePathThatIsALinkIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  struct Row {
    const char* label;
    std::string link;     // the archive path given to INIT_ZQC
    std::string content;  // of the link
    std::string target;   // the file that ends up holding the archive
  };
  // The order of the rows matters. "chain" points at rel.zq, the link made by the first row, and
  // so replaces real/a.zq once more. Relative contents are resolved from the directory of the
  // link, not from the current one.
  const Row rows[] = {
      {"relative", dir.file("rel.zq"), "real/a.zq", dir.file("real/a.zq")},
      {"absolute", dir.file("abs.zq"), dir.file("real/b.zq"), dir.file("real/b.zq")},
      {"chain", dir.file("chain.zq"), "rel.zq", dir.file("real/a.zq")},
      {"dangling", dir.file("dangling.zq"), "real/new.zq", dir.file("real/new.zq")},
  };
  write_file(dir.file("real/a.zq"), bytes_of("old a"));
  write_file(dir.file("real/b.zq"), bytes_of("old b"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    ASSERT_EQ(symlink(r.content.c_str(), r.link.c_str()), 0);
    ASSERT_EQ(INIT_ZQC(r.link.c_str()), 0);
    EXPECT_TRUE(file_exists(dir.file("real/" + temp_name('a')))) << "the temporary stands beside the target";
    ASSERT_EQ(HDR_ZQC("e"), 0);
    // The label serves as the data, so what is read from the target tells which row wrote it, even
    // for the two rows that share real/a.zq.
    DO_ZQC(r.label, static_cast<int>(std::strlen(r.label)));
    if (FLS_ZQC() != 0) {
      ASSERT_EQ(RESTART_ZQC(), 0);
      DO_ZQC(r.label, static_cast<int>(std::strlen(r.label)));
      ASSERT_EQ(FLS_ZQC(), 0);
    }
    ASSERT_EQ(END_ZQC(), 0);
    char content[256] = {};
    // readlink adds no terminator. The array is zeroed and one byte is held back, so the text ends
    // properly. The call fails on a regular file, which is how a link replaced by the archive
    // would be noticed.
    ASSERT_GT(readlink(r.link.c_str(), content, sizeof content - 1), 0) << "the link is kept";
    EXPECT_EQ(std::string(content), r.content);
    EXPECT_EQ(read_back(r.target, "e"), bytes_of(r.label));
  }
  EXPECT_EQ(list_dir(dir.file("real")), (std::vector<std::string>{"a.zq", "b.zq", "new.zq"}));

  // A link to itself has no final target, so INIT_ZQC fails with ELOOP before any temporary is
  // made.
  ASSERT_EQ(symlink("loop.zq", dir.file("loop.zq").c_str()), 0);
  EXPECT_EQ(INIT_ZQC(dir.file("loop.zq").c_str()), -1);
  EXPECT_EQ(WZQERR(), ELOOP);
  EXPECT_EQ(list_dir(dir.file("real")).size(), 3u);
}

TEST_F(WriterSession, LimitsOfEntrySizeEntryCountAndOffsetsGiveEfbig) {
  const Bytes data(100, 'q');
  struct Row {
    const char* what;
    void (*push)();
  };
  // Each row sets a counter just below its limit, and the 100 bytes or the entry's own count then
  // pass it. UINT32_MAX - 50 leaves room for 50 bytes, and 0xFFFF is the last value of a 16-bit
  // count.
  const Row rows[] = {
      {"entry size", [] { zq::g_legacy.writer.input_bytes = UINT32_MAX - 50; }},
      {"entry count", [] { zq::g_legacy.writer.header.entry_count = 0xFFFF; }},
      {"offset", [] {  // as if the entry had begun near the end of 32-bit offsets
         // The two offsets lie 48 bytes apart, the length of an entry header, so they agree with
         // each other. 12 bytes are left below the limit for the data.
         zq::g_legacy.writer.header_offset = UINT32_MAX - 60;
         zq::g_legacy.writer.data_offset = zq::g_legacy.writer.byte_counter = UINT32_MAX - 12;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    ASSERT_EQ(HDR_ZQC("big"), 0);
    r.push();
    feed(data, 32767);
    EXPECT_EQ(FLS_ZQC(), -1);
    EXPECT_EQ(WZQERR(), EFBIG);
    // The entry is given up: the byte counter is back at its header and it
    // is not counted.
    EXPECT_EQ(zq::g_legacy.writer.byte_counter, zq::g_legacy.writer.header_offset);
    // In the entry count row the value must stay 0xFFFF: adding one would wrap the 16-bit count to
    // 0.
    EXPECT_EQ(zq::g_legacy.writer.header.entry_count, std::string(r.what) == "entry count" ? 0xFFFF : 0);
    reset_library();
  }
}

}  // namespace
}  // namespace zqtest

namespace zqtest {
namespace {

// The two sessions have storage of their own: a host may read one archive
// while it writes another, and each comes out as if alone. The reduction
// figure and the last-error code stay one for both, set by whichever export
// set them last.
TEST_F(WriterSession, ReaderInterleavedWithTheWriterChangesNeither) {
  const std::string other = dir.file("other.zq");
  const Bytes text = bytes_of("read while the other is written\nread while the other is written\n");
  write_archive(other, {{"inside.txt", text}});
  const Bytes data(5000, 'w');

  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("written"), 0);
  DO_ZQC(data.data(), 2000);
  // The reader is opened between two chunks of one written entry, the moment when shared buffers
  // or counters would damage either side.
  ASSERT_EQ(INIT_ZQD(other.c_str()), 0);
  EXPECT_STREQ(GET_FN_ZQD()->name, "inside.txt");
  DO_ZQC(data.data() + 2000, 3000);
  ASSERT_EQ(HDR_ZQD("inside.txt", 0), 0);
  clear_received();
  ASSERT_EQ(DO_ZQD(keep_byte), 0);
  // The figure is copied because the next FLS_ZQC overwrites it. It must not be below the last
  // figure seen by the callback during decoding.
  const float read_figure = WREDUCAO();
  EXPECT_GE(read_figure, received().figures.back());
  ASSERT_EQ(FLS_ZQC(), 0);
  const float write_figure = WREDUCAO();
  EXPECT_NE(write_figure, read_figure) << "the writer set the figure last";
  // The expected value is worked out from the stored size still held in the writer after FLS_ZQC.
  // A stored size of 50 would give 100 * (1 - 50/5000) = 99.
  EXPECT_FLOAT_EQ(write_figure, static_cast<float>(100.0 * (1.0 - zq::g_legacy.writer.entry.stored_size / 5000.0)));
  ASSERT_EQ(FLS_ZQD(), 0);
  EXPECT_EQ(received().bytes, text);
  // Past the last entry the reader returns an empty name and sets ZQ_ERR_NO_MORE in the shared
  // error code. That does not disturb the writer, whose commit follows.
  EXPECT_EQ(NETX_ZQD()->name[0], '\0');
  EXPECT_EQ(WZQERR(), ZQ_ERR_NO_MORE);
  ASSERT_EQ(END_ZQC(), 0);
  EXPECT_EQ(END_ZQD(), 0);
  EXPECT_EQ(read_back(archive(), "written"), data);
}

}  // namespace
}  // namespace zqtest
