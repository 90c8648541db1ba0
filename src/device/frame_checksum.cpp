// The frame checksum, by tables and, where the processor multiplies carry-less, by folding 16
// bytes at a time: every request and answer of every unit is checksummed over up to 1022 bytes,
// once by the host and once more by a simulated device.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>

#include "device/command_frame.h"

namespace pellar {
namespace {

// The register after the definition's eight shift steps from a value with nothing above its low
// byte. The steps are linear: a whole byte moves the high byte down and XORs this in.
constexpr std::uint16_t EightShifts(std::uint16_t value) {
  for (int bit = 0; bit < 8; ++bit) {
    const bool low_bit = (value & 1U) != 0;
    value = static_cast<std::uint16_t>(value >> 1);
    if (low_bit) value ^= 0x1021;
  }
  return value;
}

// tables[0][i]: one byte's steps from i. tables[k][i]: k more bytes of zeros after it. Eight
// bytes then take eight lookups that do not wait for one another, where a byte at a time waits
// for the previous byte's lookup every time.
using ChecksumTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr ChecksumTables MakeChecksumTables() {
  ChecksumTables tables{};
  for (std::size_t i = 0; i < 256; ++i) tables[0][i] = EightShifts(static_cast<std::uint16_t>(i));
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint16_t before = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFFU]);
    }
  return tables;
}

constexpr ChecksumTables kChecksumTables = MakeChecksumTables();

// Folding. The checksum is linear: from a zero register it is M(x)·x^16 mod P, where M(x) is the
// message read bit by bit, low bit of each byte first, first bit the highest power, and
// P = x^16 + x^15 + x^10 + x^3 (the shifted-in 0x1021 read backwards; P is divisible by x, so
// only multiplications by powers of x are used, never a division). A 16-byte block A followed by
// 16 more bytes weighs A·x^128 in what follows, and A·x^128 ≡ A_hi·(x^192 mod P) + A_lo·(x^128
// mod P): two carry-less products of at most 79 bits, XORed into the next block. Read as a
// little-endian 128-bit number, a block holds its bits in reverse order, so the products are
// taken of the bit-reversed constants and land 49 bits up. What is left after the last fold
// (16 bytes and the tail) goes through the tables. The seed is XORed into the first two bytes,
// which is what the register does to them.

// x^power mod P, P's low 16 coefficients being 0x8408 (bit k: x^k).
constexpr std::uint16_t PowerOfXModP(int power) {
  std::uint32_t value = 1;
  for (int i = 0; i < power; ++i) {
    value <<= 1;
    if ((value & 0x10000U) != 0) value ^= 0x18408U;
  }
  return static_cast<std::uint16_t>(value);
}

constexpr std::uint64_t Reversed16(std::uint16_t value) {
  std::uint64_t reversed = 0;
  for (int bit = 0; bit < 16; ++bit)
    if ((value >> bit & 1U) != 0) reversed |= std::uint64_t{1} << (15 - bit);
  return reversed;
}

constexpr std::uint64_t kFoldLow = Reversed16(PowerOfXModP(192));   // for a block's first 8 bytes
constexpr std::uint64_t kFoldHigh = Reversed16(PowerOfXModP(128));  // for its last 8
constexpr std::size_t kFoldFrom = 32;                               // shorter runs are quicker by the tables

std::uint16_t TableChecksum(const std::uint8_t* bytes, std::size_t count, std::uint16_t seed) {
  const auto& t = kChecksumTables;
  std::uint16_t value = seed;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint8_t* b = bytes + i;
    value = static_cast<std::uint16_t>(t[7][(value ^ b[0]) & 0xFFU] ^ t[6][((value >> 8) ^ b[1]) & 0xFFU] ^ t[5][b[2]] ^
                                       t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; i < count; ++i) value = static_cast<std::uint16_t>((value >> 8) ^ t[0][(value ^ bytes[i]) & 0xFFU]);
  return value;
}

#if defined(__x86_64__)
// The 128-bit value (high:low) shifted 49 bits up; what passes bit 127 is zero by construction.
__m128i ShiftUp49(__m128i value) {
  const __m128i bytes = _mm_slli_si128(value, 6);  // 48 bits
  return _mm_or_si128(_mm_slli_epi64(bytes, 1), _mm_srli_epi64(_mm_slli_si128(bytes, 8), 63));
}

__attribute__((target("pclmul"))) std::uint16_t FoldedChecksum(const std::uint8_t* bytes, std::size_t count,
                                                               std::uint16_t seed) {
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow));
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));  // NOLINT: unaligned load
  block = _mm_xor_si128(block, _mm_cvtsi32_si128(seed));
  std::size_t position = 16;
  for (; position + 16 <= count; position += 16) {
    const __m128i folded = _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                                         _mm_clmulepi64_si128(block, constants, 0x11));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + position));  // NOLINT
    block = _mm_xor_si128(next, ShiftUp49(folded));
  }
  std::array<std::uint8_t, 32> rest{};
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest.data()), block);  // NOLINT: unaligned store
  const std::size_t tail = count - position;
  std::memcpy(rest.data() + 16, bytes + position, tail);
  return TableChecksum(rest.data(), 16 + tail, 0);
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul");
  return can;
}
#endif

}  // namespace

std::uint16_t FrameChecksum(const std::uint8_t* bytes, std::size_t count, std::uint16_t seed) {
#if defined(__x86_64__)
  if (count >= kFoldFrom && CanFold()) return FoldedChecksum(bytes, count, seed);
#endif
  return TableChecksum(bytes, count, seed);
}

std::uint16_t FrameChecksumByTables(const std::uint8_t* bytes, std::size_t count, std::uint16_t seed) {
  return TableChecksum(bytes, count, seed);
}

}  // namespace pellar
