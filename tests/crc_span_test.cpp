// The CRC-16 of runs of bytes, each kernel and the dispatched one, against
// the bitwise definition: random lengths (short ones around the steps and
// long ones), start offsets and starting registers.
#include <gtest/gtest.h>

#include <random>

#include "format/crc16.h"
#include "format/crc_kernels.h"
#include "format/crc_span.h"
#include "support/archive_builder.h"
#include "support/code_streams.h"

using namespace zqtest;

namespace {

// One bit at a time, the reflected polynomial 0x8408.
uint16_t crc_bitwise(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0x8408 : crc >> 1);
  }
  return crc;
}

using Kernel = uint16_t (*)(uint16_t, const uint8_t*, uint32_t);

void check_kernel(Kernel kernel) {
  std::mt19937 random(21);
  Bytes data = sample_binary(70000, 5);
  // Every length up to a few folding steps, at every offset within 16.
  for (uint32_t offset = 0; offset < 16; ++offset) {
    for (uint32_t length = 0; length <= 300; ++length) {
      const uint16_t start = static_cast<uint16_t>(random());
      ASSERT_EQ(kernel(start, data.data() + offset, length), crc_bitwise(start, data.data() + offset, length))
          << "offset " << offset << " length " << length << " start " << start;
    }
  }
  // Lengths about the wide kernel's steps of 256 bytes and its least run of
  // 512, at a few offsets.
  for (uint32_t offset : {0u, 5u, 48u, 63u}) {
    for (uint32_t length = 300; length <= 1400; length += 3) {
      const uint16_t start = static_cast<uint16_t>(random());
      ASSERT_EQ(kernel(start, data.data() + offset, length), crc_bitwise(start, data.data() + offset, length))
          << "offset " << offset << " length " << length << " start " << start;
    }
  }
  for (int round = 0; round < 200; ++round) {
    const uint32_t offset = random() % 64;
    const uint32_t length = random() % static_cast<uint32_t>(data.size() - offset);
    const uint16_t start = static_cast<uint16_t>(random());
    ASSERT_EQ(kernel(start, data.data() + offset, length), crc_bitwise(start, data.data() + offset, length))
        << "offset " << offset << " length " << length << " start " << start;
  }
  Bytes digits = bytes_of("123456789");
  EXPECT_EQ(kernel(zq::kCrcInit, digits.data(), 9), 0x6F91);
  // Runs taken one after the other give the CRC of the whole.
  EXPECT_EQ(kernel(kernel(zq::kCrcInit, data.data(), 1000), data.data() + 1000, 3000),
            crc_bitwise(zq::kCrcInit, data.data(), 4000));
}

}  // namespace

TEST(CrcSpan, TheByteUpdateIsTheBitwiseDefinition) {
  Bytes data = sample_binary(1000, 3);
  EXPECT_EQ(zq::crc16_update(0x1234, data.data(), data.size()), crc_bitwise(0x1234, data.data(), data.size()));
}

TEST(CrcSpan, TableKernelAgreesWithTheBitwiseDefinition) { check_kernel(zq::crc16_slice16); }

TEST(CrcSpan, FoldingKernelAgreesWithTheBitwiseDefinition) {
  if (!zq::crc16_fold_available()) GTEST_SKIP() << "no carry-less multiply on this processor";
  check_kernel(zq::crc16_fold);
}

TEST(CrcSpan, WideFoldingKernelAgreesWithTheBitwiseDefinition) {
  if (!zq::crc16_fold_wide_available()) GTEST_SKIP() << "no 512-bit carry-less multiply on this processor";
  check_kernel(zq::crc16_fold_wide);
}

TEST(CrcSpan, DispatchedKernelAgreesWithTheBitwiseDefinition) { check_kernel(zq::crc16_span); }
