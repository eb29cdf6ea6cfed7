// Entries of many output blocks through a block sink, against DO_ZQD's
// byte at a time: the same bytes and verdict, every block but the last one
// full, through every I/O form (callbacks cutting each read short), for
// whole entries and ones that end early: at the size bound, cut short, or
// with a wrong CRC. And inside the reader: the same count of bytes taken
// from the entry, however its decoding ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/io.h"
#include "reader/byte_source.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "reader/reader.h"

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/handle_io.h"
#include "support/library_state.h"
#include "zq.h"

using namespace zqtest;

namespace {

class SinkBlocks : public LibraryTest {
 protected:
  TempDir dir;
};

TEST_F(SinkBlocks, ManyBlocksGiveTheBytesAndVerdictOfDoZqd) {
  // Text repeats (long strings), binary data hardly at all; neither size a
  // multiple of the block.
  const Bytes text = sample_text(300001);
  const Bytes binary = sample_binary(200003, 9);
  TestArchive archive;
  for (uint8_t method : {0, 16, 18}) {
    const std::string m = std::to_string(method);
    archive.entries.push_back(encoded_entry("text" + m, method, text));
    archive.entries.push_back(encoded_entry("binary" + m, method, binary));
    TestEntry shorter = encoded_entry("size" + m, method, text);
    shorter.original_size = 140000;
    archive.entries.push_back(shorter);
    TestEntry cut = encoded_entry("cut" + m, method, text);
    cut.data.resize(cut.data.size() * 2 / 3);
    archive.entries.push_back(cut);
    TestEntry bad_crc = encoded_entry("crc" + m, method, binary);
    bad_crc.crc ^= 0x0100;
    archive.entries.push_back(bad_crc);
  }
  ArchiveFile file(archive.bytes(), dir);
  file.callbacks().max_read = 1000;
  for (const TestEntry& te : archive.entries) {
    reset_library();
    const Extraction legacy = extract(file.path(), te.name);
    ASSERT_EQ(legacy.select, 0) << te.name;
    const int verdict = legacy.decode != 0 ? -legacy.decode_error : legacy.verify != 0 ? -legacy.verify_error : 0;
    for (Form form : kEveryForm) {
      SCOPED_TRACE(testing::Message() << te.name << ", " << form_name(form));
      zq::reader r;
      ASSERT_EQ(file.open(r.get(), form), 0);
      zq_entry e{};
      ASSERT_EQ(zq_reader_find(r.get(), te.name.c_str(), &e), 1);
      const Decoded d = read_entry(r.get(), e);
      EXPECT_EQ(d.status, verdict);
      EXPECT_GT(legacy.got.bytes.size(), 65536u);
      EXPECT_TRUE(d.bytes == legacy.got.bytes) << d.bytes.size() << " bytes against " << legacy.got.bytes.size();
      EXPECT_EQ(d.blocks, (d.bytes.size() + 65535) / 65536) << "every block but the last is full";
    }
  }
}

int ZQ_CALL drop_byte(int) { return 0; }
int drop_block(void*, const void*, size_t) { return 0; }

struct Outcome {
  int result;  // 0 or the code
  uint32_t taken;
  uint16_t crc;
  uint64_t delivered;
};

// Decodes the entry called name of the archive in memory, by callback or
// into a sink, and gives what the reader is left with.
Outcome decode_inside(const Bytes& file, const std::string& name, bool sink) {
  auto r = std::make_unique<zq::Reader>();
  zq::reader_clear(*r);
  zq::MemoryIo memory{file.data(), file.size(), 0};
  EXPECT_EQ(zq::reader_open(*r, zq::memory_io(&memory)), 0);
  EXPECT_EQ(zq::reader_select(*r, name.c_str(), 0), 0) << name;
  bool legacy_percent_set = false;
  const int result = sink ? zq::decode_to_sink(*r, drop_block, nullptr)
                          : zq::decode_to_callback(*r, drop_byte, &legacy_percent_set);
  return {result, zq::consumed_count(r->source), r->output.crc, r->output.delivered_count};
}

TEST(SinkBlocksInside, TheBytesTakenAreTheSameAsByCallback) {
  const Bytes text = sample_text(200000);
  TestArchive archive;
  for (uint8_t method : {16, 18}) {
    const std::string m = std::to_string(method);
    archive.entries.push_back(encoded_entry("text" + m, method, text));
    archive.entries.push_back(encoded_entry("tiny" + m, method, bytes_of("ab")));
    TestEntry shorter = encoded_entry("size" + m, method, text);
    shorter.original_size = 99999;
    archive.entries.push_back(shorter);
    // Cut at every few bytes near the end of a read buffer load and beyond.
    for (size_t keep : {size_t{5}, size_t{2047}, size_t{2049}, size_t{4099}, size_t{30001}}) {
      TestEntry cut = encoded_entry("cut" + m + "_" + std::to_string(keep), method, text);
      cut.data.resize(keep);
      archive.entries.push_back(cut);
    }
    // A code above the next free entry, early in the stream.
    TestEntry bad = encoded_entry("bad" + m, method, text);
    for (size_t i = 1000; i < 1010; ++i) bad.data[i] = 0xFF;
    archive.entries.push_back(bad);
  }
  const Bytes file = archive.bytes();
  for (const TestEntry& te : archive.entries) {
    SCOPED_TRACE(te.name);
    const Outcome by_callback = decode_inside(file, te.name, false);
    const Outcome by_sink = decode_inside(file, te.name, true);
    EXPECT_EQ(by_sink.result, by_callback.result);
    EXPECT_EQ(by_sink.taken, by_callback.taken);
    EXPECT_EQ(by_sink.crc, by_callback.crc);
    EXPECT_EQ(by_sink.delivered, by_callback.delivered);
  }
}

}  // namespace
