// The CRC-16 of decoded runs, eight bytes a step, against the byte-at-a-time
// register update, for every run length around the step and every offset.
#include <gtest/gtest.h>

#include "format/crc16.h"
#include "format/crc_span.h"
#include "support/archive_builder.h"
#include "support/code_streams.h"

using namespace zqtest;

TEST(CrcSpan, AgreesWithTheByteUpdate) {
  Bytes data = sample_binary(100, 8);
  for (uint32_t offset = 0; offset < 8; ++offset) {
    for (uint32_t length = 0; offset + length <= data.size(); ++length) {
      uint16_t expected = zq::crc16_update(zq::kCrcInit, data.data() + offset, length);
      ASSERT_EQ(zq::crc16_span(zq::kCrcInit, data.data() + offset, length), expected)
          << "offset " << offset << " length " << length;
    }
  }
  Bytes digits = bytes_of("123456789");
  EXPECT_EQ(zq::crc16_span(zq::kCrcInit, digits.data(), 9), 0x6F91);
  // Runs taken one after the other give the CRC of the whole.
  EXPECT_EQ(zq::crc16_span(zq::crc16_span(zq::kCrcInit, digits.data(), 5), digits.data() + 5, 4), 0x6F91);
}
