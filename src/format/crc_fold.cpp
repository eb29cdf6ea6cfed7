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
//
// The wide form, where the processor multiplies four such pairs in one
// 512-bit instruction: four 64-byte accumulators fold across D = 2048 bits
// onto the 64 bytes 256 ahead, then onto one another across D = 512, which
// leaves the four blocks the 128-bit form holds after its own loop; it goes
// on from there. The carry-less multiplies bound the 128-bit form, and the
// wide one does four of them per instruction.
#include "format/crc_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define ZQ_CRC_FOLD_X86 1
// Not on Windows, whose stack is aligned to 16 bytes only: g++ spills
// 512-bit registers to slots it takes to be aligned to 64.
#if !defined(_WIN32)
#define ZQ_CRC_FOLD_WIDE 1
#endif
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

constexpr uint64_t kFold2048High = power_mod(2048 + 63);
constexpr uint64_t kFold2048Low = power_mod(2048 - 1);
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

namespace {

// From four blocks x0 to x3 that stand for the stream before data, on
// over the length bytes at data.
[[gnu::target("pclmul"), gnu::always_inline]] inline uint16_t fold_on(__m128i x0, __m128i x1, __m128i x2,
                                                                      __m128i x3, const uint8_t* data,
                                                                      uint32_t length) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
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

}  // namespace

[[gnu::target("pclmul")]] uint16_t crc16_fold(uint16_t crc, const uint8_t* data, uint32_t length) {
  if (length < 128) return crc16_slice16(crc, data, length);
  const __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  return fold_on(x0, load(data + 16), load(data + 32), load(data + 48), data + 64, length - 64);
}

#if defined(ZQ_CRC_FOLD_WIDE)

bool crc16_fold_wide_available() {
  // The wide kernel goes on in the 128-bit one, and hands it short runs.
  if (!crc16_fold_available()) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  if ((ebx & bit_AVX512F) == 0 || (ecx & bit_VPCLMULQDQ) == 0) return false;
  // The system saves the vector registers whole: the SSE, AVX and AVX-512
  // states (opmask and both upper parts) of XCR0.
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0xE6) == 0xE6;
}

namespace {

[[gnu::target("avx512f,vpclmulqdq"), gnu::always_inline]] inline __m512i fold_wide(__m512i block, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(block, k, 0x00), _mm512_clmulepi64_epi128(block, k, 0x11));
}

[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i load_wide(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

}  // namespace

[[gnu::target("pclmul,avx512f,vpclmulqdq")]] uint16_t crc16_fold_wide(uint16_t crc, const uint8_t* data,
                                                                      uint32_t length) {
  if (length < 512) return crc16_fold(crc, data, length);
  const __m512i k2048 = _mm512_set_epi64(static_cast<long long>(kFold2048Low), static_cast<long long>(kFold2048High),
                                         static_cast<long long>(kFold2048Low), static_cast<long long>(kFold2048High),
                                         static_cast<long long>(kFold2048Low), static_cast<long long>(kFold2048High),
                                         static_cast<long long>(kFold2048Low), static_cast<long long>(kFold2048High));
  const __m512i k512 = _mm512_set_epi64(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High),
                                        static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High),
                                        static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High),
                                        static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
  __m512i z0 = _mm512_xor_si512(load_wide(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(crc)));
  __m512i z1 = load_wide(data + 64);
  __m512i z2 = load_wide(data + 128);
  __m512i z3 = load_wide(data + 192);
  data += 256;
  length -= 256;
  while (length >= 256) {
    z0 = _mm512_xor_si512(fold_wide(z0, k2048), load_wide(data));
    z1 = _mm512_xor_si512(fold_wide(z1, k2048), load_wide(data + 64));
    z2 = _mm512_xor_si512(fold_wide(z2, k2048), load_wide(data + 128));
    z3 = _mm512_xor_si512(fold_wide(z3, k2048), load_wide(data + 192));
    data += 256;
    length -= 256;
  }
  z1 = _mm512_xor_si512(fold_wide(z0, k512), z1);
  z2 = _mm512_xor_si512(fold_wide(z1, k512), z2);
  z3 = _mm512_xor_si512(fold_wide(z2, k512), z3);
  uint8_t blocks[64];
  _mm512_storeu_si512(blocks, z3);
  return fold_on(load(blocks), load(blocks + 16), load(blocks + 32), load(blocks + 48), data, length);
}

#else

bool crc16_fold_wide_available() { return false; }

uint16_t crc16_fold_wide(uint16_t crc, const uint8_t* data, uint32_t length) { return crc16_fold(crc, data, length); }

#endif

#else

bool crc16_fold_available() { return false; }

uint16_t crc16_fold(uint16_t crc, const uint8_t* data, uint32_t length) { return crc16_slice16(crc, data, length); }

bool crc16_fold_wide_available() { return false; }

uint16_t crc16_fold_wide(uint16_t crc, const uint8_t* data, uint32_t length) { return crc16_slice16(crc, data, length); }

#endif

}  // namespace zq
