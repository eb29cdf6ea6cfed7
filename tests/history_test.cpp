// The dictionary decoders' history: strings found by the 32-bit stamps the
// tables keep, and stamps of strings left unused for a long time moved up
// (aged out) before their age could wrap past 2^32 and land in the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "format/crc16.h"
#include "reader/history.h"

namespace {

using zq::History;

constexpr uint64_t kInterval = History::kAgeOutInterval;

// Puts count bytes of value out, as a decoder puts out a string, and gives
// the stamp it took for them.
uint32_t put(History& h, uint8_t value, uint32_t count, uint32_t entries) {
  uint8_t* at = h.reserve(count);
  std::memset(at, value, count);
  const uint32_t stamp = h.stamp_here(entries);
  h.commit(count);
  return stamp;
}

TEST(History, FindsStringsByStampWhileTheBufferHoldsThem) {
  auto tables = std::make_unique<zq::DecoderTables>();
  // Near a wrap of the 32-bit stamps: the age is taken modulo 2^32.
  History h(*tables, zq::kCrcInit, (uint64_t{1} << 32) - 1000);
  const uint32_t first = put(h, 'x', 1500, 0);
  const uint32_t second = put(h, 'y', 10, 0);
  EXPECT_EQ(second, static_cast<uint32_t>(first + 1500)) << "the stamps wrapped in between";
  ASSERT_NE(h.find(first), nullptr);
  EXPECT_EQ(h.find(first)[0], 'x');
  EXPECT_EQ(h.find(first)[1499], 'x');
  EXPECT_EQ(h.find(second), h.find(first) + 1500);
  EXPECT_EQ(h.find(first - 1), nullptr) << "the byte before the buffer's first";
  // Fill the buffer on: the oldest bytes move out of it.
  uint32_t last = second;
  for (int i = 0; i < 10; ++i) last = put(h, static_cast<uint8_t>('a' + i), 30000, 0);
  EXPECT_EQ(h.find(first), nullptr);
  ASSERT_NE(h.find(last), nullptr);
  EXPECT_EQ(h.find(last)[29999], 'a' + 9);
}

TEST(History, StampsOlderThanTheIntervalAgeOutWhenItPasses) {
  auto tables = std::make_unique<zq::DecoderTables>();
  History h(*tables, zq::kCrcInit, kInterval - 1000);
  const uint32_t recent = put(h, 'r', 1500, 0);  // no age-out due yet
  ASSERT_LT(h.position(), kInterval + 1000);
  struct Case {
    const char* what;
    uint32_t stamp;
    bool in_range;   // below the count the decoder gives
    bool ages_out;
  };
  const Case cases[] = {
      {"put out at 0", 0, true, true},
      {"just older than the interval when it passes", static_cast<uint32_t>(h.position() - kInterval - 1), true, true},
      {"just as old as the interval", static_cast<uint32_t>(h.position() - kInterval), true, false},
      {"half the interval old", static_cast<uint32_t>(kInterval / 2), true, false},
      {"in the buffer", recent, true, false},
      {"put out at 0, beyond the count", 0, false, false},
  };
  constexpr int kCases = sizeof cases / sizeof cases[0];
  uint32_t count = 0;
  for (const Case& c : cases) count += c.in_range ? 1 : 0;
  for (int i = 0; i < kCases; ++i) tables->entry[i].position = cases[i].stamp;

  // The next string passes the interval: its stamp is taken after the age-out.
  const uint32_t now = put(h, 'n', 10, count);
  ASSERT_GE(h.position(), kInterval);
  for (int i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].what);
    const uint32_t stamp = tables->entry[i].position;
    if (cases[i].ages_out) {
      EXPECT_EQ(now - stamp, static_cast<uint32_t>(kInterval));
    } else {
      EXPECT_EQ(stamp, cases[i].stamp);
    }
  }
  EXPECT_EQ(h.find(tables->entry[0].position), nullptr);
  ASSERT_NE(h.find(recent), nullptr);
  EXPECT_EQ(h.find(recent)[0], 'r');

  // The next age-out comes an interval later, not at the next string.
  tables->entry[0].position = 0;
  put(h, 'm', 10, count);
  EXPECT_EQ(tables->entry[0].position, 0u);
}

}  // namespace
