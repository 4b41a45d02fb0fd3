// The transcendental operations: their special operands and statuses on
// hand-worked cases, and a smoke check of their values against the host's
// long double C library within a few units in the last place (libm is not
// an oracle for the last bit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "host_extended.hpp"
#include "extended_values.hpp"
#include "vq/m68k/extended.hpp"
#include "vq/m68k/extended_arith.hpp"

namespace vq::m68k {
namespace {

using host::from_host;
using host::to_host;
using namespace fp_status;
using R = RoundingMode;
// The mantissa of every power of two: ext(0, 0x3FFF + n, kBit) is 2^n, so exponent 0x4002 below is
// 8 and 0x3FFD is 0.25.
constexpr std::uint64_t kBit = kIntegerBit;

using namespace testing_values;

// The status stays zero here, so a row that expects kHalfPi also expects no inexact flag. FACOS of
// 0 expects the same exponent and mantissa with kInex2 and spells the value out for that reason.
const ExtendedValue kHalfPi = ext(0, 0x3FFF, 0xC90FDAA22168C235);

// Each row fixes sign, exponent, mantissa and status together. The flags are part of the
// expectation even where the value looks exact: log2 of 8 is 3 (1.5 times 2, mantissa
// $C000000000000000 at exponent $4000) and still carries kInex2.
TEST(ExtendedTranscendental, SpecialOperands) {
  const struct {
    const char* what;
    std::uint8_t opcode;
    ExtendedValue x;
    ExtendedValue expected;
  } cases[] = {
      {"FLOGN of 0", 0x14, kPlusZero, ext(1, 0x7FFF, kBit, kDz)},
      {"FLOGN of 1 is exact", 0x14, kOne, kPlusZero},
      {"FLOGN of 2", 0x14, kTwo, ext(0, 0x3FFE, 0xB17217F7D1CF79AC, kInex2)},
      {"FLOGN of -1", 0x14, kMinusOne, kDefaultNan},
      {"FLOGN of +infinity", 0x14, kPlusInf, kPlusInf},
      {"FLOG2 of 8, flagged inexact", 0x16, ext(0, 0x4002, kBit), ext(0, 0x4000, 0xC000000000000000, kInex2)},
      {"FLOG2 of 0.25", 0x16, ext(0, 0x3FFD, kBit), ext(1, 0x4000, kBit, kInex2)},
      {"FLOG10 of 0", 0x15, kMinusZero, ext(1, 0x7FFF, kBit, kDz)},
      {"FLOGNP1 of -1", 0x06, kMinusOne, ext(1, 0x7FFF, kBit, kDz)},
      {"FLOGNP1 of -2", 0x06, ext(1, 0x4000, kBit), kDefaultNan},
      {"FLOGNP1 of -0", 0x06, kMinusZero, kMinusZero},
      {"FETOX of 0", 0x10, kMinusZero, kOne},
      {"FETOX of -infinity", 0x10, kMinusInf, kPlusZero},
      {"FETOX of 2^20 overflows", 0x10, ext(0, 0x3FFF + 20, kBit), ext(0, 0x7FFF, kBit, kOvfl | kInex2)},
      {"FETOX of -2^20 vanishes", 0x10, ext(1, 0x3FFF + 20, kBit), ext(0, 0, 0, kUnfl | kInex2)},
      {"FETOXM1 of -infinity", 0x08, kMinusInf, kMinusOne},
      {"FTANH of -infinity", 0x09, kMinusInf, kMinusOne},
      {"FTANH of -0", 0x09, kMinusZero, kMinusZero},
      {"FATAN of -infinity", 0x0A, kMinusInf, ext(1, 0x3FFF, 0xC90FDAA22168C235)},
      {"FASIN of 1", 0x0C, kOne, kHalfPi},
      {"FASIN of 1.5", 0x0C, ext(0, 0x3FFF, 0xC000000000000000), kDefaultNan},
      {"FATANH of -1", 0x0D, kMinusOne, ext(1, 0x7FFF, kBit, kDz)},
      {"FACOS of 1", 0x1C, kOne, kPlusZero},
      {"FACOS of 0", 0x1C, kPlusZero, ext(0, 0x3FFF, 0xC90FDAA22168C235, kInex2)},
      {"FCOSH of 0", 0x19, kMinusZero, kOne},
      {"FCOSH of -infinity", 0x19, kMinusInf, kPlusInf},
      {"FSINH of -infinity", 0x02, kMinusInf, kMinusInf},
      {"FSINH beyond the range", 0x02, ext(1, 0x400C, 0xB180000000000000), ext(1, 0x7FFF, kBit, kOvfl | kInex2)},
      {"FSIN of -0", 0x0E, kMinusZero, kMinusZero},
      {"FCOS of 0", 0x1D, kPlusZero, kOne},
      {"FSIN of infinity", 0x0E, kPlusInf, kDefaultNan},
      {"FTAN of infinity", 0x0F, kMinusInf, kDefaultNan},
      {"FETOX of a signalling NaN", 0x10, ext(1, 0x7FFF, kBit | 3), ext(1, 0x7FFF, kBit | kQuietBit | 3, kSnan)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second argument is kOne for every row, so the expected results depend on the opcode and
    // c.x alone.
    const ExtendedValue got = fpu_operation(c.opcode, kOne, c.x, R::Nearest, kPrecisionExtended);
    // Signs are compared on their own because -0 and +0 differ in nothing else, as in the FLOGNP1,
    // FTANH and FSIN rows of -0.
    EXPECT_EQ(got.sign, c.expected.sign);
    EXPECT_EQ(got.exponent, c.expected.exponent) << std::hex << got.exponent;
    EXPECT_EQ(got.mantissa, c.expected.mantissa) << std::hex << got.mantissa;
    // Equality, not a mask test: a missing flag and an extra one both fail.
    EXPECT_EQ(got.status, c.expected.status) << std::hex << got.status;
  }
}

TEST(ExtendedTranscendental, NarrowPrecisionRoundsTheExtendedResult) {
  // e rounded to single: 2.7182817 ($402DF854), inexact.
  const ExtendedValue e = fpu_operation(0x10, kOne, kOne, R::Nearest, kPrecisionSingle);
  EXPECT_EQ(extended_to_f32_bits(e, R::Nearest), 0x402DF854u);
  // A single keeps 24 of the 64 mantissa bits, so the low 40 must be clear. This shows that the
  // operation itself rounded to single, which the conversion above could otherwise hide.
  EXPECT_EQ(e.mantissa & 0xFFFFFFFFFF, 0u);
  EXPECT_EQ(e.status, kInex2);
}

TEST(ExtendedTranscendental, PolynomialRoundsEachStepOnce) {
  // 1 + 2^-70·x at x = 2^5 (1 + 2^-65 with the coefficient): a product
  // rounded before the sum would lose it; rounded once with the sum it
  // still lands on 1, and toward plus infinity on the next value up.
  const ExtendedValue coefficients[] = {kOne, ext(0, 0x3FFF - 70, kBit)};
  // This is 32, so the second term is 2^5 times 2^-70, or 2^-65. The step between neighbouring
  // values at 1 is 2^-63, which makes the term a quarter of a step: too small for Nearest, enough
  // for TowardPlus.
  const ExtendedValue x = ext(0, 0x3FFF + 5, kBit);
  EXPECT_EQ(fpu_poly_eval(x, coefficients, R::Nearest).mantissa, kBit);
  EXPECT_EQ(fpu_poly_eval(x, coefficients, R::TowardPlus).mantissa, kBit | 1);
  // 3 + 2·x + x² at x = 3 is 18.
  const ExtendedValue quadratic[] = {ext(0, 0x4000, 0xC000000000000000), kTwo, kOne};
  // Coefficients run from the constant term upwards. The outer two differ so that a reversed order
  // shows: it would give 1 + 2·3 + 3·9 = 34 instead of 18.
  const ExtendedValue got = fpu_poly_eval(ext(0, 0x4000, 0xC000000000000000), quadratic, R::Nearest);
  // 18 is 1.125 times 2^4, hence exponent $3FFF + 4 and mantissa $9000000000000000.
  EXPECT_EQ(got.exponent, 0x4003);
  EXPECT_EQ(got.mantissa, 0x9000000000000000u);
}

// Units in the last place between the result and the host's value.
long double ulps(const ExtendedValue& got, long double want) {
  const long double g = to_host(got);
  // Zero has no binade to scale by, so it is handled first: a zero of either sign counts as exact,
  // and anything else gets a distance far above the limit used below.
  if (want == 0) return g == 0 ? 0 : 1e30L;
  // With a 64-bit mantissa, one unit at a value in [2^e, 2^(e+1)) is 2^(e-63). For want = 3, e is
  // 1 and the unit is 2^-62.
  return std::fabs(g - want) / std::ldexp(1.0L, std::ilogb(want) - 63);
}

TEST(ExtendedTranscendental, ValuesNearTheHostLibrary) {
  REQUIRE_X87();
  const struct {
    const char* what;
    std::uint8_t opcode;
    // The sampled range. Bounds stay inside the poles and domain edges: FTAN stops at 1.5, short
    // of pi/2, and FATANH at 0.95.
    long double low, high;
    long double (*host)(long double);
  } functions[] = {
      {"FETOX", 0x10, -60, 60, [](long double x) { return std::exp(x); }},
      {"FETOXM1", 0x08, -2, 2, [](long double x) { return std::expm1(x); }},
      {"FTWOTOX", 0x11, -2, 2, [](long double x) { return std::exp2(x); }},
      {"FTENTOX", 0x12, -1, 1, [](long double x) { return std::pow(10.0L, x); }},
      {"FLOGN", 0x14, 1e-30L, 1e30L, [](long double x) { return std::log(x); }},
      {"FLOGN near 1", 0x14, 0.5L, 2, [](long double x) { return std::log(x); }},
      {"FLOGNP1", 0x06, -0.9L, 4, [](long double x) { return std::log1p(x); }},
      {"FLOG10", 0x15, 1e-10L, 1e10L, [](long double x) { return std::log10(x); }},
      {"FLOG2", 0x16, 1e-10L, 1e10L, [](long double x) { return std::log2(x); }},
      {"FATAN", 0x0A, -50, 50, [](long double x) { return std::atan(x); }},
      {"FATAN small", 0x0A, -0.6L, 0.6L, [](long double x) { return std::atan(x); }},
      {"FASIN", 0x0C, -0.99L, 0.99L, [](long double x) { return std::asin(x); }},
      {"FACOS", 0x1C, -0.99L, 0.99L, [](long double x) { return std::acos(x); }},
      {"FATANH", 0x0D, -0.95L, 0.95L, [](long double x) { return std::atanh(x); }},
      {"FSIN", 0x0E, -3, 3, [](long double x) { return std::sin(x); }},
      {"FCOS", 0x1D, -3, 3, [](long double x) { return std::cos(x); }},
      {"FTAN", 0x0F, -1.5L, 1.5L, [](long double x) { return std::tan(x); }},
      {"FSINH", 0x02, 1, 20, [](long double x) { return std::sinh(x); }},
      {"FCOSH", 0x19, -20, 20, [](long double x) { return std::cosh(x); }},
      // Where e^x alone overflows and its half does not.
      {"FCOSH near overflow", 0x19, 11356.6L, 11357.1L, [](long double x) { return std::cosh(x); }},
      {"FTANH", 0x09, -10, 10, [](long double x) { return std::tanh(x); }},
  };
  // The fixed seed makes failures repeatable. All rows draw from this one generator, so adding or
  // moving a row changes the samples of those after it.
  std::mt19937_64 rng(0x68882);
  for (const auto& f : functions) {
    long double worst = 0;
    for (int i = 0; i < 2000; ++i) {
      // Dropping 11 bits leaves 53, so t lies in [0, 1) and never reaches 1.
      const long double t = static_cast<long double>(rng() >> 11) / static_cast<long double>(1ull << 53);
      // Spread logarithmically over wide positive ranges.
      const long double x = f.low > 0 && f.high / f.low > 100
                                ? f.low * std::pow(f.high / f.low, t)
                                : f.low + (f.high - f.low) * t;
      const ExtendedValue got = fpu_operation(f.opcode, kOne, from_host(x), R::Nearest, kPrecisionExtended);
      worst = std::max(worst, ulps(got, f.host(x)));
      // A failure here leaves the whole test, so later functions are not sampled and no property
      // is recorded for this one.
      ASSERT_LE(ulps(got, f.host(x)), 8.0L) << f.what << " of " << static_cast<double>(x);
    }
    // The cast truncates: a worst distance of 0.9 units is recorded as 0.
    RecordProperty(f.what, static_cast<int>(worst));
  }
}

TEST(ExtendedTranscendental, SineAndCosineShareOneReduction) {
  // The arguments lie on both sides of pi/2, include a negative one, and end with 100, many
  // periods out.
  for (const long double x : {0.5L, 2.0L, -2.5L, 3.0L, 100.0L}) {
    const SineCosine sc = fpu_sincos(from_host(x), R::Nearest);
    const long double s = to_host(sc.sine);
    const long double c = to_host(sc.cosine);
    // The doubles next to 1.0 are more than 1e-17 away, so the sum of squares must round to
    // exactly 1.0 as a double.
    EXPECT_NEAR(static_cast<double>(s * s + c * c), 1.0, 1e-17) << static_cast<double>(x);
    EXPECT_EQ(sc.sine.status, kInex2);
  }
}

}  // namespace
}  // namespace vq::m68k
