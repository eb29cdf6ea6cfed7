// Entries of many output blocks through a block sink, against DO_ZQD's
// byte at a time: the same bytes and verdict, every block but the last one
// full, through every I/O form (callbacks cutting each read short), for
// whole entries and ones that end early: at the size bound, cut short, or
// with a wrong CRC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TestEntry coded(const std::string& name, uint8_t method, const Bytes& data) {
  if (method == 0) return stored_entry(name, data);
  return coded_entry(name, method, data, method == 16 ? encode16(data) : encode18(data));
}

TEST_F(SinkBlocks, ManyBlocksGiveTheBytesAndVerdictOfDoZqd) {
  // Text repeats (long strings), binary data hardly at all; neither size a
  // multiple of the block.
  const Bytes text = sample_text(300001);
  const Bytes binary = sample_binary(200003, 9);
  TestArchive archive;
  for (uint8_t method : {0, 16, 18}) {
    const std::string m = std::to_string(method);
    archive.entries.push_back(coded("text" + m, method, text));
    archive.entries.push_back(coded("binary" + m, method, binary));
    TestEntry shorter = coded("size" + m, method, text);
    shorter.original_size = 140000;
    archive.entries.push_back(shorter);
    TestEntry cut = coded("cut" + m, method, text);
    cut.data.resize(cut.data.size() * 2 / 3);
    archive.entries.push_back(cut);
    TestEntry bad_crc = coded("crc" + m, method, binary);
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
      Reader r;
      ASSERT_EQ(file.open(r, form), 0);
      zq_entry e{};
      ASSERT_EQ(zq_reader_find(r, te.name.c_str(), &e), 1);
      const Decoded d = read_entry(r, e);
      EXPECT_EQ(d.status, verdict);
      EXPECT_GT(legacy.got.bytes.size(), 65536u);
      EXPECT_TRUE(d.bytes == legacy.got.bytes) << d.bytes.size() << " bytes against " << legacy.got.bytes.size();
      EXPECT_EQ(d.blocks, (d.bytes.size() + 65535) / 65536) << "every block but the last is full";
    }
  }
}

}  // namespace
