// The method-18 decoder: the worked streams, widths, clears, a full
// dictionary, and every code it must refuse.
#include <gtest/gtest.h>

#include <string>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/handle_io.h"
#include "support/library_state.h"
#include "zq.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

class Method18 : public LibraryTest {
 protected:

  // Decodes stream as the one entry of an archive, whose original bytes are
  // said to be text.
  Extraction run(const Bytes& stream, const Bytes& text) { return extract_stream(dir, 18, stream, text); }

  TempDir dir;
};

TEST_F(Method18, WorkedStreams) {
  struct Case {
    const char* text;
    Bytes stream;
    int taken;  // bytes the decoder takes: max_bits, then up to the end sub-code
  };
  Case cases[] = {
      {"abc", hex({0x0F, 0x30, 0x98, 0x8C, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00}), 7},
      {"a", hex({0x0F, 0x30, 0xC0, 0x00, 0x00, 0x00, 0x00}), 5},
      {"aaaa", hex({0x0F, 0x30, 0xC0, 0x4C, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00}), 7},
      {"ABABABA", hex({0x0F, 0x20, 0x90, 0xA0, 0x30, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00}), 8},
      {"abcabcabc", hex({0x0F, 0x30, 0x98, 0x8C, 0x70, 0x18, 0x1C, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes text = bytes_of(c.text);
    EXPECT_EQ(encode18(text), c.stream) << "the test encoder agrees";
    Extraction x = run(c.stream, text);
    ASSERT_EQ(x.decode, 0);
    EXPECT_EQ(x.got.bytes, text);
    EXPECT_EQ(x.verify, 0);
    // The max_bits byte counts; the end sub-code's last byte is the last taken.
    int n = static_cast<int>(c.stream.size());
    EXPECT_EQ(x.figure, static_cast<float>(100.0 * (1.0 - static_cast<double>(n - c.taken) / n)));
    EXPECT_LT(x.figure, 100.0f);
  }
}

// Seen from the callback, the figure counts the bytes taken up to the code
// being delivered: the max_bits byte, then only the bytes each code needs.
TEST_F(Method18, FigureCountsTheBytesEachCodeNeeded) {
  Bytes stream = hex({0x0F, 0x20, 0x90, 0xA0, 0x30, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00});
  Extraction x = run(stream, bytes_of("ABABABA"));
  ASSERT_EQ(x.decode, 0);
  // A: 1 + 2 bytes; B: 4; AB: 5; ABA: 6 (codes of 9 bits from bit 8 on).
  std::vector<int> taken = {3, 4, 5, 5, 6, 6, 6};
  std::vector<float> expected;
  for (int k : taken) expected.push_back(static_cast<float>(100.0 * (1.0 - static_cast<double>(11 - k) / 11)));
  EXPECT_EQ(x.got.figures, expected);
}

TEST_F(Method18, WidthsAndClears) {
  std::vector<Code> end9 = {{256, 9}, {0, 9}, {0, 9}, {0, 9}};
  struct Case {
    const char* what;
    std::vector<Code> codes;
    std::string text;
  };
  auto join = [](std::vector<Code> a, const std::vector<Code>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Case cases[] = {
      {"one widen: the pair delivers nothing, the next code is 10 bits",
       {{65, 9}, {256, 9}, {1, 9}, {66, 10}, {257, 10}, {256, 10}, {0, 10}, {0, 10}},
       "ABAB"},
      {"two widens: 9 to 11 bits",
       {{65, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {66, 11}, {256, 11}, {0, 11}, {0, 11}},
       "AB"},
      {"a clear in 15 bits, then a literal in 9 at the next bit",
       join({{65, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12},
             {256, 13}, {1, 13}, {256, 14}, {1, 14}, {66, 15}, {257, 15}, {256, 15}, {2, 15},
             {67, 9}, {257, 9}, {68, 9}},
            end9),
       "ABABCCCD"},
      {"a clear forgets the entries: 257 is made anew", join({{65, 9}, {66, 9}, {256, 9}, {2, 9}, {67, 9}, {68, 9}, {257, 9}}, end9),
       "ABCDCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes text = bytes_of(c.text);
    Extraction x = run(pack18(15, c.codes), text);
    EXPECT_EQ(x.decode, 0);
    EXPECT_EQ(x.got.bytes, text);
    EXPECT_EQ(x.verify, 0);
  }
}

// Streams of the test encoder over data that fills the dictionary, for
// every max_bits, with a clear when full (the writer's way) and without one
// (the dictionary then stops growing and its codes go on decoding), read
// byte by byte, into a block sink and by pulling: the last two take most
// codes in a run of their own (see the decoder). The third data set has
// every byte value, then for longer than the history holds only a few,
// then every value again: those roots and strings have left the buffer and
// are rebuilt.
TEST_F(Method18, RoundTrips) {
  Bytes text = sample_text(300000);
  Bytes binary = sample_binary(200000, 5);
  Bytes gone = sample_binary(3000, 7);
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    gone.push_back(static_cast<uint8_t>('a' + (x >> 16) % 4));
  }
  const Bytes again = sample_binary(3000, 7);
  gone.insert(gone.end(), again.begin(), again.end());
  for (int max_bits = 9; max_bits <= 15; ++max_bits) {
    for (bool clear : {true, false}) {
      for (const Bytes* data : {&text, &binary, &gone}) {
        SCOPED_TRACE(testing::Message() << "max_bits " << max_bits << " clear " << clear << " size "
                                        << data->size());
        Extraction x = run(encode18(*data, max_bits, clear), *data);
        ASSERT_EQ(x.decode, 0) << x.decode_error;
        ASSERT_TRUE(x.got.bytes == *data);
        EXPECT_EQ(x.verify, 0);
        zq::reader reader;
        zq_reader* r = reader.get();
        ASSERT_EQ(zq_reader_open_path(r, dir.file("a.zq").c_str()), 0);
        zq_entry e{};
        ASSERT_EQ(zq_reader_find(r, "m", &e), 1);
        const Decoded sunk = read_entry(r, e);
        EXPECT_EQ(sunk.status, 0);
        EXPECT_TRUE(sunk.bytes == *data) << "into a sink";
        ASSERT_EQ(zq_reader_open_entry(r, &e, 0), 0);
        Bytes pulled;
        uint8_t buffer[5000];
        ptrdiff_t got = 0;
        while ((got = zq_reader_read_some(r, buffer, sizeof buffer)) > 0) pulled.insert(pulled.end(), buffer, buffer + got);
        EXPECT_EQ(got, 0);
        EXPECT_TRUE(pulled == *data) << "pulled";
      }
    }
  }
}

// Each faulty code delivers nothing; the bytes before it have gone out.
TEST_F(Method18, RefusedCodes) {
  std::vector<Code> end9 = {{256, 9}, {0, 9}, {0, 9}, {0, 9}};
  // max_bits 9, no clear: entries 257..509 made, then code 510 (capacity + 1).
  Bytes fill = sample_binary(3000, 9);
  Bytes full = encode18(fill, 9, false);
  struct Case {
    const char* what;
    Bytes stream;
    std::string delivered;
  };
  Case cases[] = {
      {"code last_code + 2", pack18(15, [&] {
         auto c = in9({65, 66, 259, 65});
         c.insert(c.end(), end9.begin(), end9.end());
         return c;
       }()),
       "AB"},
      {"code last_code + 2 right after the literal", pack18(15, in9({65, 258, 256, 0, 0})), "A"},
      {"sub-code 3", pack18(15, in9({65, 66, 256, 3, 0, 0})), "AB"},
      {"sub-code 511", pack18(15, in9({65, 256, 511, 0})), "A"},
      {"literal 256", pack18(15, in9({256, 0, 0, 0})), ""},
      {"literal 300", pack18(15, in9({300, 65, 256, 0, 0})), ""},
      {"literal 300 after a clear", pack18(15, in9({65, 256, 2, 300, 65, 256, 0, 0})), "A"},
      {"max_bits 8", pack18(8, in9({65, 256, 0, 0, 0})), ""},
      {"max_bits 16", pack18(16, in9({65, 256, 0, 0, 0})), ""},
      {"max_bits 0", pack18(0, in9({65, 256, 0, 0, 0})), ""},
      {"widen past max_bits 9", pack18(9, in9({65, 256, 1, 66, 0, 0})), "A"},
      {"widen past max_bits 15", pack18(15, {{65, 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11},
                                             {256, 12}, {1, 12}, {256, 13}, {1, 13}, {256, 14}, {1, 14},
                                             {66, 15}, {256, 15}, {1, 15}, {0, 15}, {0, 15}}),
       "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x = run(c.stream, bytes_of(c.delivered));
    EXPECT_EQ(x.decode, -1);
    EXPECT_EQ(x.decode_error, ZQ_ERR_BAD_CODE);
    EXPECT_EQ(x.got.bytes, bytes_of(c.delivered));
  }

  // The full dictionary: the stream decodes; with capacity + 1 put in
  // before its end it is refused there.
  Extraction whole = run(full, fill);
  ASSERT_EQ(whole.decode, 0);
  EXPECT_EQ(whole.got.bytes, fill);
  // Rebuild the same codes by hand: decode the stream's codes, replace the
  // end pair by 510.
  std::vector<Code> codes;
  {
    uint32_t acc = 0;
    int bits = 0;
    size_t at = 1;
    for (;;) {
      while (bits < 9) {
        acc = acc << 8 | full[at++];
        bits += 8;
      }
      bits -= 9;
      uint16_t code = static_cast<uint16_t>((acc >> bits) & 0x1FF);
      if (code == 256) break;
      codes.push_back({code, 9});
    }
  }
  ASSERT_GT(codes.size(), 1000u) << "the dictionary filled up";
  codes.push_back({510, 9});
  codes.insert(codes.end(), end9.begin(), end9.end());
  Extraction x = run(pack18(9, codes), fill);
  EXPECT_EQ(x.decode, -1);
  EXPECT_EQ(x.decode_error, ZQ_ERR_BAD_CODE);
  EXPECT_EQ(x.got.bytes, fill) << "every code before 510 delivered";
}

}  // namespace
