// Archives the writer makes read back through the reader unchanged, whatever
// the data and however it is cut into chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/archive_builder.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zqwin32.h"

namespace zqtest {
namespace {

// Sends byte sequences out through the archive writer and in again through the reader, and demands
// the same bytes back. The first test writes a one-entry archive for each row and chunk size,
// reads the entry by name, then checks that the method in its header agrees with the length of the
// data area. The second puts five entries into a single archive, so that stored and compressed
// ones follow one another. Both work in the fixture's temporary directory.
class WriterRoundTrip : public LibraryTest {
 protected:
  TempDir dir;
};

// Real text: the project's README, licence and manual, topped up with a
// generated text should they ever be short.
Bytes real_text() {
  Bytes text;
  for (const char* name : {"/README.md", "/LICENSE", "/docs/zq.1"}) {
    append(text, read_file(std::string(ZQ_SOURCE_DIR) + name));
    if (text.size() > 300000) break;
  }
  if (text.size() < 100000) {
    // The loop is bounded by the size reached and not by i: once below 100000 bytes, the text is
    // filled up to at least 200000.
    for (int i = 0; text.size() < 200000; ++i)
      append(text, bytes_of("Line " + std::to_string(i) + ": the quick brown fox jumps over " + std::to_string(i % 97) + " dogs.\n"));
  }
  return text;
}

TEST_F(WriterRoundTrip, EveryKindOfDataReadsBackUnchanged) {
  struct Row {
    const char* what;
    Bytes data;
  };
  const Row rows[] = {
      {"empty", {}},
      {"one byte", {0x7F}},
      {"random 40000", random_bytes(40000, 11)},
      {"random 300000", random_bytes(300000, 12)},
      {"text", real_text()},
      {"distinct pairs", distinct_pairs()},
      {"one value", Bytes(200000, 0)},
  };
  const std::string archive = dir.file("rt.zq");
  for (const Row& r : rows) {
    for (size_t chunk : {1u, 32767u}) {
      // One call per byte is slow, so single-byte chunks are left to the rows of 50000 bytes or
      // fewer.
      if (chunk == 1 && r.data.size() > 50000) continue;
      SCOPED_TRACE(std::string(r.what) + ", chunks of " + std::to_string(chunk));
      write_archive(archive, {{"entry.bin", r.data}}, chunk);
      EXPECT_EQ(read_back(archive, "entry.bin"), r.data);
      const Bytes file = read_file(archive);
      ASSERT_GE(file.size(), kArchiveHeader + kEntryHeader);
      // Stored only when method 18 would grow it.
      const Bytes area = first_data_area(file);
      if (first_entry_header(file).method == 18) {
        // Equality is allowed: a stream exactly as long as its input keeps method 18.
        EXPECT_LE(area.size(), r.data.size());
      } else {
        EXPECT_EQ(area, r.data);
      }
    }
  }
}

TEST_F(WriterRoundTrip, SeveralEntriesWithFallbacksBetweenThem) {
  const std::vector<WrittenEntry> entries = {
      {"dir\\text.txt", real_text()},
      {"tiny", bytes_of("xy")},  // grows: stored
      {"C:noise", random_bytes(70000, 21)},  // grows: stored
      {"empty", {}},
      {"zeros", Bytes(50000, 0)},
  };
  const std::string archive = dir.file("many.zq");
  write_archive(archive, entries);
  const Bytes file = read_file(archive);
  EXPECT_EQ(archive_header(file).entry_count, 5);
  for (const char* name : {"text.txt", "tiny", "noise", "empty", "zeros"}) {
    SCOPED_TRACE(name);
    // The archive keeps the final path component, so the source entry is found by suffix: "noise"
    // matches "C:noise". The length test comes first because the subtraction would wrap for a path
    // shorter than the name.
    const auto& e = *std::find_if(entries.begin(), entries.end(), [&](const WrittenEntry& w) {
      return w.path.size() >= std::strlen(name) && w.path.compare(w.path.size() - std::strlen(name), std::string::npos, name) == 0;
    });
    EXPECT_EQ(read_back(archive, name), e.data);
  }
}

}  // namespace
}  // namespace zqtest
