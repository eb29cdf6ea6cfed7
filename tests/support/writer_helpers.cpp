/*
 * Drives the writer's exports through whole sessions and builds input data with known properties.
 * A session runs INIT_ZQC, then HDR_ZQC, the data and FLS_ZQC for each entry, then END_ZQC, and
 * the finished file is read only after that.
 */
#include "support/writer_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/decode_run.h"
#include "zqwin32.h"

namespace zqtest {

void feed(const Bytes& data, size_t chunk) {
  // chunk must be above 0, or the loop would not advance, and must fit an int. 70000 bytes in
  // chunks of 32767 go out as 32767, 32767 and 4466; empty data makes no call.
  for (size_t at = 0; at < data.size(); at += chunk) {
    const size_t n = std::min(chunk, data.size() - at);
    DO_ZQC(data.data() + at, static_cast<int>(n));
  }
}

void write_archive(const std::string& archive, const std::vector<WrittenEntry>& entries, size_t chunk) {
  ASSERT_EQ(INIT_ZQC(archive.c_str()), 0) << WZQERR();
  for (const WrittenEntry& e : entries) {
    ASSERT_EQ(HDR_ZQC(e.path.c_str()), 0) << WZQERR();
    feed(e.data, chunk);
    // The one failure accepted is ZQ_ERR_EXPANDED. After RESTART_ZQC the entry needs all its bytes
    // again, from the first.
    if (FLS_ZQC() != 0) {
      ASSERT_EQ(WZQERR(), ZQ_ERR_EXPANDED);
      ASSERT_EQ(RESTART_ZQC(), 0) << WZQERR();
      feed(e.data, chunk);
      ASSERT_EQ(FLS_ZQC(), 0) << WZQERR();
    }
  }
  ASSERT_EQ(END_ZQC(), 0) << WZQERR();
}

Bytes method18_attempt(const std::string& archive, const Bytes& data, size_t chunk) {
  EXPECT_EQ(INIT_ZQC(archive.c_str()), 0) << WZQERR();
  EXPECT_EQ(HDR_ZQC("entry"), 0) << WZQERR();
  feed(data, chunk);
  FLS_ZQC();
  EXPECT_EQ(END_ZQC(), 0) << WZQERR();
  return read_file(archive);
}

Bytes first_data_area(const Bytes& file) {
  const size_t at = kArchiveHeader + kEntryHeader;
  // Checked before the header is decoded, so a short file gives an empty result instead of a test
  // failure.
  if (file.size() < at) return {};
  const uint32_t stored = first_entry_header(file).stored_size;
  if (file.size() < at + stored) return {};
  return Bytes(file.begin() + at, file.begin() + at + stored);
}

Bytes read_back(const std::string& archive, const std::string& name) {
  const Extraction x = extract(archive, name);
  EXPECT_EQ(x.select, 0) << name;
  EXPECT_EQ(x.decode, 0) << x.decode_error;
  EXPECT_EQ(x.verify, 0) << x.verify_error;
  EXPECT_EQ(x.end, 0);
  return x.got.bytes;
}

Bytes distinct_pairs() {
  // The FKM algorithm: the Lyndon words over 256 symbols whose length
  // divides 2, concatenated in order, make the de Bruijn sequence; its first
  // byte appended once more closes the last pair.
  constexpr int k = 256, n = 2;
  Bytes out;
  std::vector<int> a(k * n, 0);
  // With k = 2 in place of 256, the words 0, 01 and 1 give 0 0 1 1, and the closing 0 makes the
  // pairs 00, 01, 11, 10. With 256 symbols the result is 65536 + 1 bytes.
  auto db = [&](auto&& self, int t, int p) -> void {
    if (t > n) {
      if (n % p == 0)
        for (int j = 1; j <= p; ++j) out.push_back(static_cast<uint8_t>(a[j]));
    } else {
      a[t] = a[t - p];
      self(self, t + 1, p);
      for (int j = a[t - p] + 1; j < k; ++j) {
        a[t] = j;
        self(self, t + 1, t);
      }
    }
  };
  db(db, 1, 1);
  out.push_back(out[0]);
  return out;
}

Bytes random_bytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng() >> 24);
  return out;
}

}  // namespace zqtest
