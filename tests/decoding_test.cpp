// DO_ZQD's frame: the stored method, the bounded byte source, the reduction
// figure as it moves, the method dispatch, and calls out of order.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "reader/byte_source.h"
#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/library_state.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

class DecodeFrame : public LibraryTest {
 protected:

  std::string put(const TestArchive& a) {
    std::string path = dir.file("a.zq");
    write_file(path, a.bytes());
    return path;
  }
  std::string put_one(const TestEntry& e) {
    TestArchive a;
    a.entries = {e};
    return put(a);
  }

  TempDir dir;
};

// The figure the host must see after k of n stored bytes were taken.
float figure(uint32_t n, uint32_t k) {
  return static_cast<float>(100.0 * (1.0 - static_cast<double>(static_cast<int32_t>(n - k)) / static_cast<int32_t>(n)));
}

TEST_F(DecodeFrame, StoredEntryFigureClimbsByQuarters) {
  Extraction x = extract(put_one(stored_entry("four", bytes_of("abcd"))), "four");
  ASSERT_EQ(x.decode, 0);
  EXPECT_EQ(x.got.bytes, bytes_of("abcd"));
  EXPECT_EQ(x.got.figures, (std::vector<float>{25.0f, 50.0f, 75.0f, 100.0f}));
  EXPECT_EQ(x.figure, 100.0f);
  EXPECT_EQ(x.verify, 0);
}

TEST_F(DecodeFrame, FigureIsTheFormulaAfterEveryByte) {
  // 4099 bytes: three refills, and quotients that are not exact in binary.
  Bytes data = sample_binary(4099, 3);
  Extraction x = extract(put_one(stored_entry("odd", data)), "odd");
  ASSERT_EQ(x.decode, 0);
  ASSERT_EQ(x.got.bytes, data);
  for (uint32_t k = 1; k <= data.size(); ++k) {
    ASSERT_EQ(x.got.figures[k - 1], figure(4099, k)) << "byte " << k;
  }
  EXPECT_EQ(x.verify, 0);
}

TEST_F(DecodeFrame, EmptyStoredEntryCallsNothing) {
  Extraction x = extract(put_one(stored_entry("empty", {})), "empty");
  EXPECT_EQ(x.decode, 0);
  EXPECT_TRUE(x.got.bytes.empty());
  EXPECT_EQ(x.figure, 0.0f);
  EXPECT_EQ(x.verify, 0);
}

TEST_F(DecodeFrame, EveryEntryIsReadFromItsOwnDataArea) {
  // Long entries one after the other: each entry's first refill starts at
  // its own first data byte and none of them reads into the next.
  TestArchive a;
  std::vector<Bytes> contents = {sample_binary(5000, 1), sample_text(2048), sample_binary(1, 2),
                                 sample_text(6001)};
  const char* names[] = {"e0", "e1", "e2", "e3"};
  for (size_t i = 0; i < contents.size(); ++i) a.entries.push_back(stored_entry(names[i], contents[i]));
  std::string path = put(a);
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  for (size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    clear_received();
    ASSERT_EQ(HDR_ZQD(names[i], 0), 0);
    ASSERT_EQ(DO_ZQD(keep_byte), 0);
    EXPECT_EQ(received().bytes, contents[i]);
    EXPECT_EQ(WREDUCAO(), 100.0f);
    EXPECT_EQ(FLS_ZQD(), 0);
  }
  EXPECT_EQ(END_ZQD(), 0);
}

TEST_F(DecodeFrame, UnknownMethodDecodesNothing) {
  for (uint8_t method : {1, 7, 8, 17, 255}) {
    SCOPED_TRACE(int(method));
    reset_library();
    TestEntry e = stored_entry("m", bytes_of("xyz"));
    e.method = method;
    Extraction x = extract(put_one(e), "m");
    EXPECT_EQ(x.decode, -1);
    EXPECT_EQ(x.decode_error, ZQ_ERR_BAD_METHOD);
    EXPECT_TRUE(x.got.bytes.empty());
    EXPECT_EQ(x.figure, 0.0f);
  }
}

// An entry whose data ends before its decoder is done: what was decoded is
// delivered, then ZQ_ERR_TRUNCATED; no byte after the entry is taken.
TEST_F(DecodeFrame, DataEndingEarlyIsTruncation) {
  Bytes text = bytes_of("abcabcabc");
  Bytes stream18 = encode18(text);
  Bytes stream16 = encode16(text);
  struct Case {
    const char* what;
    TestEntry entry;
    int keep;  // >= 0: the file ends after this many data bytes
    Bytes delivered;
  };
  TestEntry stored = stored_entry("x", bytes_of("0123456789"));
  TestEntry m18_short = coded_entry("x", 18, text, stream18);
  m18_short.stored_size = 6;  // 0F 30 98 8C 70 18: codes 97 98 99 257, then 5 bits
  TestEntry m16_short = coded_entry("x", 16, text, stream16);
  m16_short.stored_size = 4;  // codes 97 98, then half of 99
  TestEntry m18_empty = coded_entry("x", 18, text, stream18);
  m18_empty.stored_size = 0;
  TestEntry m16 = coded_entry("x", 16, text, stream16);
  Case cases[] = {
      {"stored, file cut", stored, 4, bytes_of("0123")},
      {"method 18, stored_size short", m18_short, -1, bytes_of("abcab")},
      {"method 16, stored_size short", m16_short, -1, bytes_of("ab")},
      {"method 18, stored_size 0", m18_empty, -1, {}},
      {"method 16, file cut", m16, 5, bytes_of("abc")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_library();
    TestArchive a;
    // A valid entry follows, whose bytes must not be decoded as this one's.
    a.entries = {c.entry, stored_entry("next", bytes_of("NEXT"))};
    Bytes file = a.bytes();
    if (c.keep >= 0) {
      a.entries.pop_back();
      a.entry_count = 2;
      file = a.bytes();
      file.resize(file.size() - c.entry.data.size() + static_cast<size_t>(c.keep));
    }
    std::string path = dir.file("a.zq");
    write_file(path, file);
    Extraction x = extract(path, "x");
    EXPECT_EQ(x.decode, -1);
    EXPECT_EQ(x.decode_error, ZQ_ERR_TRUNCATED);
    EXPECT_EQ(x.got.bytes, c.delivered);
    EXPECT_EQ(x.verify, -1);
  }
}

TEST_F(DecodeFrame, FailedReadKeepsItsErrno) {
  Bytes data = sample_text(3000);
  std::string path = put_one(stored_entry("x", data));
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  ASSERT_EQ(HDR_ZQD("x", 0), 0);
  clear_received();
  FailingFileOps failing(Op::read, EIO, 2);  // the second refill
  EXPECT_EQ(DO_ZQD(keep_byte), -1);
  EXPECT_EQ(WZQERR(), EIO);
  EXPECT_EQ(received().bytes, Bytes(data.begin(), data.begin() + 2048));
}

TEST_F(DecodeFrame, DecodingNeedsAFreshSelection) {
  Bytes data = bytes_of("hello");
  std::string path = put_one(stored_entry("x", data));
  EXPECT_EQ(DO_ZQD(keep_byte), -1) << "no archive open";
  EXPECT_EQ(WZQERR(), EBADF);

  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  EXPECT_EQ(DO_ZQD(keep_byte), -1) << "no HDR_ZQD yet";
  EXPECT_EQ(WZQERR(), ZQ_ERR_NOT_FOUND);
  EXPECT_EQ(HDR_ZQD("nope", 0), -1);
  EXPECT_EQ(DO_ZQD(keep_byte), -1) << "after a failed HDR_ZQD";
  EXPECT_EQ(WZQERR(), ZQ_ERR_NOT_FOUND);
  END_ZQD();

  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  ASSERT_EQ(HDR_ZQD("x", 0), 0);
  EXPECT_EQ(DO_ZQD(nullptr), -1);
  EXPECT_EQ(WZQERR(), EINVAL);
  clear_received();
  ASSERT_EQ(DO_ZQD(keep_byte), 0) << "a refused callback leaves the entry selected";
  EXPECT_EQ(received().bytes, data);
  float figure_after = WREDUCAO();
  EXPECT_EQ(DO_ZQD(keep_byte), -1) << "a second DO_ZQD";
  EXPECT_EQ(WZQERR(), ZQ_ERR_NOT_FOUND);
  EXPECT_EQ(received().bytes, data);
  EXPECT_EQ(WREDUCAO(), figure_after);
  EXPECT_EQ(FLS_ZQD(), 0) << "the counters of the one decoding stand";
  EXPECT_EQ(DO_ZQD(keep_byte), -1) << "after FLS_ZQD";
  END_ZQD();
}

}  // namespace

// Entries of 2 GiB and more: the figure still climbs from 0 to 100.
TEST(DecodeFigure, LargeEntriesShowSoundProgress) {
  struct Case {
    uint32_t stored_size;
    uint32_t consumed;
    float figure;
  };
  const Case cases[] = {
      {0x80000000u, 0, 0.0f},
      {0x80000000u, 0x40000000u, 50.0f},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100.0f},
      {4, 1, 25.0f},
      {0, 0, 100.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(zq::progress_percent(c.stored_size, c.consumed), c.figure)
        << c.stored_size << " " << c.consumed;
  }
}
