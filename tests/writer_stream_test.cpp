// The method-18 streams the writer produces for the worked examples, bit for
// bit, with their entry headers, and archives that stay the same however the
// data is cut into chunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/archive_builder.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zqwin32.h"

namespace zqtest {
namespace {

// Checks archives byte for byte: attempt writes one entry and gives back the whole file, which the
// tests compare with known streams or with a second run. The expected streams are hex text, which
// hex reads three characters at a time: two digits, then one separator that it skips.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

class WriterStream : public LibraryTest {
 protected:
  // Each call uses the same path, so runs are compared through the bytes returned, not through
  // files left in dir.
  Bytes attempt(const Bytes& data, size_t chunk = 32767) { return method18_attempt(dir.file("a.zq"), data, chunk); }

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
    // The header fields below come from these bytes, so a shorter file ends the test here.
    ASSERT_GE(file.size(), kArchiveHeader + kEntryHeader);
    const EntryHeaderFields h = first_entry_header(file);
    EXPECT_EQ(h.name_length, 5);
    EXPECT_EQ(h.name(), "entry");
    // The name field has 32 bytes: "entry" takes 0 to 4, and the other 27 must be 0xFF filler.
    for (size_t i = 5; i < 32; ++i) EXPECT_EQ(static_cast<uint8_t>(h.name_field[i]), 0xFF) << i;
    EXPECT_EQ(h.original_size, input.size());
    EXPECT_EQ(h.stored_size, expected.size());
    EXPECT_EQ(h.method, 18);
    EXPECT_EQ(h.line_length, input.size());  // no LF: one line
    EXPECT_EQ(h.crc, crc16(input));
    EXPECT_EQ(h.extra_length, 0);
  }
}

TEST_F(WriterStream, ChunkingNeverChangesTheArchive) {
  Bytes text;
  // 7919 and 1000 share no factor, so the numbers run 0, 919, 838 and so on, through all 1000
  // values before repeating.
  for (int i = 0; i < 3000; ++i) append(text, bytes_of("line " + std::to_string(i * 7919 % 1000) + " of text\n"));
  for (const Bytes& data : {random_bytes(100000, 7), text}) {
    const Bytes whole = attempt(data);
    // Two attempts that both gave nothing would compare equal below, so the archive must first
    // hold more than its headers.
    ASSERT_GT(whole.size(), kArchiveHeader + kEntryHeader);
    for (size_t chunk : {1u, 7u, 2048u}) EXPECT_EQ(attempt(data, chunk), whole) << "chunks of " << chunk;
  }
}

}  // namespace
}  // namespace zqtest
