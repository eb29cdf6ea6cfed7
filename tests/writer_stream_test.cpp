// The method-18 streams the writer produces, bit for bit, and the rules of
// widening, clearing and chunking that every stream follows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/archive_builder.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zqwin32.h"

namespace zqtest {
namespace {

Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

class WriterStream : public LibraryTest {
 protected:

  // The whole archive file of one entry fed in chunks of chunk bytes, with
  // no fallback: the method-18 attempt as FLS_ZQC leaves it.
  Bytes attempt(const Bytes& data, size_t chunk = 32767) {
    const std::string path = dir.file("a.zq");
    EXPECT_EQ(INIT_ZQC(path.c_str()), 0);
    EXPECT_EQ(HDR_ZQC("entry"), 0);
    feed(data, chunk);
    FLS_ZQC();
    EXPECT_EQ(END_ZQC(), 0) << WZQERR();
    return read_file(path);
  }

  TempDir dir;
};

TEST_F(WriterStream, WorkedStreamsAndTheirHeaders) {
  struct Row {
    const char* input;
    const char* stream;
  };
  const Row rows[] = {
      {"abc", "0F 30 98 8C 70 00 00 00 00 00 "},
      {"a", "0F 30 C0 00 00 00 00 "},
      {"aaaa", "0F 30 C0 4C 30 00 00 00 00 00 "},
      {"ABABABA", "0F 20 90 A0 30 38 00 00 00 00 00 "},
      {"abcabcabc", "0F 30 98 8C 70 18 1C 0A 00 00 00 00 00 "},
      {"abac", "0F 30 98 8C 26 38 00 00 00 00 00 "},
      {"acabab", "0F 30 98 CC 26 28 1C 00 00 00 00 00 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    const Bytes input = bytes_of(r.input);
    const Bytes file = attempt(input);
    const Bytes expected = hex(r.stream);
    EXPECT_EQ(first_data_area(file), expected);
    ASSERT_GE(file.size(), kArchiveHeader + kEntryHeader);
    const EntryHeaderFields h = first_entry_header(file);
    EXPECT_EQ(h.name_length, 5);
    EXPECT_EQ(h.name(), "entry");
    for (size_t i = 5; i < 32; ++i) EXPECT_EQ(static_cast<uint8_t>(h.name_field[i]), 0xFF) << i;
    EXPECT_EQ(h.original_size, input.size());
    EXPECT_EQ(h.stored_size, expected.size());
    EXPECT_EQ(h.method, 18);
    EXPECT_EQ(h.line_length, input.size());  // no LF: one line
    EXPECT_EQ(h.crc, crc16(input));
    EXPECT_EQ(h.extra_length, 0);
    const ParsedStream parsed = parse_stream(expected);
    EXPECT_EQ(parsed.fault, "");
    EXPECT_EQ(parsed.output, input);
  }
}

TEST_F(WriterStream, ChunkingNeverChangesTheArchive) {
  Bytes text;
  for (int i = 0; i < 3000; ++i) append(text, bytes_of("line " + std::to_string(i * 7919 % 1000) + " of text\n"));
  for (const Bytes& data : {random_bytes(100000, 7), text}) {
    const Bytes whole = attempt(data);
    ASSERT_GT(whole.size(), kArchiveHeader + kEntryHeader);
    for (size_t chunk : {1u, 7u, 2048u}) EXPECT_EQ(attempt(data, chunk), whole) << "chunks of " << chunk;
  }
}

TEST_F(WriterStream, RandomDataReachesEveryWidthAndClears) {
  const Bytes data = random_bytes(40000, 1);
  const ParsedStream parsed = parse_stream(first_data_area(attempt(data)));
  EXPECT_EQ(parsed.fault, "");
  EXPECT_EQ(parsed.output, data);
  EXPECT_EQ(parsed.max_width, 15);
  EXPECT_GE(parsed.clears, 1);
  EXPECT_LE(parsed.max_code, 32764u);  // capacity itself is never emitted
  EXPECT_GT(parsed.max_code, 32000u);
  // Every widen pair and the clear pair are written in the width they end.
  for (size_t i = 0; i + 1 < parsed.codes.size(); ++i) {
    if (parsed.codes[i] == 256) {
      EXPECT_EQ(parsed.widths[i], parsed.widths[i + 1]) << i;
    }
  }
}

TEST_F(WriterStream, DistinctPairsNeverWidenAndClearAfter32509Codes) {
  const Bytes data = distinct_pairs();
  const ParsedStream parsed = parse_stream(first_data_area(attempt(data)));
  EXPECT_EQ(parsed.fault, "");
  EXPECT_EQ(parsed.output, data);
  EXPECT_EQ(parsed.widens, 0);
  EXPECT_EQ(parsed.clears, 2);  // 65537 bytes: two full dictionaries and a rest
  EXPECT_EQ(parsed.codes_before_first_clear, 32509u);
  EXPECT_EQ(parsed.max_code, 0u);  // only roots
  for (uint32_t w : parsed.widths) ASSERT_EQ(w, 9u);
}

TEST_F(WriterStream, ACodeOf1024ComingDueAtWidthNineGetsTwoWidenPairs) {
  // 900 bytes of distinct pairs assign codes up to 1155 while emitting only
  // roots; the pair at 800 and 801 is code 257 + 800. Matching it again makes
  // that code due at width 9, inside the input or as the final code.
  const Bytes pairs = distinct_pairs();
  Bytes base(pairs.begin(), pairs.begin() + 900);
  base.push_back(pairs[800]);
  base.push_back(pairs[801]);
  Bytes inside = base;
  inside.push_back(pairs[801]);
  for (const Bytes& data : {base, inside}) {
    const ParsedStream parsed = parse_stream(first_data_area(attempt(data)));
    ASSERT_EQ(parsed.fault, "");
    EXPECT_EQ(parsed.output, data);
    EXPECT_EQ(parsed.widens, 2);
    size_t at = 0;
    while (at < parsed.codes.size() && parsed.codes[at] != 1057) ++at;
    ASSERT_GE(at, 4u);
    ASSERT_LT(at, parsed.codes.size());
    const std::vector<uint32_t> codes(parsed.codes.begin() + static_cast<long>(at - 4), parsed.codes.begin() + static_cast<long>(at + 1));
    const std::vector<uint32_t> widths(parsed.widths.begin() + static_cast<long>(at - 4), parsed.widths.begin() + static_cast<long>(at + 1));
    EXPECT_EQ(codes, (std::vector<uint32_t>{256, 1, 256, 1, 1057}));
    EXPECT_EQ(widths, (std::vector<uint32_t>{9, 9, 10, 10, 11}));
  }
}

TEST_F(WriterStream, ALiteralInNineBitsFollowsEveryClear) {
  const Bytes data = random_bytes(70000, 3);
  const ParsedStream parsed = parse_stream(first_data_area(attempt(data)));
  ASSERT_EQ(parsed.fault, "");
  int clears = 0;
  for (size_t i = 0; i + 2 < parsed.codes.size(); ++i) {
    if (parsed.codes[i] == 256 && parsed.codes[i + 1] == 2) {
      ++clears;
      EXPECT_EQ(parsed.widths[i], 15u);  // random data has widened to 15 by then
      EXPECT_EQ(parsed.widths[i + 2], 9u);
      EXPECT_LT(parsed.codes[i + 2], 256u);
    }
  }
  EXPECT_GE(clears, 1);
}

}  // namespace
}  // namespace zqtest
