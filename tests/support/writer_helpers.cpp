#include "support/writer_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "zqwin32.h"

namespace zqtest {

void feed(const Bytes& data, size_t chunk) {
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
    if (FLS_ZQC() != 0) {
      ASSERT_EQ(WZQERR(), ZQ_ERR_EXPANDED);
      ASSERT_EQ(RESTART_ZQC(), 0) << WZQERR();
      feed(e.data, chunk);
      ASSERT_EQ(FLS_ZQC(), 0) << WZQERR();
    }
  }
  ASSERT_EQ(END_ZQC(), 0) << WZQERR();
}

Bytes first_data_area(const Bytes& file) {
  const size_t at = kArchiveHeader + kEntryHeader;
  if (file.size() < at) return {};
  const uint32_t stored = first_entry_header(file).stored_size;
  if (file.size() < at + stored) return {};
  return Bytes(file.begin() + at, file.begin() + at + stored);
}

namespace {
Bytes g_out;
int ZQ_CALL keep(int byte) {
  g_out.push_back(static_cast<uint8_t>(byte));
  return 0;
}
}  // namespace

Bytes read_back(const std::string& archive, const std::string& name) {
  g_out.clear();
  EXPECT_EQ(INIT_ZQD(archive.c_str()), 0) << WZQERR();
  EXPECT_EQ(HDR_ZQD(name.c_str(), 0), 0) << WZQERR();
  EXPECT_EQ(DO_ZQD(keep), 0) << WZQERR();
  EXPECT_EQ(FLS_ZQD(), 0) << WZQERR();
  EXPECT_EQ(END_ZQD(), 0) << WZQERR();
  return g_out;
}

Bytes distinct_pairs() {
  // The FKM algorithm: the Lyndon words over 256 symbols whose length
  // divides 2, concatenated in order, make the de Bruijn sequence; its first
  // byte appended once more closes the last pair.
  constexpr int k = 256, n = 2;
  Bytes out;
  std::vector<int> a(k * n, 0);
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

ParsedStream parse_stream(const Bytes& stream) {
  ParsedStream r;
  if (stream.empty() || stream[0] != 15) {
    r.fault = "max_bits byte is not 15";
    return r;
  }
  const uint32_t capacity = (1u << 15) - 3;
  size_t bit = 8;
  auto read = [&](uint32_t width, uint32_t* code) {
    if (bit + width > stream.size() * 8) return false;
    uint32_t c = 0;
    for (uint32_t i = 0; i < width; ++i, ++bit) c = c << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    *code = c;
    r.codes.push_back(c);
    r.widths.push_back(width);
    return true;
  };
  std::vector<Bytes> dict;
  uint32_t width = 9, last_code = 256;
  bool need_literal = true, widened = false;
  uint32_t previous = 0;
  size_t dictionary_codes = 0;
  auto string_of = [&](uint32_t c) -> Bytes {
    if (c < 256) return Bytes{static_cast<uint8_t>(c)};
    return dict[c - 257];
  };
  for (;;) {
    uint32_t c = 0;
    if (!read(width, &c)) {
      r.fault = "stream ends before the end pair";
      return r;
    }
    if (c == 256) {
      uint32_t sub = 0;
      if (!read(width, &sub)) {
        r.fault = "stream ends inside an escape pair";
        return r;
      }
      if (sub == 0) break;
      if (sub == 1) {
        ++width;
        ++r.widens;
        r.max_width = std::max<int>(r.max_width, static_cast<int>(width));
        widened = true;
        if (width > 15) {
          r.fault = "width above 15";
          return r;
        }
        continue;
      }
      if (sub == 2) {
        // The writer clears as soon as it has assigned `capacity`; a reader
        // assigns each entry one code later, so it stands one short.
        if (last_code != capacity - 1) r.fault = "clear when the dictionary was not full";
        if (r.clears == 0) r.codes_before_first_clear = dictionary_codes;
        ++r.clears;
        width = 9;
        last_code = 256;
        dict.clear();
        need_literal = true;
        widened = false;
        continue;
      }
      r.fault = "unknown sub-code";
      return r;
    }
    if (widened && c < (1u << (width - 1))) {
      r.fault = "widened before a code that fits the narrower width";
      return r;
    }
    widened = false;
    ++dictionary_codes;
    if (need_literal) {
      if (c > 255) {
        r.fault = "first code is not a literal";
        return r;
      }
      r.output.push_back(static_cast<uint8_t>(c));
      previous = c;
      need_literal = false;
      continue;
    }
    if (c > last_code + 1) {
      r.fault = "code above last_code + 1";
      return r;
    }
    if (c > 256) r.max_code = std::max(r.max_code, c);
    Bytes s;
    if (c == last_code + 1) {
      s = string_of(previous);
      s.push_back(s[0]);
    } else {
      s = string_of(c);
    }
    r.output.insert(r.output.end(), s.begin(), s.end());
    if (last_code < capacity) {
      Bytes entry = string_of(previous);
      entry.push_back(s[0]);
      dict.push_back(entry);
      ++last_code;
    }
    previous = c;
  }
  return r;
}

}  // namespace zqtest
