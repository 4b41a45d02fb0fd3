#include "vq/zip/crc32.hpp"

#include <array>
#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VQ_ZIP_CRC_FOLD 1
#endif

namespace vq::zip {
namespace {

// Slicing by eight: table k holds the CRC of a byte followed by k zero
// bytes, so that eight input bytes fold into the register with eight
// independent table reads in place of eight dependent ones.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFU];
  return t;
}

constexpr CrcTables kCrcTables = make_tables();

// The register `c` (not inverted) after `n` bytes, eight at a time.
std::uint32_t crc32_sliced(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kCrcTables;
  // The bytes are assembled explicitly (not loaded as a word), so the
  // result does not depend on the host's byte order.
  while (n >= 8) {
    const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                  std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    c = t[7][lo & 0xFFU] ^ t[6][(lo >> 8) & 0xFFU] ^ t[5][(lo >> 16) & 0xFFU] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  for (; n != 0; --n, ++p) c = t[0][(c ^ *p) & 0xFFU] ^ (c >> 8);
  return c;
}

#ifdef VQ_ZIP_CRC_FOLD
// Carry-less multiplication folds 16 bytes into the 16 that lie `d` bytes
// further on: the block's two halves times x^(8d+32) and x^(8d-32) modulo
// the polynomial (bit-reflected, shifted left by one) give a value of the
// same remainder there. Four blocks are folded 64 bytes at a time, then into
// one; what is left is an ordinary message of 16 bytes for the tables.
constexpr std::uint64_t kFold64Low = 0x154442BD4;   // x^544
constexpr std::uint64_t kFold64High = 0x1C6E41596;  // x^480
constexpr std::uint64_t kFold16Low = 0x1751997D0;   // x^160
constexpr std::uint64_t kFold16High = 0x0CCAA009E;  // x^96

__attribute__((target("pclmul,sse2"))) inline __m128i crc32_fold_block(__m128i x, __m128i k, const std::uint8_t* next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), _mm_loadu_si128(reinterpret_cast<const __m128i*>(next)));
}

// The register after the longest multiple of 16 bytes of `n` (64 or more);
// `done` is set to that count.
__attribute__((target("pclmul,sse2"))) std::uint32_t crc32_folded(std::uint32_t c, const std::uint8_t* p, std::size_t n,
                                                                   std::size_t& done) {
  const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  std::size_t at = 64;
  const __m128i k64 = _mm_set_epi64x(static_cast<long long>(kFold64High), static_cast<long long>(kFold64Low));
  for (; n - at >= 64; at += 64) {
    x0 = crc32_fold_block(x0, k64, p + at);
    x1 = crc32_fold_block(x1, k64, p + at + 16);
    x2 = crc32_fold_block(x2, k64, p + at + 32);
    x3 = crc32_fold_block(x3, k64, p + at + 48);
  }
  const __m128i k16 = _mm_set_epi64x(static_cast<long long>(kFold16High), static_cast<long long>(kFold16Low));
  alignas(16) std::uint8_t blocks[48];
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks), x1);
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks + 16), x2);
  _mm_store_si128(reinterpret_cast<__m128i*>(blocks + 32), x3);
  __m128i x = crc32_fold_block(x0, k16, blocks);
  x = crc32_fold_block(x, k16, blocks + 16);
  x = crc32_fold_block(x, k16, blocks + 32);
  for (; n - at >= 16; at += 16) x = crc32_fold_block(x, k16, p + at);
  alignas(16) std::uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  done = at;
  return crc32_sliced(0, last, sizeof last);
}

bool crc32_can_fold() {
  static const bool can = __builtin_cpu_supports("pclmul") != 0;
  return can;
}
#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
  std::uint32_t c = ~crc;
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
#ifdef VQ_ZIP_CRC_FOLD
  if (n >= 64 && crc32_can_fold()) {
    std::size_t done = 0;
    c = crc32_folded(c, p, n, done);
    p += done;
    n -= done;
  }
#endif
  return ~crc32_sliced(c, p, n);
}

std::uint32_t crc32(std::span<const std::uint8_t> data) { return crc32_update(0, data); }

}  // namespace vq::zip
