// The folding CRC kernel, for processors with a carry-less multiply.
//
// Bit order. The CRC is reflected: the first bit of the stream is bit 0 of
// its first byte, and the highest power of x. So sixteen bytes loaded as a
// little-endian 128-bit number are a polynomial with bit i the coefficient
// of x^(127 - i) ("reflected"), and each 64-bit half reads the same way.
// The carry-less product of two reflected 64-bit numbers is the reflected
// 128-bit form of their product times x: bit k of it sums the bits i and j
// with i + j = k, which stand for x^(126 - k), one power below the x^(127 - k)
// that bit k stands for in 128 bits.
//
// Folding. The register is linear in the bytes: the stream A B, A a 128-bit
// block and B the D bits after it, has the CRC of A x^D + B, and any
// polynomial that equals A x^D modulo the generator P may stand in for it.
// With A = H x^64 + L, A x^D = H x^(D+64) + L x^D, and so
//   fold(A) = H * (x^(D+63) mod P) + L * (x^(D-1) mod P)
// (two carry-less products; the -1 makes up for the extra x) is such a
// polynomial, below degree 81, that fits 128 bits. Four blocks are folded
// side by side, each across D = 512 bits onto the block four ahead, so four
// products are in flight at once; the four are then folded into one across
// D = 128, and each further whole block likewise.
//
// The end. The 128 bits left stand for the stream so far: the table kernel
// takes their CRC from a zero register as the sixteen bytes they are stored
// as, and goes on over the last bytes. The starting register enters the
// first two bytes, as in the table kernel.
#include "format/crc_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ZQ_CRC_FOLD_X86 1
#endif

namespace zq {

#if defined(ZQ_CRC_FOLD_X86)

namespace {

// The generator x^16 + x^12 + x^5 + 1 without its top term, unreflected.
constexpr uint32_t kGenerator = 0x1021;

// x^e mod P, as a reflected 64-bit number (x^d at bit 63 - d).
constexpr uint64_t power_mod(unsigned e) {
  uint32_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x10000 | kGenerator;
  }
  uint64_t reflected = 0;
  for (unsigned d = 0; d < 16; ++d) {
    if (r >> d & 1) reflected |= uint64_t{1} << (63 - d);
  }
  return reflected;
}

constexpr uint64_t kFold512High = power_mod(512 + 63);
constexpr uint64_t kFold512Low = power_mod(512 - 1);
constexpr uint64_t kFold128High = power_mod(128 + 63);
constexpr uint64_t kFold128Low = power_mod(128 - 1);

// The high half of a block times the constant's low half, and the low half
// times the constant's high half: the block's first 64 bits are its high
// powers.
[[gnu::target("pclmul"), gnu::always_inline]] inline __m128i fold(__m128i block, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

[[gnu::target("pclmul"), gnu::always_inline]] inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool crc16_fold_available() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_PCLMUL) != 0;
}

[[gnu::target("pclmul")]] uint16_t crc16_fold(uint16_t crc, const uint8_t* data, uint32_t length) {
  if (length < 128) return crc16_slice16(crc, data, length);
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  __m128i x1 = load(data + 16);
  __m128i x2 = load(data + 32);
  __m128i x3 = load(data + 48);
  data += 64;
  length -= 64;
  while (length >= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load(data));
    x1 = _mm_xor_si128(fold(x1, k512), load(data + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load(data + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load(data + 48));
    data += 64;
    length -= 64;
  }
  x1 = _mm_xor_si128(fold(x0, k128), x1);
  x2 = _mm_xor_si128(fold(x1, k128), x2);
  x3 = _mm_xor_si128(fold(x2, k128), x3);
  while (length >= 16) {
    x3 = _mm_xor_si128(fold(x3, k128), load(data));
    data += 16;
    length -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
  return crc16_slice16(crc16_slice16(0, rest, 16), data, length);
}

#else

bool crc16_fold_available() { return false; }

uint16_t crc16_fold(uint16_t crc, const uint8_t* data, uint32_t length) { return crc16_slice16(crc, data, length); }

#endif

}  // namespace zq
