// Failures of the file layer at every operation of the writer: the export
// that meets one reports the platform's error number, the failed entry is
// left out, the entries committed before survive, and a failed commit leaves
// an old archive untouched and no temporary archive behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "frame/platform.h"
#include "legacy/instances.h"
#include "support/archive_builder.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zqwin32.h"

namespace zqtest {
namespace {

// A write that puts only half of its bytes on the file, then fails, on its
// n-th call: the file position then stands inside the buffer's bytes.
int g_short_on = 0;
int g_short_calls = 0;
zq::FileOps g_short_table;

class ShortWrites {
 public:
  explicit ShortWrites(int on_call) {
    g_short_on = on_call;
    g_short_calls = 0;
    g_short_table = zq::native_file_ops();
    g_short_table.write = [](zq::FileHandle h, const void* b, uint32_t n, uint32_t* put) {
      if (++g_short_calls != g_short_on) return zq::native_file_ops().write(h, b, n, put);
      zq::native_file_ops().write(h, b, n / 2, put);
      return ENOSPC;
    };
    zq::set_file_ops(&g_short_table);
  }
  ~ShortWrites() { zq::set_file_ops(nullptr); }
  int calls() const { return g_short_calls; }
};

enum class Fault { write, short_write, seek };

std::string digits() {
  char text[6];
  std::snprintf(text, sizeof text, "%05u", zq::native_file_ops().thread_id() % 100000);
  return text;
}

class WriterFailure : public LibraryTest {
 protected:

  // Writes entry one, then entry two under a fault on the on_call-th
  // operation (0: never), then entry three, and commits. Returns the number
  // of operations of that kind that entry two made.
  int run(Fault fault, int on_call) {
    EXPECT_EQ(INIT_ZQC(archive().c_str()), 0);
    EXPECT_EQ(HDR_ZQC("one"), 0);
    feed(one, 32767);
    EXPECT_EQ(FLS_ZQC(), 0);
    int calls = 0;
    int two_result = 0;
    {
      const int n = on_call == 0 ? 1 << 30 : on_call;
      std::unique_ptr<FailingFileOps> failing;
      std::unique_ptr<ShortWrites> short_writes;
      if (fault == Fault::short_write) {
        short_writes = std::make_unique<ShortWrites>(n);
      } else {
        failing = std::make_unique<FailingFileOps>(fault == Fault::write ? Op::write : Op::seek, ENOSPC, n);
      }
      // Entry two grows, so it passes through the fallback: every export of
      // an entry's road meets the fault for some call number.
      int result = HDR_ZQC("two");
      if (result == 0) {
        feed(two, 32767);
        result = FLS_ZQC();
      }
      if (result == -1 && WZQERR() == ZQ_ERR_EXPANDED) {
        result = RESTART_ZQC();
        if (result == 0) {
          feed(two, 32767);
          result = FLS_ZQC();
        }
      }
      calls = short_writes ? short_writes->calls() : failing->calls();
      two_result = result;
    }
    if (on_call == 0) {
      EXPECT_EQ(two_result, 0);
    } else {
      EXPECT_EQ(two_result, -1);
      EXPECT_EQ(WZQERR(), ENOSPC);
    }
    EXPECT_EQ(HDR_ZQC("three"), 0);
    feed(three, 32767);
    EXPECT_EQ(FLS_ZQC(), 0);
    EXPECT_EQ(END_ZQC(), 0) << WZQERR();
    return calls;
  }

  std::string archive() const { return dir.file("f.zq"); }
  TempDir dir;
  const Bytes one = bytes_of(std::string(3000, 'o') + "one");
  const Bytes two = random_bytes(9000, 2);  // grows: stored after a fallback
  Bytes three = Bytes(20000, 't');
};

TEST_F(WriterFailure, AFailedOperationLeavesOutOnlyTheEntryItHit) {
  for (Fault fault : {Fault::write, Fault::short_write, Fault::seek}) {
    const int count = run(fault, 0);
    ASSERT_GT(count, 3);
    reset_library();
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + " on call " + std::to_string(k));
      run(fault, k);
      const Bytes file = read_file(archive());
      EXPECT_EQ(archive_header(file).entry_count, 2);
      EXPECT_TRUE(zq::g_legacy.writer.temp.temp_path[0] == '\0');
      EXPECT_EQ(read_back(archive(), "one"), one);
      EXPECT_EQ(read_back(archive(), "three"), three);
      reset_library();
    }
  }
}

// A write of entry data that fails inside DO_ZQC refuses nothing: DO_ZQC
// gives 0, yet the error number is the last-error code at once, before
// FLS_ZQC reports it again and leaves the entry out. Later chunks of the
// failed entry set nothing, so a failure between them stays the code.
TEST_F(WriterFailure, AWriteFailedInDoZqcIsTheLastErrorAtOnce) {
  ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
  ASSERT_EQ(HDR_ZQC("two"), 0);
  ASSERT_EQ(DO_ZQC(nullptr, -1), -1);
  ASSERT_EQ(WZQERR(), EINVAL);
  {
    FailingFileOps failing(Op::write, ENOSPC);
    EXPECT_EQ(DO_ZQC(two.data(), static_cast<int>(two.size())), 0);
    EXPECT_EQ(WZQERR(), ENOSPC);
    EXPECT_EQ(failing.calls(), 1) << "the entry's later buffers are dropped unwritten";
  }
  EXPECT_EQ(DO_ZQC(nullptr, -1), -1);
  EXPECT_EQ(WZQERR(), EINVAL);
  EXPECT_EQ(DO_ZQC(two.data(), static_cast<int>(two.size())), 0);
  EXPECT_EQ(WZQERR(), EINVAL);
  EXPECT_EQ(FLS_ZQC(), -1);
  EXPECT_EQ(WZQERR(), ENOSPC);
  EXPECT_EQ(HDR_ZQC("three"), 0);
  feed(three, 32767);
  EXPECT_EQ(FLS_ZQC(), 0);
  ASSERT_EQ(END_ZQC(), 0);
  const Bytes file = read_file(archive());
  EXPECT_EQ(file[13] | file[14] << 8, 1);
  EXPECT_EQ(read_back(archive(), "three"), three);
}

TEST_F(WriterFailure, InitThatCannotCreateTheTemporaryArchiveOpensNoSession) {
  {
    FailingFileOps failing(Op::create_exclusive, EACCES);
    EXPECT_EQ(INIT_ZQC(archive().c_str()), -1);
    EXPECT_EQ(WZQERR(), EACCES);
  }
  EXPECT_EQ(HDR_ZQC("x"), -1);
  EXPECT_EQ(WZQERR(), EBADF);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST_F(WriterFailure, InitThatCannotPrepareTheTemporaryArchiveLeavesNothing) {
  struct Row {
    Op op;
    int error;
  };
  const Row rows[] = {
      {Op::final_target, ELOOP},
      {Op::mark_live, ENOMEM},
      {Op::copy_attributes, EPERM},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.op));
    write_file(archive(), bytes_of("old"));
    {
      FailingFileOps failing(r.op, r.error);
      EXPECT_EQ(INIT_ZQC(archive().c_str()), -1);
      EXPECT_EQ(WZQERR(), r.error);
    }
    EXPECT_EQ(HDR_ZQC("x"), -1);
    EXPECT_EQ(WZQERR(), EBADF);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f.zq"});
    EXPECT_EQ(read_file(archive()), bytes_of("old"));
  }
  // A name taken away before it could be marked, or whose leftover cannot
  // be removed, moves on to the next letter.
  for (Op op : {Op::mark_live, Op::remove_abandoned}) {
    SCOPED_TRACE(static_cast<int>(op));
    FailingFileOps failing(op, op == Op::mark_live ? EEXIST : EACCES);
    if (op == Op::remove_abandoned) write_file(dir.file("ZQTMPa" + digits()), bytes_of("left"));
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    EXPECT_TRUE(file_exists(dir.file("ZQTMPb" + digits())));
    ASSERT_EQ(END_ZQC(), 0);
    // The name left alone: in the real case it is no longer this writer's.
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"ZQTMPa" + digits(), "f.zq"}));
    ASSERT_EQ(unlink(dir.file("ZQTMPa" + digits()).c_str()), 0);
  }
}

TEST_F(WriterFailure, AFailedCommitKeepsTheOldArchiveAndRemovesTheTemporary) {
  const Bytes old = bytes_of("the old archive");
  const Op ops[] = {Op::write, Op::seek, Op::sync, Op::close, Op::rename_replace};
  for (Op op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    write_file(archive(), old);
    ASSERT_EQ(INIT_ZQC(archive().c_str()), 0);
    ASSERT_EQ(HDR_ZQC("e"), 0);
    feed(Bytes(10000, 'e'), 32767);
    ASSERT_EQ(FLS_ZQC(), 0);
    {
      FailingFileOps failing(op, EIO);
      EXPECT_EQ(END_ZQC(), -1);
      EXPECT_EQ(WZQERR(), EIO);
      EXPECT_EQ(failing.calls(), 1);
    }
    EXPECT_EQ(read_file(archive()), old);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f.zq"});
    EXPECT_EQ(END_ZQC(), -1);  // the session is over
    EXPECT_EQ(WZQERR(), EBADF);
  }
}

}  // namespace
}  // namespace zqtest
