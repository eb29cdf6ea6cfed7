// Instances made on storage that holds anything: zq_reader_init and
// zq_writer_init clear only what is read before it is written, so on storage
// of any content a writer makes the very archive it makes on zeroed storage,
// and a reader decodes every entry as it does there.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/colliding_keys.h"
#include "support/handle_io.h"
#include "zq.h"

using namespace zqtest;

namespace {

struct Fill {
  const char* what;
  int byte;  // -1: random bytes
};
// 0x20 makes every word of the encoder's hash table read as an entry of the
// dictionary's first generation, at its home slot.
constexpr Fill kFills[] = {{"zeroed", 0x00}, {"all ones", 0xFF}, {"0x20", 0x20}, {"0xA5", 0xA5}, {"random", -1}};

void fill(void* memory, size_t size, int byte) {
  if (byte >= 0) {
    std::memset(memory, byte, size);
    return;
  }
  std::mt19937 random(7);
  auto* p = static_cast<uint8_t*>(memory);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(random());
}

// Text long enough for dictionary clears, strings aimed at the encoder's
// hash (its fallback lists), binary data, and a single byte.
const std::map<std::string, Bytes>& contents() {
  static const std::map<std::string, Bytes> c = {
      {"text", sample_text(300000)},
      {"colliding", colliding_keys()},
      {"binary", sample_binary(70000, 3)},
      {"one", bytes_of("x")},
  };
  return c;
}

Bytes write_on(int byte) {
  const auto memory = instance_storage(zq_writer_sizeof());
  fill(memory.get(), zq_writer_sizeof(), byte);
  zq_writer* w = zq_writer_init(memory.get(), zq_writer_sizeof());
  EXPECT_NE(w, nullptr);
  GrowingFile out;
  const zq_io io = out.io();
  EXPECT_EQ(zq_writer_open_io(w, &io), 0);
  for (const auto& [name, data] : contents()) EXPECT_EQ(zq_writer_add_memory(w, name.c_str(), data.data(), data.size()), 0);
  EXPECT_EQ(zq_writer_finish(w), 0);
  return out.data;
}

TEST(HandleStorage, WriterMakesTheSameArchiveOnAnyStorage) {
  const Bytes reference = write_on(0x00);
  for (const Fill& f : kFills) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(write_on(f.byte), reference);
  }
}

TEST(HandleStorage, ReaderDecodesEveryMethodOnAnyStorage) {
  // The writer's archive (methods 18 and 0: some of its entries expand), then
  // one with a method-16 entry.
  Bytes file = write_on(0x00);
  TestArchive sixteen;
  const Bytes text = sample_text(20000);
  sixteen.entries = {coded_entry("sixteen", 16, text, encode16(text))};
  append(file, sixteen.bytes());
  std::map<std::string, Bytes> expected = contents();
  expected["sixteen"] = text;

  for (const Fill& f : kFills) {
    SCOPED_TRACE(f.what);
    const auto memory = instance_storage(zq_reader_sizeof());
    fill(memory.get(), zq_reader_sizeof(), f.byte);
    zq_reader* r = zq_reader_init(memory.get(), zq_reader_sizeof());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(zq_reader_error(r), 0);
    EXPECT_EQ(zq_reader_progress(r), 0.0);
    ASSERT_EQ(zq_reader_open_memory(r, file.data(), file.size()), 0);
    int status = 0;
    const std::vector<zq_entry> entries = walk(r, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(entries.size(), expected.size());
    std::set<int> methods;
    for (const zq_entry& e : entries) methods.insert(e.method);
    EXPECT_EQ(methods, (std::set<int>{0, 16, 18}));
    for (const zq_entry& e : entries) {
      SCOPED_TRACE(e.name);
      const Decoded d = read_entry(r, e);
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(d.bytes, expected.at(e.name));
    }
    EXPECT_EQ(zq_reader_close(r), 0);
  }
}

}  // namespace
