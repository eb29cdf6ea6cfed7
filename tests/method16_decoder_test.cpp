// The method-16 decoder: the worked streams, restarts, a full dictionary,
// the literal rule, and walks that would leave the assigned entries.
#include <gtest/gtest.h>

#include <string>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/library_state.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

class Method16 : public LibraryTest {
 protected:

  Extraction run(const Bytes& stream, const Bytes& text) { return extract_stream(dir, 16, stream, text); }

  TempDir dir;
};

TEST_F(Method16, WorkedStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes text;
    int taken;
  };
  Case cases[] = {
      {"ABABABA", hex({0x04, 0x10, 0x42, 0x10, 0x01, 0x02, 0xFF, 0xE0}), bytes_of("ABABABA"), 8},
      {"restart first in its group", hex({0x04, 0x10, 0x42, 0xFF, 0xD0, 0x43, 0x04, 0x4F, 0xFE}),
       bytes_of("ABCD"), 9},
      {"restart ending its group", hex({0x04, 0x1F, 0xFD, 0x04, 0x30, 0x44, 0xFF, 0xE0}), bytes_of("ACD"), 8},
      {"first code 4094 is a literal", pack12({4094, 65, 4094}), hex({0xFE, 'A'}), 5},
      {"bytes after the end code are not taken", hex({0x04, 0x1F, 0xFE, 0x12, 0x34, 0x56}), bytes_of("A"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x = run(c.stream, c.text);
    ASSERT_EQ(x.decode, 0);
    EXPECT_EQ(x.got.bytes, c.text);
    EXPECT_EQ(x.verify, 0);
    int n = static_cast<int>(c.stream.size());
    EXPECT_EQ(x.figure, static_cast<float>(100.0 * (1.0 - static_cast<double>(n - c.taken) / n)));
  }
  EXPECT_EQ(pack12({65, 66, 256, 258, 4094}), hex({0x04, 0x10, 0x42, 0x10, 0x01, 0x02, 0xFF, 0xE0}));
}

// Data that fills the dictionary (3,837 entries) many times: with a restart
// when full, and without one (no more entries; codes up to 4092 go on).
TEST_F(Method16, RoundTrips) {
  Bytes text = sample_text(300000);
  Bytes binary = sample_binary(200000, 6);
  Bytes run_of_one(100000, 'x');  // strings up to hundreds of bytes long
  for (bool restart : {true, false}) {
    for (const Bytes* data : {&text, &binary, &run_of_one}) {
      SCOPED_TRACE(testing::Message() << "restart " << restart << " size " << data->size());
      Extraction x = run(encode16(*data, restart), *data);
      ASSERT_EQ(x.decode, 0) << x.decode_error;
      ASSERT_TRUE(x.got.bytes == *data);
      EXPECT_EQ(x.verify, 0);
    }
  }
}

// The faulty code delivers nothing; everything before it went out.
TEST_F(Method16, RefusedCodes) {
  struct Case {
    const char* what;
    std::vector<uint16_t> codes;
    Bytes delivered;
  };
  Case cases[] = {
      {"code last_code + 2", {65, 66, 258, 4094}, bytes_of("AB")},
      {"code 4095", {65, 66, 4095, 4094}, bytes_of("AB")},
      {"entry 256 built on literal 4094", {4094, 65, 256, 4094}, hex({0xFE, 'A'})},
      {"last_code + 1 right after literal 300", {300, 256, 4094}, hex({0x2C})},
      {"entry 256 built on literal 4000, used later", {4000, 66, 67, 257, 256, 4094}, hex({0xA0, 'B', 'C', 'B', 'C'})},
      {"a literal above 255 after a restart", {65, 66, 4093, 257, 256, 4094}, bytes_of("AB\x01")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x = run(pack12(c.codes), c.delivered);
    EXPECT_EQ(x.decode, -1);
    EXPECT_EQ(x.decode_error, ZQ_ERR_BAD_CODE);
    EXPECT_EQ(x.got.bytes, c.delivered);
  }
}

// An entry made before a restart is not assigned after it.
TEST_F(Method16, RestartForgetsEntries) {
  Extraction x = run(pack12({65, 66, 67, 4093, 68, 257, 4094}), bytes_of("ABCD"));
  EXPECT_EQ(x.decode, -1);
  EXPECT_EQ(x.decode_error, ZQ_ERR_BAD_CODE);
  EXPECT_EQ(x.got.bytes, bytes_of("ABCD"));
  x = run(pack12({65, 66, 67, 4093, 68, 69, 256, 257, 4094}), bytes_of("ABCDEDEED"));
  EXPECT_EQ(x.decode, 0) << "256 made anew is DE, 257 ED";
  EXPECT_EQ(x.got.bytes, bytes_of("ABCDEDEED"));
}

}  // namespace
