// The conversions against the host's x87 80-bit long double: bit patterns
// must agree in every rounding mode.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "host_extended.hpp"
#include "vq/m68k/extended.hpp"

namespace vq::m68k {
namespace {

using host::from_host;
using host::kModes;
using host::RoundingScope;
using host::to_host;

// Stores the low bytes of the integer with the most significant first: for 4 bytes the shifts are
// 24, 16, 8 and 0. The count must not exceed 8, or the shift would reach past the 64-bit value.
FpuImmediate immediate_of(FpuFormat format, std::uint64_t bits, unsigned bytes) {
  FpuImmediate imm;
  imm.format = format;
  imm.count = static_cast<std::uint8_t>(bytes);
  for (unsigned i = 0; i < bytes; ++i) imm.bytes[i] = static_cast<std::uint8_t>(bits >> (8 * (bytes - 1 - i)));
  return imm;
}

// Normalised values over the whole range, weighted toward the edges where
// the IEEE formats denormalise and overflow, plus infinities and NaNs.
ExtendedValue random_extended(std::mt19937_64& rng) {
  ExtendedValue v;
  v.sign = static_cast<std::uint8_t>(rng() & 1);
  // Bit 63 is forced on, so unnormal values never reach the comparison with the host.
  v.mantissa = rng() | kIntegerBit;
  switch (rng() % 8) {
    case 0: v.exponent = static_cast<std::uint16_t>(1 + rng() % 0x7FFE); break;
    // Exponents run from 70 below to 69 above 0x3C00; the smallest normal double has 0x3C01, so
    // both sides of that edge are hit.
    case 1: v.exponent = static_cast<std::uint16_t>(0x3C00 - 70 + rng() % 140); break;   // double denormals
    case 2: v.exponent = static_cast<std::uint16_t>(0x3F80 - 40 + rng() % 80); break;    // single denormals
    case 3: v.exponent = static_cast<std::uint16_t>(0x43FE - 4 + rng() % 8); break;      // double overflow
    case 4: v.exponent = static_cast<std::uint16_t>(0x407E - 4 + rng() % 8); break;      // single overflow
    // Covers 2^-2 up to 2^67, from plain fractions to past the 64-bit integer range.
    case 5: v.exponent = static_cast<std::uint16_t>(0x3FFF - 2 + rng() % 70); break;     // integers
    // Bits 12 to 39 are cleared. Narrowing to single then drops a rest far below half a unit,
    // which changes a directed mode but not rounding to nearest.
    case 6: v.mantissa = kIntegerBit | (rng() & 0xFFFFFF0000000FFF); v.exponent = static_cast<std::uint16_t>(0x3FFF + rng() % 64); break;
    // A mantissa of just the integer bit is infinity; the random ones are NaNs, with the quiet bit
    // set or clear.
    default: v.exponent = 0x7FFF; v.mantissa = (rng() % 3 == 0) ? kIntegerBit : (rng() | kIntegerBit); break;
  }
  return v;
}

TEST(ExtendedOracle, IeeeSourcesMatchHostWidening) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68882);
  for (int i = 0; i < 50000; ++i) {
    std::uint64_t bits = rng();
    // Clearing the exponent field leaves a zero or a denormal. When both conditions hold, as at i
    // = 28, the next line wins and makes an infinity or a NaN.
    if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFF;  // denormals
    if (i % 7 == 0) bits |= 0x7FF0000000000000;  // infinities and NaNs
    // The volatile read makes the host widen the value at run time instead of letting the compiler
    // fold it.
    volatile double d = std::bit_cast<double>(bits);
    const ExtendedValue want = from_host(static_cast<long double>(d));
    // The mode cannot matter, since the 53 bits of a double always fit the 64-bit mantissa.
    const ExtendedValue got = fpu_immediate_to_extended(immediate_of(FpuFormat::Double, bits, 8), RoundingMode::Nearest);
    ASSERT_EQ(got.mantissa, want.mantissa) << std::hex << bits;
    ASSERT_EQ(got.exponent, want.exponent) << std::hex << bits;
    ASSERT_EQ(got.sign, want.sign) << std::hex << bits;

    // The remainders are 1 here and 0 for the double, so the special cases of the two formats
    // mostly fall on different rounds.
    const auto single = static_cast<std::uint32_t>(i % 4 == 1 ? (bits & 0x807FFFFF) : (i % 7 == 1 ? bits | 0x7F800000 : bits));
    volatile float f = std::bit_cast<float>(single);
    const ExtendedValue want_s = from_host(static_cast<long double>(f));
    const ExtendedValue got_s = fpu_immediate_to_extended(immediate_of(FpuFormat::Single, single, 4), RoundingMode::Nearest);
    ASSERT_EQ(got_s.mantissa, want_s.mantissa) << std::hex << single;
    ASSERT_EQ(got_s.exponent, want_s.exponent) << std::hex << single;
    ASSERT_EQ(got_s.sign, want_s.sign) << std::hex << single;
  }
}

TEST(ExtendedOracle, NarrowingMatchesHostInEveryMode) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68040);
  for (const auto& m : kModes) {
    // The host must be in the matching mode before the conversions below run, since they round in
    // whatever mode is current.
    RoundingScope scope(m.host);
    for (int i = 0; i < 40000; ++i) {
      const ExtendedValue v = random_extended(rng);
      volatile long double x = to_host(v);
      volatile double d = static_cast<double>(x);
      // Narrowed from the long double and not from d, because going through double would round
      // twice.
      volatile float f = static_cast<float>(x);
      // The bits are compared as integers: as doubles, equal NaNs would differ and -0 would match
      // +0.
      ASSERT_EQ(extended_to_f64_bits(v, m.mode), std::bit_cast<std::uint64_t>(static_cast<double>(d)))
          << "mode " << static_cast<int>(m.mode) << std::hex << " exp " << v.exponent << " mant " << v.mantissa;
      ASSERT_EQ(extended_to_f32_bits(v, m.mode), std::bit_cast<std::uint32_t>(static_cast<float>(f)))
          << "mode " << static_cast<int>(m.mode) << std::hex << " exp " << v.exponent << " mant " << v.mantissa;
    }
  }
}

TEST(ExtendedOracle, IntegerConversionMatchesHostInEveryMode) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68060);
  // Guards against a run in which nearly nothing fits and the value comparison is hardly reached.
  int fitted = 0;
  for (const auto& m : kModes) {
    RoundingScope scope(m.host);
    for (int i = 0; i < 40000; ++i) {
      ExtendedValue v = random_extended(rng);
      // Puts half of the inputs between 2^-3 and just past 2^64, around the limit of the integer
      // range; this also turns infinities and NaNs into ordinary numbers.
      if (i % 2 == 0) v.exponent = static_cast<std::uint16_t>(0x3FFF - 3 + rng() % 68);
      volatile long double x = to_host(v);
      // The flag is sticky, so an earlier value that did not fit would otherwise count against
      // this one.
      std::feclearexcept(FE_INVALID);
      const long long host = std::llrintl(x);
      // llrintl reports a result out of range only through this flag; its return value is then
      // unspecified, so it is compared only when a value came back.
      const bool host_fits = std::fetestexcept(FE_INVALID) == 0;
      const auto got = extended_to_i64(v, m.mode);
      ASSERT_EQ(got.has_value(), host_fits)
          << "mode " << static_cast<int>(m.mode) << std::hex << " exp " << v.exponent << " mant " << v.mantissa;
      if (got) {
        ++fitted;
        ASSERT_EQ(*got, host) << "mode " << static_cast<int>(m.mode) << std::hex << " exp " << v.exponent
                              << " mant " << v.mantissa;
      }
    }
  }
  EXPECT_GT(fitted, 40000);
}

// glibc's strtold rounds correctly in the current mode.
TEST(ExtendedOracle, DecimalInputMatchesHostParsing) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68010);
  for (const auto& m : kModes) {
    RoundingScope scope(m.host);
    for (int i = 0; i < 5000; ++i) {
      const std::uint64_t digits = rng() % 100000000000000000;
      // Powers from -4900 to 4899 with at most 17 digits stay inside the extended range, which
      // ends near 10^-4932 and 10^4932. The cast to signed comes before the subtraction, which
      // would wrap in unsigned arithmetic.
      const auto exponent = static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % 9800) - 4900);
      const std::uint8_t sign = static_cast<std::uint8_t>(rng() & 1);
      const std::string text = fmt::format("{}{}e{}", sign != 0 ? "-" : "", digits, exponent);
      const ExtendedValue want = from_host(std::strtold(text.c_str(), nullptr));
      // Exponent 0 weighs 2^-16382 on the host and 2^-16383 here. A zero also has exponent 0 and
      // is skipped with them.
      if (want.exponent == 0) continue;  // the host's denormals weigh differently
      const ExtendedValue got = decimal_to_extended(sign, digits, exponent, m.mode);
      ASSERT_EQ(got.mantissa, want.mantissa) << text << " mode " << static_cast<int>(m.mode);
      ASSERT_EQ(got.exponent, want.exponent) << text << " mode " << static_cast<int>(m.mode);
      ASSERT_EQ(got.sign, want.sign) << text;
    }
  }
}

// glibc's printf writes the exact value rounded to nearest, ties to even.
TEST(ExtendedOracle, DecimalOutputMatchesHostPrinting) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68030);
  for (int i = 0; i < 20000; ++i) {
    ExtendedValue v = random_extended(rng);
    if (v.exponent == 0x7FFF) continue;
    char text[64];
    // One digit before the point and 16 after it make the 17 digits that DecimalValue holds.
    std::snprintf(text, sizeof text, "%.16Le", to_host(v));
    // d.dddddddddddddddde+X
    std::string s(text);
    // Without the sign the text has fixed positions: the first digit at 0, the point at 1, 16
    // digits from 2, the letter e at 18.
    if (s[0] == '-') s.erase(0, 1);
    const std::string digits = s.substr(0, 1) + s.substr(2, 16);
    // The exponent starts at position 19 with its own sign, which atoi accepts.
    const int exponent = std::atoi(s.c_str() + 19);
    const DecimalValue got = extended_to_decimal(v, RoundingMode::Nearest);
    ASSERT_EQ(got.digits, std::stoull(digits)) << text;
    ASSERT_EQ(got.exponent, exponent) << text;
    ASSERT_EQ(got.sign, v.sign) << text;
  }
}

}  // namespace
}  // namespace vq::m68k
