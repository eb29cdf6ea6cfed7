// Pull reading (zq_reader_open_entry, zq_reader_read_some) against the
// block sink of zq_reader_read: for every method, every conversion and
// record entries, whole entries and faulty ones, each chunk size gives the
// sink's bytes and code. And the calls around it: what ends an open entry,
// what leaves it open, and the refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/handle_io.h"
#include "zq.h"

using namespace zqtest;

namespace {

// Record entries: mode 0x80 (a two-byte data length before each record) or
// 0x40 (a two-byte prefix, then a four-byte word holding the length plus 4),
// data taken from `text` in records of varying length, empty ones among
// them. original_size counts the data bytes alone.
TestEntry record_entry(const std::string& name, uint8_t method, uint8_t mode, const Bytes& text) {
  Bytes stream;
  uint32_t data_bytes = 0;
  size_t at = 0;
  for (uint32_t k = 0; at < text.size(); ++k) {
    size_t length = (k * 37) % 101;
    if (length > text.size() - at) length = text.size() - at;
    if (mode == 0x80) {
      append(stream, {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    } else {
      const size_t word = length + 4;
      append(stream, {0x12, 0x34, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0, 0});
    }
    stream.insert(stream.end(), text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at + length));
    at += length;
    data_bytes += static_cast<uint32_t>(length);
  }
  TestEntry e = encoded_entry(name, method, stream);
  e.extra = {0x01, mode, 0x02, 0x03, 0x04, 0x05};
  e.line_length = 9;
  e.original_size = data_bytes;
  return e;
}

// What pulling an entry gave: the bytes, and 0 or the first negative
// result. Checks the shape of every call on the way: each gives 1 to size
// bytes, fewer only right before the end, and the end repeats itself.
struct Pulled {
  int status = 0;
  Bytes bytes;
};

Pulled pull(zq_reader* reader, const zq_entry& entry, int options, size_t size) {
  Pulled p;
  p.status = zq_reader_open_entry(reader, &entry, options);
  if (p.status != 0) return p;
  std::vector<uint8_t> buffer(size);
  bool short_call = false;
  for (;;) {
    const ptrdiff_t got = zq_reader_read_some(reader, buffer.data(), size);
    if (got <= 0) {
      p.status = static_cast<int>(got);
      break;
    }
    EXPECT_FALSE(short_call) << "a call gave fewer bytes than asked for before the end";
    EXPECT_LE(static_cast<size_t>(got), size);
    short_call = static_cast<size_t>(got) < size;
    p.bytes.insert(p.bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  EXPECT_EQ(zq_reader_read_some(reader, buffer.data(), size), p.status) << "the end gives the same again";
  return p;
}

constexpr int kOptionSets[] = {0, ZQ_OPT_EBCDIC_TO_ASCII, ZQ_OPT_LF_TO_CRLF, ZQ_OPT_FIXED_LINES,
                               ZQ_OPT_EBCDIC_TO_ASCII | ZQ_OPT_LF_TO_CRLF | ZQ_OPT_FIXED_LINES};

// Every entry of the file, through every option set and chunk size, against
// the sink; the sink's status set is checked too, so that the faults meant
// are the ones met.
// walk_status: what the walk ends with (a file that cuts the last entry's
// data short ends it with ZQ_ERR_TRUNCATED, that entry given).
void pull_everything(const Bytes& file_bytes, const std::vector<size_t>& sizes, const std::vector<int>& statuses,
                     int walk_status = 0) {
  TempDir dir;
  ArchiveFile file(file_bytes, dir);
  zq::reader reader;
  ASSERT_EQ(file.open(reader.get(), Form::memory), 0);
  int walked = 0;
  const std::vector<zq_entry> entries = walk(reader.get(), &walked);
  ASSERT_EQ(walked, walk_status);
  ASSERT_EQ(entries.size(), statuses.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    const zq_entry& e = entries[k];
    for (int options : kOptionSets) {
      const Decoded sink = read_entry(reader.get(), e, options);
      if (options == 0) {
        EXPECT_EQ(sink.status, statuses[k]) << e.name;
      }
      for (size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << e.name << ", options " << options << ", chunk " << size);
        const Pulled p = pull(reader.get(), e, options, size);
        ASSERT_EQ(p.status, sink.status);
        ASSERT_EQ(p.bytes.size(), sink.bytes.size());
        ASSERT_TRUE(p.bytes == sink.bytes);
      }
    }
  }
}

std::vector<size_t> small_sizes() {
  std::vector<size_t> sizes;
  for (size_t s = 1; s <= 70; ++s) sizes.push_back(s);
  for (size_t s : {255, 4093, 65536, 100003}) sizes.push_back(s);
  return sizes;
}

// Text with line ends (so the conversions insert bytes) that EBCDIC
// translation changes.
Bytes lines(size_t size) { return sample_text(size); }

// An entry whose bytes all decode but whose data area the file cuts short
// (a stream's padding, say) is a damaged archive for pulling as for the sink.
TEST(PullReading, ADataAreaCutShortAfterTheWholeStreamIsTruncated) {
  for (uint8_t method : {16, 18}) {
    SCOPED_TRACE(testing::Message() << "method " << int{method});
    TestArchive archive;
    TestEntry e = encoded_entry("padded", method, lines(3000));
    e.stored_size = static_cast<int64_t>(e.data.size()) + 1;
    archive.entries.push_back(e);
    pull_everything(archive.bytes(), {1, 7, 65536}, {-ZQ_ERR_TRUNCATED}, -ZQ_ERR_TRUNCATED);
    // With a wrong CRC as well, the cut is what is told.
    archive.entries[0].crc ^= 0x0100;
    pull_everything(archive.bytes(), {1, 7, 65536}, {-ZQ_ERR_TRUNCATED}, -ZQ_ERR_TRUNCATED);
  }
}

TEST(PullReading, SmallEntriesGiveTheSinksBytesAndCodeForEveryChunkSize) {
  TestArchive archive;
  std::vector<int> statuses;
  auto add = [&](TestEntry e, int status) {
    if (e.line_length == 0) e.line_length = 61;
    archive.entries.push_back(e);
    statuses.push_back(status);
  };
  const Bytes text = lines(5000);
  const Bytes binary = sample_binary(3001, 5);
  for (uint8_t method : {0, 16, 18}) {
    const std::string m = std::to_string(method);
    add(encoded_entry("text" + m, method, text), 0);
    add(encoded_entry("binary" + m, method, binary), 0);
    TestEntry size = encoded_entry("size" + m, method, text);
    size.original_size = 2500;
    add(size, -ZQ_ERR_SIZE);
    TestEntry longer = encoded_entry("longer" + m, method, text);
    longer.original_size = 5001;
    add(longer, -ZQ_ERR_SIZE);
    TestEntry cut = encoded_entry("cut" + m, method, text);
    cut.data.resize(cut.data.size() * 2 / 3);
    // The stored copy of a shorter stream is a shorter entry.
    add(cut, method == 0 ? -ZQ_ERR_CRC : -ZQ_ERR_TRUNCATED);
    TestEntry crc = encoded_entry("crc" + m, method, binary);
    crc.crc ^= 0x0100;
    add(crc, -ZQ_ERR_CRC);
    if (method != 0) {
      TestEntry bad = encoded_entry("bad" + m, method, text);
      for (size_t i = bad.data.size() / 2; i < bad.data.size() / 2 + 8; ++i) bad.data[i] = 0xFF;
      add(bad, -ZQ_ERR_BAD_CODE);
    }
  }
  add(encoded_entry("empty", 0, {}), 0);
  // The file ends inside the last entry's data.
  TestEntry tail = encoded_entry("tail", 18, text);
  tail.stored_size = static_cast<int64_t>(tail.data.size());
  tail.data.resize(tail.data.size() / 2);
  add(tail, -ZQ_ERR_TRUNCATED);
  pull_everything(archive.bytes(), small_sizes(), statuses, -ZQ_ERR_TRUNCATED);
}

TEST(PullReading, RecordEntriesGiveTheSinksBytesAndCodeForEveryChunkSize) {
  TestArchive archive;
  archive.variant = 19;
  std::vector<int> statuses;
  const Bytes text = lines(3000);
  for (uint8_t method : {0, 16, 18}) {
    const std::string m = std::to_string(method);
    for (uint8_t mode : {0x80, 0x40}) {
      const std::string name = m + "_" + std::to_string(mode);
      archive.entries.push_back(record_entry("rec" + name, method, mode, text));
      statuses.push_back(0);
      // Data beyond original_size: the layer drops it and the entry fails.
      TestEntry over = record_entry("over" + name, method, mode, text);
      over.original_size -= 700;
      archive.entries.push_back(over);
      statuses.push_back(-ZQ_ERR_SIZE);
      // Data beyond it early, a bad code late: decoding stops at the
      // string after the one the layer dropped bytes of, long before.
      TestEntry early = record_entry("early" + name, method, mode, text);
      early.original_size = 200;
      if (method != 0) {
        for (size_t i = early.data.size() * 3 / 4; i < early.data.size() * 3 / 4 + 8; ++i) early.data[i] = 0xFF;
      }
      archive.entries.push_back(early);
      statuses.push_back(-ZQ_ERR_SIZE);
      TestEntry cut = record_entry("cut" + name, method, mode, text);
      cut.data.resize(cut.data.size() / 2);
      archive.entries.push_back(cut);
      statuses.push_back(method == 0 ? -ZQ_ERR_CRC : -ZQ_ERR_TRUNCATED);
    }
  }
  pull_everything(archive.bytes(), small_sizes(), statuses);
}

TEST(PullReading, LargeEntriesGiveTheSinksBytesAndCode) {
  // Longer than the history, so its slides meet bytes not yet handed out.
  const Bytes text = lines(300001);
  const Bytes binary = sample_binary(200003, 9);
  TestArchive archive;
  std::vector<int> statuses;
  for (uint8_t method : {0, 16, 18}) {
    const std::string m = std::to_string(method);
    TestEntry t = encoded_entry("text" + m, method, text);
    t.line_length = 80;
    archive.entries.push_back(t);
    statuses.push_back(0);
    archive.entries.push_back(encoded_entry("binary" + m, method, binary));
    statuses.push_back(0);
    TestEntry size = encoded_entry("size" + m, method, text);
    size.original_size = 140000;
    archive.entries.push_back(size);
    statuses.push_back(-ZQ_ERR_SIZE);
  }
  pull_everything(archive.bytes(), {1, 3, 64, 4096, 65535, 65536, 1u << 20}, statuses);
}

class PullCalls : public testing::Test {
 protected:
  void SetUp() override {
    TestArchive archive;
    archive.entries = {encoded_entry("a", 18, lines(100000)), encoded_entry("b", 0, bytes_of("bee")),
                       encoded_entry("c", 16, lines(10))};
    archive.entries[2].method = 17;
    file_ = std::make_unique<ArchiveFile>(archive.bytes(), dir_);
    ASSERT_EQ(file_->open(reader.get(), Form::callbacks), 0);
    int walked = 0;
    entries = walk(reader.get(), &walked);
    ASSERT_EQ(entries.size(), 3u);
  }
  ptrdiff_t read_some(size_t size = sizeof buffer) { return zq_reader_read_some(reader.get(), buffer, size); }

  TempDir dir_;
  std::unique_ptr<ArchiveFile> file_;
  zq::reader reader;
  std::vector<zq_entry> entries;
  uint8_t buffer[1000];
};

TEST_F(PullCalls, CallsThatMoveTheFileEndTheOpenEntry) {
  zq_entry e{};
  zq_archive a{};
  zq_salvage_item item{};
  GrowingFile out;  // outlives the writer, which closes it
  zq::writer w, idle;
  const zq_io out_io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &out_io), 0);
  const zq_sink nowhere = [](void*, const void*, size_t) { return 0; };
  struct Case {
    const char* call;
    std::function<int()> run;
    int refusal = 0;  // the result of a call refused, which ends the entry all the same
  };
  const Case cases[] = {
      {"zq_reader_next", [&] { return zq_reader_next(reader.get(), &e); }},
      {"zq_reader_find", [&] { return zq_reader_find(reader.get(), "b", &e); }},
      {"zq_reader_next_archive", [&] { return zq_reader_next_archive(reader.get(), &a); }},
      {"zq_reader_read", [&] { return read_entry(reader.get(), entries[1]).status; }},
      {"zq_reader_open_entry", [&] { return zq_reader_open_entry(reader.get(), &entries[1], 0); }},
      {"zq_reader_close", [&] { return zq_reader_close(reader.get()); }},
      {"zq_reader_salvage_next", [&] { return zq_reader_salvage_next(reader.get(), &e, &item); }},
      {"zq_writer_copy_entry", [&] { return zq_writer_copy_entry(w.get(), reader.get(), &entries[1], 0); }},
      {"zq_writer_copy_entry_as",
       [&] { return zq_writer_copy_entry_as(w.get(), reader.get(), &entries[0], "a2", ZQ_COPY_NO_VERIFY); }},
      {"zq_writer_copy_entries",
       [&] { return zq_writer_copy_entries(w.get(), reader.get(), &entries[0], 1, 0, nullptr); }},
      {"zq_reader_read of no entry", [&] { return zq_reader_read(reader.get(), nullptr, 0, nowhere, nullptr); },
       -EINVAL},
      {"zq_writer_copy_entry with an unknown flag",
       [&] { return zq_writer_copy_entry(w.get(), reader.get(), &entries[1], 2); }, -EINVAL},
      {"zq_writer_copy_entry_as of no entry",
       [&] { return zq_writer_copy_entry_as(w.get(), reader.get(), nullptr, "x", 0); }, -EINVAL},
      {"zq_writer_copy_entries into no writer",
       [&] { return zq_writer_copy_entries(nullptr, reader.get(), &entries[1], 1, 0, nullptr); }, -EINVAL},
      {"zq_writer_copy_entry into a writer with nothing open",
       [&] { return zq_writer_copy_entry(idle.get(), reader.get(), &entries[1], 0); }, -EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    if (zq_reader_archive(reader.get(), &a) != 0) {
      ASSERT_EQ(file_->open(reader.get(), Form::callbacks), 0);
    }
    ASSERT_EQ(zq_reader_open_entry(reader.get(), &entries[0], 0), 0);
    ASSERT_EQ(read_some(), 1000);
    if (c.refusal != 0) {
      EXPECT_EQ(c.run(), c.refusal);
    } else {
      EXPECT_GE(c.run(), 0);
    }
    if (c.call == std::string("zq_reader_open_entry")) {
      // The new entry is the open one.
      ASSERT_EQ(read_some(), 3);
      EXPECT_EQ(std::string(buffer, buffer + 3), "bee");
      EXPECT_EQ(read_some(), 0);
    } else {
      EXPECT_EQ(read_some(), -EBADF);
      EXPECT_EQ(zq_reader_error(reader.get()), EBADF);
    }
  }
}

TEST_F(PullCalls, ProgressAndTheArchiveLeaveTheEntryOpen) {
  ASSERT_EQ(zq_reader_open_entry(reader.get(), &entries[0], 0), 0);
  EXPECT_EQ(zq_reader_progress(reader.get()), 0.0);
  Bytes all;
  double last = 0.0;
  for (ptrdiff_t got; (got = read_some()) > 0;) {
    all.insert(all.end(), buffer, buffer + got);
    zq_archive a{};
    ASSERT_EQ(zq_reader_archive(reader.get(), &a), 0);
    const double progress = zq_reader_progress(reader.get());
    EXPECT_GE(progress, last);
    last = progress;
  }
  EXPECT_EQ(zq_reader_error(reader.get()), 0);
  EXPECT_TRUE(all == lines(100000));
  EXPECT_EQ(zq_reader_progress(reader.get()), 1.0);
}

TEST_F(PullCalls, Refusals) {
  EXPECT_EQ(read_some(), -EBADF) << "nothing opened";
  EXPECT_EQ(zq_reader_open_entry(reader.get(), &entries[2], 0), -ZQ_ERR_BAD_METHOD);
  EXPECT_EQ(read_some(), -EBADF) << "an entry that cannot be decoded is not open";
  EXPECT_EQ(zq_reader_open_entry(reader.get(), nullptr, 0), -EINVAL);
  zq_entry other = entries[0];
  other.crc ^= 1;
  EXPECT_EQ(zq_reader_open_entry(reader.get(), &other, 0), -EINVAL) << "not an entry of this file";
  ASSERT_EQ(zq_reader_open_entry(reader.get(), &entries[1], 0), 0);
  EXPECT_EQ(zq_reader_read_some(reader.get(), nullptr, 10), -EINVAL);
  EXPECT_EQ(read_some(0), -EINVAL);
  EXPECT_EQ(read_some(), 3) << "a refused call leaves the entry where it was";
  EXPECT_EQ(zq_reader_open_entry(nullptr, &entries[1], 0), -EINVAL);
  EXPECT_EQ(zq_reader_read_some(nullptr, buffer, 1), -EINVAL);
  ASSERT_EQ(zq_reader_close(reader.get()), 0);
  EXPECT_EQ(zq_reader_open_entry(reader.get(), &entries[1], 0), -EBADF);
}

}  // namespace
