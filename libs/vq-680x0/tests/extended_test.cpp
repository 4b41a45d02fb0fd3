// Extended precision: the rounding primitives, the rounding core and the
// conversions between the memory formats, on hand-worked cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>

#include "extended_values.hpp"
#include "vq/m68k/extended.hpp"

namespace vq::m68k {

namespace {

using R = RoundingMode;
constexpr R kNearest = R::Nearest, kZero = R::TowardZero, kMinus = R::TowardMinus, kPlus = R::TowardPlus;
constexpr std::uint64_t kOnes = ~std::uint64_t{0};
// Bit 127 weighs one in the 128-bit mantissas, so with exponent 0 this is exactly 1.0.
constexpr UInt128 kTop = UInt128{1} << 127;

using testing_values::ext;

// Takes the bytes in memory order, most significant first. The count follows the list and not the
// format, and the list has to fit the byte array because the loop does not check it.
FpuImmediate immediate(FpuFormat format, std::initializer_list<std::uint8_t> bytes) {
  FpuImmediate imm;
  imm.format = format;
  imm.count = static_cast<std::uint8_t>(bytes.size());
  std::size_t i = 0;
  for (const std::uint8_t b : bytes) imm.bytes[i++] = b;
  return imm;
}

TEST(ExtendedRounding, ShiftRightRound) {
  // C++ leaves a 64-bit shift by 64 or more undefined, so those counts need handling of their own.
  // By 64, bit 63 alone is exactly half and ties to 0, and one more bit makes it 1. By 65, even
  // all ones stay below half. By 200, a nonzero value only counts as something lost.
  const struct {
    std::uint64_t x;
    unsigned n;
    R mode;
    std::uint8_t sign;
    std::uint64_t expected;
    bool inexact;
  } cases[] = {
      {0b1011, 0, kNearest, 0, 0b1011, false},
      {0b1010, 2, kNearest, 0, 2, true},   // tie, even stays
      {0b1110, 2, kNearest, 0, 4, true},   // tie, odd goes up
      {0b1011, 2, kNearest, 0, 3, true},
      {0b1001, 2, kNearest, 0, 2, true},
      {0b1011, 2, kZero, 1, 2, true},
      {0b1001, 2, kMinus, 1, 3, true},
      {0b1001, 2, kMinus, 0, 2, true},
      {0b1001, 2, kPlus, 0, 3, true},
      {0b1001, 2, kPlus, 1, 2, true},
      {0b1000, 2, kPlus, 0, 2, false},
      {kOnes, 63, kNearest, 0, 2, true},
      {kIntegerBit, 64, kNearest, 0, 0, true},      // exactly half of one
      {kIntegerBit + 1, 64, kNearest, 0, 1, true},
      {1, 64, kPlus, 0, 1, true},
      {1, 64, kPlus, 1, 0, true},
      {1, 64, kMinus, 1, 1, true},
      {kOnes, 64, kZero, 0, 0, true},
      {kOnes, 65, kNearest, 0, 0, true},
      {kOnes, 65, kMinus, 1, 1, true},
      {1, 200, kPlus, 0, 1, true},
      {0, 200, kPlus, 0, 0, false},
  };
  for (const auto& c : cases) {
    // The sign is widened to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(::testing::Message() << std::hex << c.x << " >> " << std::dec << c.n << " mode "
                                      << static_cast<int>(c.mode) << " sign " << int{c.sign});
    // The plain form and the sticky form share the table and must agree on the value; only the
    // second reports whether bits were lost.
    EXPECT_EQ(shift_right_round(c.x, c.n, c.mode, c.sign), c.expected);
    const ShiftedValue s = shift_right_round_sticky(c.x, c.n, c.mode, c.sign);
    EXPECT_EQ(s.value, c.expected);
    EXPECT_EQ(s.inexact, c.inexact);
  }
}

// The sticky flag stands for nonzero bits already lost below the 128. It breaks ties, so 2.5 to
// nearest gives 2 without it and 3 with it, and it makes the result inexact even when nothing is
// shifted.
TEST(ExtendedRounding, Shift128RightRound) {
  // By 128 places, bit 127 alone is exactly half; by 129 places, even all ones with the flag set
  // stay below half and give 0. With no shift the low 64 bits are returned and the upper 64 are
  // left out.
  const struct {
    UInt128 value;
    bool sticky;
    unsigned n;
    R mode;
    std::uint64_t expected;
    bool inexact;
  } cases[] = {
      {(UInt128{1} << 64) | (UInt128{1} << 63), false, 64, kNearest, 2, true},  // tie, odd
      {(UInt128{2} << 64) | (UInt128{1} << 63), false, 64, kNearest, 2, true},  // tie, even
      {(UInt128{2} << 64) | (UInt128{1} << 63), true, 64, kNearest, 3, true},   // above the tie
      {kTop, false, 128, kNearest, 0, true},
      {kTop, true, 128, kNearest, 1, true},
      {kTop + 1, false, 128, kNearest, 1, true},
      {~UInt128{0}, true, 129, kNearest, 0, true},
      {1, false, 200, kPlus, 1, true},
      {0, true, 255, kPlus, 1, true},   // the sticky bit alone still rounds away
      {0, true, 255, kMinus, 0, true},
      {0, true, 0, kNearest, 0, true},
      {(UInt128{5} << 64) | 7, false, 0, kNearest, 7, false},  // the low 64 bits
      {UInt128{0x30}, false, 4, kZero, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " mode " << static_cast<int>(c.mode));
    // The sign is fixed at 0, so toward plus rounds up and toward minus only cuts.
    const ShiftedValue s = shift128_right_round(c.value, c.sticky, c.n, c.mode, 0);
    EXPECT_EQ(s.value, c.expected);
    EXPECT_EQ(s.inexact, c.inexact);
  }
}

// The input is normalised, rounded once at the chosen width and given the biased exponent. In the
// status, 0x0200 marks lost bits, 0x0800 a result below the normal range and 0x1000 an overflow.
// An exact denormal has 0x0800 alone, while an overflow has 0x1200.
TEST(ExtendedRounding, RoundAndPack) {
  const struct {
    const char* what;
    // Unbiased and counted for bit 127, so a lower leading bit reduces it: 3 << 100 leads at bit
    // 101, 26 places down, and exponent 5 becomes 5 - 26.
    std::int32_t exponent;
    UInt128 mantissa;
    // The carry is bit 128. Taking it in moves the mantissa right by one and raises the exponent,
    // and the bit that falls off at the bottom must still count as sticky.
    bool carry, sticky;
    std::uint8_t sign;
    R mode;
    // 64, 53 or 24 mantissa bits, for extended, double and single.
    unsigned precision;
    // The biased exponent just below the smallest normal of the target: 0x3C00 for double, 0x3F80
    // for single. At or below it fewer bits are kept, as in that format's denormals. With 0 the
    // extended range itself is the limit, even at 24 bits.
    std::int32_t floor;
    // A double or single denormal comes back normalised, since extended has exponents to spare:
    // 2^-1074 is 0x3BCD with bit 63 set. Extended denormals stay at exponent 0 with a shifted
    // mantissa, so 2^-16446 is mantissa 1. An overflow gives infinity or, when the mode points
    // back toward zero, the largest finite value of the chosen width.
    ExtendedValue expected;
  } cases[] = {
      {"one", 0, kTop, false, false, 0, kNearest, 64, 0, ext(0, 0x3FFF, kIntegerBit)},
      {"normalised first", 5, UInt128{3} << 100, false, false, 1, kNearest, 64, 0,
       ext(1, 0x3FFF + 5 - 26, 0xC000000000000000)},
      {"the carry is one more bit on top", 0, 0, true, false, 0, kNearest, 64, 0, ext(0, 0x4000, kIntegerBit)},
      {"the carry pushes the lowest bit into the sticky bit", 0, kTop | (UInt128{1} << 64) | 1, true, false, 0,
       kPlus, 64, 0, ext(0, 0x4000, 0xC000000000000001, 0x0200)},
      {"zero", 0, 0, false, false, 1, kNearest, 64, 0, ext(1, 0, 0)},
      {"tie to even, odd goes up", 0, (UInt128{0x8000000000000001} << 64) | (UInt128{1} << 63), false, false,
       0, kNearest, 64, 0, ext(0, 0x3FFF, 0x8000000000000002, 0x0200)},
      {"tie to even at 53 bits stays", 0, kTop | (UInt128{1} << 74), false, false, 0, kNearest, 53, 0x3C00,
       ext(0, 0x3FFF, kIntegerBit, 0x0200)},
      {"tie at 53 bits, odd goes up", 0, kTop | (UInt128{1} << 75) | (UInt128{1} << 74), false, false, 0,
       kNearest, 53, 0x3C00, ext(0, 0x3FFF, kIntegerBit | (std::uint64_t{1} << 12), 0x0200)},
      {"24 bits toward minus, negative", 0, kTop | 1, false, false, 1, kMinus, 24, 0x3F80,
       ext(1, 0x3FFF, kIntegerBit | (std::uint64_t{1} << 40), 0x0200)},
      {"all ones carry into a new exponent", 0, ~UInt128{0}, false, false, 0, kNearest, 64, 0,
       ext(0, 0x4000, kIntegerBit, 0x0200)},
      {"smallest double denormal", -1074, kTop, false, false, 0, kNearest, 53, 0x3C00,
       ext(0, 0x3BCD, kIntegerBit, 0x0800)},
      {"half of it ties to zero", -1075, kTop, false, false, 1, kNearest, 53, 0x3C00, ext(1, 0, 0, 0x0A00)},
      {"half of it toward plus", -1075, kTop, false, false, 0, kPlus, 53, 0x3C00,
       ext(0, 0x3BCD, kIntegerBit, 0x0A00)},
      {"double denormal keeps its bits", -1070, kTop | (UInt128{1} << 125), false, false, 0, kNearest, 53, 0x3C00,
       ext(0, 0x3BD1, 0xA000000000000000, 0x0800)},
      {"single denormal rounds up into the smallest normal", -127, ~UInt128{0}, false, false, 0, kNearest, 24,
       0x3F80, ext(0, 0x3F81, kIntegerBit, 0x0A00)},
      {"overflow to nearest", 16384, kTop, false, false, 1, kNearest, 64, 0, ext(1, 0x7FFF, kIntegerBit, 0x1200)},
      {"overflow toward zero", 16384, kTop, false, false, 0, kZero, 64, 0, ext(0, 0x7FFE, kOnes, 0x1200)},
      {"overflow toward minus, positive", 16400, kTop, false, false, 0, kMinus, 64, 0,
       ext(0, 0x7FFE, kOnes, 0x1200)},
      {"overflow toward minus, negative", 16400, kTop, false, false, 1, kMinus, 64, 0,
       ext(1, 0x7FFF, kIntegerBit, 0x1200)},
      {"overflow toward plus, negative", 16384, kTop, false, false, 1, kPlus, 64, 0,
       ext(1, 0x7FFE, kOnes, 0x1200)},
      {"double overflow toward zero", 1024, kTop, false, false, 0, kZero, 53, 0x3C00,
       ext(0, 0x43FE, 0xFFFFFFFFFFFFF800, 0x1200)},
      {"rounding up into overflow", 16383, ~UInt128{0}, false, false, 0, kNearest, 64, 0,
       ext(0, 0x7FFF, kIntegerBit, 0x1200)},
      {"largest extended stays", 16383, UInt128{kOnes} << 64, false, false, 0, kNearest, 64, 0,
       ext(0, 0x7FFE, kOnes)},
      {"extended denormal with bit 63", -16383, kTop | (UInt128{1} << 126), false, false, 0, kNearest, 64, 0,
       ext(0, 0, 0xC000000000000000, 0x0800)},
      {"smallest extended denormal", -16446, kTop, false, false, 0, kNearest, 64, 0, ext(0, 0, 1, 0x0800)},
      {"below it ties to zero", -16447, kTop, false, false, 0, kNearest, 64, 0, ext(0, 0, 0, 0x0A00)},
      {"below it toward plus", -16447, kTop, false, false, 0, kPlus, 64, 0, ext(0, 0, 1, 0x0A00)},
      {"24 bits without floor, denormal", -16383, kTop | (UInt128{1} << 126), false, false, 0, kNearest, 24, 0,
       ext(0, 0, 0xC000000000000000, 0x0800)},
      {"24 bits without floor, deeper", -16385, kTop | (UInt128{1} << 126), false, false, 0, kNearest, 24, 0,
       ext(0, 0, 0x3000000000000000, 0x0800)},
      {"sticky alone", 0, 0, false, true, 1, kNearest, 64, 0, ext(1, 0, 0, 0x0A00)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_and_pack(c.exponent, c.mantissa, c.carry, c.sticky, c.sign, c.mode, c.precision, c.floor),
              c.expected)
        << c.what;
  }
}

// The same value reaches the extended denormal range through the 64-bit
// rounding and through a shorter one: both must weigh exponent 0 alike.
TEST(ExtendedRounding, DenormalWeightAgreesAcrossPrecisions) {
  // The range crosses -16383, the exponent whose biased form is 0, so it holds both denormal and
  // normal results.
  for (std::int32_t e = -16390; e <= -16380; ++e) {
    // The value has to be exact at both widths. Even seven places down, at -16390, its two bits
    // are kept, so a difference can only come from the weight given to exponent 0.
    const UInt128 m = kTop | (UInt128{1} << 124);  // 1.125: exact in 24 bits
    const ExtendedValue wide = round_and_pack(e, m, false, false, 0, kNearest, 64, 0);
    const ExtendedValue narrow = round_and_pack(e, m, false, false, 0, kNearest, 24, 0);
    EXPECT_EQ(wide, narrow) << "exponent " << e;
  }
}

// Integers and the IEEE formats widen exactly, and denormals come out normalised: the smallest
// single is 2^-149, stored as 0x3F89 - 31. Signalling NaNs become quiet but keep their payload at
// the top of the mantissa.
TEST(ExtendedConversions, ImmediatesToExtended) {
  // Only the last byte of a byte immediate counts, so {0x12, 0xFE} is -2. The largest long has 31
  // one bits, hence exponent 30 and a mantissa ending in 0xE before the zeros. In the extended
  // format bytes 2 and 3 are padding and an unnormal mantissa is kept as it is, but infinity gains
  // its integer bit.
  const struct {
    const char* what;
    FpuImmediate imm;
    ExtendedValue expected;
  } cases[] = {
      {"byte keeps the low byte", immediate(FpuFormat::Byte, {0x12, 0xFE}), ext(1, 0x4000, kIntegerBit)},
      {"word zero", immediate(FpuFormat::Word, {0x00, 0x00}), ext(0, 0, 0)},
      {"most negative word", immediate(FpuFormat::Word, {0x80, 0x00}), ext(1, 0x3FFF + 15, kIntegerBit)},
      {"largest long", immediate(FpuFormat::Long, {0x7F, 0xFF, 0xFF, 0xFF}),
       ext(0, 0x3FFF + 30, 0xFFFFFFFE00000000)},
      {"most negative long", immediate(FpuFormat::Long, {0x80, 0, 0, 0}), ext(1, 0x3FFF + 31, kIntegerBit)},
      {"single 1.5", immediate(FpuFormat::Single, {0x3F, 0xC0, 0, 0}), ext(0, 0x3FFF, 0xC000000000000000)},
      {"single quiet NaN", immediate(FpuFormat::Single, {0x7F, 0xC0, 0, 0}), ext(0, 0x7FFF, 0xC000000000000000)},
      {"single signalling NaN comes out quiet", immediate(FpuFormat::Single, {0x7F, 0x80, 0, 1}),
       ext(0, 0x7FFF, 0xC000010000000000)},
      {"single -infinity", immediate(FpuFormat::Single, {0xFF, 0x80, 0, 0}), ext(1, 0x7FFF, kIntegerBit)},
      {"single -0", immediate(FpuFormat::Single, {0x80, 0, 0, 0}), ext(1, 0, 0)},
      {"smallest single denormal", immediate(FpuFormat::Single, {0, 0, 0, 1}), ext(0, 0x3F89 - 31, kIntegerBit)},
      {"largest single denormal", immediate(FpuFormat::Single, {0x00, 0x7F, 0xFF, 0xFF}),
       ext(0, 0x3F89 - 9, 0xFFFFFE0000000000)},
      {"smallest double denormal", immediate(FpuFormat::Double, {0, 0, 0, 0, 0, 0, 0, 1}),
       ext(0, 0x3BCD, kIntegerBit)},
      {"double signalling NaN", immediate(FpuFormat::Double, {0x7F, 0xF0, 0, 0, 0, 0, 0, 1}),
       ext(0, 0x7FFF, 0xC000000000000800)},
      {"double 1/3", immediate(FpuFormat::Double, {0x3F, 0xD5, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}),
       ext(0, 0x3FFD, 0xAAAAAAAAAAAAA800)},
      {"extended infinity written with a zero mantissa",
       immediate(FpuFormat::Extended, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), ext(1, 0x7FFF, kIntegerBit)},
      {"extended as stored", immediate(FpuFormat::Extended, {0x40, 0x00, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 9}),
       ext(0, 0x4000, 0x1234000000000009)},
      {"packed 1.5", immediate(FpuFormat::Packed, {0, 0, 0, 1, 0x50, 0, 0, 0, 0, 0, 0, 0}),
       ext(0, 0x3FFF, 0xC000000000000000)},
  };
  for (const auto& c : cases) EXPECT_EQ(fpu_immediate_to_extended(c.imm, kNearest), c.expected) << c.what;
}

TEST(ExtendedConversions, ImmediatesAsHostDoubles) {
  // 0x3FC00000 is a single 1.5; the widening to double is exact, so plain equality is enough here.
  EXPECT_EQ(fpu_immediate_as_f64(immediate(FpuFormat::Single, {0x3F, 0xC0, 0, 0})), 1.5);
  EXPECT_EQ(fpu_immediate_as_f64(immediate(FpuFormat::Single, {0, 0, 0, 1})),
            static_cast<double>(std::numeric_limits<float>::denorm_min()));
  EXPECT_EQ(fpu_immediate_as_f64(immediate(FpuFormat::Double, {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18})),
            -3.141592653589793);
  // 1/3 in extended rounds to the nearest double.
  EXPECT_EQ(fpu_immediate_as_f64(immediate(FpuFormat::Extended, {0x3F, 0xFD, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                                                 0xAA, 0xAA, 0xAB})),
            1.0 / 3.0);
  // 0x4001 holds a negative exponent sign and the digit 1, so the digits 1.25 stand for 1.25 *
  // 10^-1 = 0.125.
  EXPECT_EQ(fpu_immediate_as_f64(immediate(FpuFormat::Packed, {0x40, 0x01, 0, 1, 0x25, 0, 0, 0, 0, 0, 0, 0})),
            0.125);
  // The integer formats give no value at all, rather than a converted number.
  for (const FpuFormat f : {FpuFormat::Byte, FpuFormat::Word, FpuFormat::Long}) {
    EXPECT_EQ(fpu_immediate_as_f64(immediate(f, {0, 1, 0, 0})), std::nullopt) << static_cast<int>(f);
  }
}

// Each row rounds one value to both widths in the same mode, straight from extended. A tiny
// positive value toward plus therefore gives the smallest denormal of each format, and one above
// the double range overflows in both.
TEST(ExtendedConversions, ToIeeeBits) {
  // The mantissa 0x8000018000000000 lies halfway between two singles; the kept 0x800001 is odd, so
  // it goes up to 0x800002, while a double holds it exactly. For NaNs the top payload bits
  // survive: bit 40 lands in the single's lowest bit and bit 11 in the double's.
  const struct {
    const char* what;
    ExtendedValue v;
    R mode;
    std::uint64_t f64;
    std::uint32_t f32;
  } cases[] = {
      {"one", ext(0, 0x3FFF, kIntegerBit), kNearest, 0x3FF0000000000000, 0x3F800000},
      {"-infinity", ext(1, 0x7FFF, kIntegerBit), kNearest, 0xFFF0000000000000, 0xFF800000},
      {"NaN keeps its top payload and is quiet", ext(0, 0x7FFF, 0xA000000000000800 | (std::uint64_t{1} << 40)),
       kNearest, 0x7FFC000020000001, 0x7FE00001},
      {"-0", ext(1, 0, 0), kPlus, 0x8000000000000000, 0x80000000},
      {"a zero mantissa is a zero whatever the exponent", ext(0, 0x4000, 0), kNearest, 0, 0},
      {"unnormal one", ext(0, 0x4000, 0x4000000000000000), kNearest, 0x3FF0000000000000, 0x3F800000},
      {"above the largest double, nearest", ext(0, 0x43FE, kOnes), kNearest, 0x7FF0000000000000, 0x7F800000},
      {"above the largest double, toward zero", ext(0, 0x43FE, kOnes), kZero, 0x7FEFFFFFFFFFFFFF, 0x7F7FFFFF},
      {"negative overflow toward plus", ext(1, 0x43FE, kOnes), kPlus, 0xFFEFFFFFFFFFFFFF, 0xFF7FFFFF},
      {"negative overflow toward minus", ext(1, 0x43FE, kOnes), kMinus, 0xFFF0000000000000, 0xFF800000},
      {"a denormal rounds up into the smallest normal", ext(0, 0x3C00, kOnes), kNearest, 0x0010000000000000, 0},
      {"smallest double denormal", ext(0, 0x3BCD, kIntegerBit), kNearest, 1, 0},
      {"half of it ties to zero", ext(0, 0x3BCC, kIntegerBit), kNearest, 0, 0},
      {"half of it toward plus", ext(0, 0x3BCC, kIntegerBit), kPlus, 1, 1},
      {"extended denormal toward minus, negative", ext(1, 0, 1), kMinus, 0x8000000000000001, 0x80000001},
      {"smallest single denormal", ext(0, 0x3F6A, kIntegerBit), kNearest, 0x36A0000000000000, 1},
      {"single tie to even", ext(0, 0x3FFF, 0x8000018000000000), kNearest, 0x3FF0000030000000, 0x3F800002},
  };
  for (const auto& c : cases) {
    // The results are compared as bit patterns, which tells -0 from +0 and lets NaN payloads be
    // checked.
    EXPECT_EQ(extended_to_f64_bits(c.v, c.mode), c.f64) << c.what;
    EXPECT_EQ(extended_to_f32_bits(c.v, c.mode), c.f32) << c.what;
  }
}

// The range is lopsided: -2^63 fits and 2^63 does not. It has to be tested after rounding, because
// 2^63 - 1/2 ties to the even 2^63 and drops out, while toward zero it gives the largest integer.
TEST(ExtendedConversions, ToSigned64) {
  const auto two_to_63 = ext(0, 0x403E, kIntegerBit);
  const struct {
    const char* what;
    ExtendedValue v;
    R mode;
    // Empty for a value out of range, an infinity or a NaN, and also for a zero mantissa under a
    // nonzero exponent, which the conversion to IEEE bits takes as zero.
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"2^63 does not fit", two_to_63, kNearest, std::nullopt},
      {"-2^63 is the most negative integer", ext(1, 0x403E, kIntegerBit), kNearest,
       std::numeric_limits<std::int64_t>::min()},
      {"-2^63 - 1 does not fit", ext(1, 0x403E, kIntegerBit | 1), kNearest, std::nullopt},
      {"2^63 - 1", ext(0, 0x403D, kOnes - 1), kNearest, std::numeric_limits<std::int64_t>::max()},
      {"2^63 - 1/2 ties up out of range", ext(0, 0x403D, kOnes), kNearest, std::nullopt},
      {"2^63 - 1/2 toward zero", ext(0, 0x403D, kOnes), kZero, std::numeric_limits<std::int64_t>::max()},
      {"2^64 does not fit", ext(0, 0x403F, kIntegerBit), kZero, std::nullopt},
      {"2.5 to nearest", ext(0, 0x4000, 0xA000000000000000), kNearest, 2},
      {"3.5 to nearest", ext(0, 0x4000, 0xE000000000000000), kNearest, 4},
      {"-2.5 toward minus", ext(1, 0x4000, 0xA000000000000000), kMinus, -3},
      {"-2.5 toward zero", ext(1, 0x4000, 0xA000000000000000), kZero, -2},
      {"0.5 toward plus", ext(0, 0x3FFE, kIntegerBit), kPlus, 1},
      {"a denormal toward minus", ext(1, 0, 1), kMinus, -1},
      {"a denormal to nearest", ext(1, 0, 1), kNearest, 0},
      {"zero", ext(1, 0, 0), kNearest, 0},
      {"zero mantissa with an exponent", ext(0, 0x3FFF, 0), kNearest, std::nullopt},
      {"infinity", ext(0, 0x7FFF, kIntegerBit), kNearest, std::nullopt},
      {"NaN", ext(0, 0x7FFF, 0xC000000000000000), kNearest, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extended_to_i64(c.v, c.mode), c.expected) << c.what;
}

// Sign and exponent fill the first two bytes, two zero bytes follow, then the mantissa with its
// highest byte first. Infinity is written with a zero mantissa, so its integer bit is dropped on
// the way out.
TEST(ExtendedConversions, ToBytes) {
  EXPECT_EQ(extended_to_bytes(ext(1, 0x7FFF, kIntegerBit)),
            (PackedBytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(extended_to_bytes(ext(0, 0x3FFF, 0x8123456789ABCDEF)),
            (PackedBytes{0x3F, 0xFF, 0, 0, 0x81, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

// A positive k asks for that many significant digits; zero or a negative k asks for -k places
// after the decimal point. So 0.125 gives 1.2E-1 both for k = 2 and for k = -2, where the tie
// stays at the even digit.
TEST(ExtendedDecimal, ToPacked) {
  const auto one_and_half = ext(0, 0x3FFF, 0xC000000000000000);
  const auto eighth = ext(0, 0x3FFC, kIntegerBit);
  // 1.1875 * 2^3 = 9.5. To one digit this rounds to 10, which has to be written as 1E+1 with the
  // exponent raised.
  const auto nine_and_half = ext(0, 0x4002, 0x9800000000000000);
  // In byte 0 the bit 0x80 is the number's sign and 0x40 the exponent's; the low half of byte 0
  // and byte 1 hold three exponent digits. Byte 3 holds the leading digit and the bytes after it
  // two digits each, so {0x40, 0x01, 0, 1, 0x20} is 1.2E-1.
  const struct {
    const char* what;
    ExtendedValue v;
    std::int32_t k;
    R mode;
    PackedBytes expected;
    // Digits lost to rounding leave this at 0. A k above 17 sets 0x2000, although the 17 digits
    // are still written.
    std::uint16_t status;
  } cases[] = {
      {"1.5, one digit, half to even upward", one_and_half, 1, kNearest, {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"1.5, one digit toward zero", one_and_half, 1, kZero, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"1.5, k 18 keeps 17 digits", one_and_half, 18, kNearest, {0, 0, 0, 1, 0x50, 0, 0, 0, 0, 0, 0, 0}, 0x2000},
      {"0.125, two digits, tie stays even", eighth, 2, kNearest, {0x40, 0x01, 0, 1, 0x20, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"0.125, two digits toward plus", eighth, 2, kPlus, {0x40, 0x01, 0, 1, 0x30, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"0.125, k 0 keeps the leading digit", eighth, 0, kNearest, {0x40, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"0.125, k -2: two places", eighth, -2, kNearest, {0x40, 0x01, 0, 1, 0x20, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"-0.125, k -2 toward minus", ext(1, 0x3FFC, kIntegerBit), -2, kMinus,
       {0xC0, 0x01, 0, 1, 0x30, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"9.5 to one digit carries into the exponent", nine_and_half, 1, kNearest,
       {0, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"-infinity", ext(1, 0x7FFF, kIntegerBit), 5, kNearest, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"NaN keeps its mantissa", ext(0, 0x7FFF, 0xC000000000000001), 5, kNearest,
       {0x7F, 0xFF, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {"-0", ext(1, 0, 0), 5, kNearest, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"an unnormal zero is written in the extended format", ext(0, 0x4000, 0), 5, kNearest,
       {0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    const PackedResult r = extended_to_packed(c.v, c.k, c.mode);
    EXPECT_EQ(r.bytes, c.expected) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
  // An exponent of four digits is written as 999 with an operand error.
  const ExtendedValue huge = decimal_to_extended(0, 1, 1000, kNearest);
  const PackedResult r = extended_to_packed(huge, 1, kNearest);
  // The value is 10^1000, but the three exponent digits cannot go past 999, so the bytes read
  // 1E+999 and only the status tells them apart.
  EXPECT_EQ(r.bytes, (PackedBytes{0x09, 0x99, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.status, 0x2000);
}

// Decimal input that has no exact binary form sets 0x0100, a different bit from the 0x0200 of
// arithmetic rounding. 0.1 ends in 0xCD to nearest and 0xCC toward zero, and both are marked.
TEST(ExtendedDecimal, FromPacked) {
  // The digits form an integer part and a fraction: {0x80, 0x02, 0, 1, 0x25} is -1.25E+2 = -125,
  // or 1.953125 * 2^6. When the digits are all zero the exponent does not matter and a signed zero
  // results. An exponent field of ones is read as infinity or NaN, and a NaN keeps its mantissa.
  const struct {
    const char* what;
    PackedBytes bytes;
    R mode;
    ExtendedValue expected;
  } cases[] = {
      {"1.5", {0, 0, 0, 1, 0x50, 0, 0, 0, 0, 0, 0, 0}, kNearest, ext(0, 0x3FFF, 0xC000000000000000)},
      {"the fourth exponent digit and the bits after the exponent sign are ignored",
       {0x30, 0, 0x90, 1, 0x50, 0, 0, 0, 0, 0, 0, 0}, kNearest, ext(0, 0x3FFF, 0xC000000000000000)},
      {"-1.25E+2", {0x80, 0x02, 0, 1, 0x25, 0, 0, 0, 0, 0, 0, 0}, kNearest, ext(1, 0x4005, 0xFA00000000000000)},
      {"0.1 is inexact input", {0x40, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, kNearest,
       ext(0, 0x3FFB, 0xCCCCCCCCCCCCCCCD, 0x0100)},
      {"0.1 toward zero", {0x40, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, kZero,
       ext(0, 0x3FFB, 0xCCCCCCCCCCCCCCCC, 0x0100)},
      {"all digits zero keep the sign", {0x80, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kNearest, ext(1, 0, 0)},
      {"infinity", {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kNearest, ext(0, 0x7FFF, kIntegerBit)},
      {"NaN", {0xFF, 0xFF, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 5}, kNearest, ext(1, 0x7FFF, 0xC000000000000005)},
      {"the largest packed exponent is well inside the range", {0x09, 0x99, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, kZero,
       ext(0, 0x4CF5, 0xC2D7C194B0FE2337, 0x0100)},
  };
  for (const auto& c : cases) EXPECT_EQ(packed_to_extended(c.bytes, c.mode), c.expected) << c.what;
}

// The digits are a 17-digit integer with the point after the first digit, so 1.5 is
// 15000000000000000 with exponent 0.
TEST(ExtendedDecimal, DecimalValue) {
  // 2^64 = 18446744073709551616 keeps 17 digits and drops 616: nearest gives ...552 and toward
  // zero ...551, and the negative number toward minus goes away from zero to ...552. Just below
  // 10^17, rounding up would need an 18th digit, so the digits fall back to 10^16 and the exponent
  // rises to 17. A value without decimal form is marked by kNoValue in the sign.
  const struct {
    const char* what;
    ExtendedValue v;
    R mode;
    DecimalValue expected;
  } cases[] = {
      {"1.5", ext(0, 0x3FFF, 0xC000000000000000), kNearest, {0, 15000000000000000, 0}},
      {"-2^64", ext(1, 0x403F, kIntegerBit), kNearest, {19, 18446744073709552, 1}},
      {"-2^64 toward minus", ext(1, 0x403F, kIntegerBit), kMinus, {19, 18446744073709552, 1}},
      {"-2^64 toward zero", ext(1, 0x403F, kIntegerBit), kZero, {19, 18446744073709551, 1}},
      {"1/3", ext(0, 0x3FFD, 0xAAAAAAAAAAAAAAAB), kNearest, {-1, 33333333333333333, 0}},
      {"rounding up to 10^17", ext(0, 0x4037, 0xB1A2BC2EC4FFFFFF), kPlus, {17, 10000000000000000, 0}},
      {"zero", ext(1, 0, 0), kNearest, {0, 0, 1}},
      {"infinity has no decimal value", ext(0, 0x7FFF, kIntegerBit), kNearest, {0, 0, kNoValue}},
      {"nor has an unnormal zero", ext(0, 0x1234, 0), kNearest, {0, 0, kNoValue}},
  };
  for (const auto& c : cases) {
    const DecimalValue d = extended_to_decimal(c.v, c.mode);
    EXPECT_EQ(d, c.expected) << c.what << ": " << d.digits << "e" << d.exponent;
  }
}

// The value is digits * 10^exponent. Far out of range the mode decides between infinity and the
// largest finite value, or between zero and the smallest denormal; the sign of the number is kept.
TEST(ExtendedDecimal, FromDecimalOverflowAndUnderflow) {
  // Zero digits give an exact zero whatever the exponent, with no status.
  EXPECT_EQ(decimal_to_extended(0, 0, 5, kNearest), ext(0, 0, 0));
  EXPECT_EQ(decimal_to_extended(0, 1, 5000, kNearest), ext(0, 0x7FFF, kIntegerBit, 0x1200));
  EXPECT_EQ(decimal_to_extended(0, 1, 5000, kZero), ext(0, 0x7FFE, kOnes, 0x1200));
  EXPECT_EQ(decimal_to_extended(1, 1, -5000, kNearest), ext(1, 0, 0, 0x0A00));
  // For a negative number, toward minus leads away from zero, so the result is the smallest
  // denormal and not -0.
  EXPECT_EQ(decimal_to_extended(1, 1, -5000, kMinus), ext(1, 0, 1, 0x0A00));
  // 1E+999, 10^1000 and 1E-999 sit well inside the extended range.
  EXPECT_EQ(decimal_to_extended(0, 1, 1000, kNearest).status, 0x0200);
  EXPECT_EQ(decimal_to_extended(0, 1, -999, kNearest).status, 0x0200);
  // The extreme exponents must not wrap in the scaling arithmetic: the largest has to end as an
  // overflow and the smallest as an underflow.
  EXPECT_EQ(decimal_to_extended(1, 7, std::numeric_limits<std::int32_t>::max(), kNearest),
            ext(1, 0x7FFF, kIntegerBit, 0x1200));
  EXPECT_EQ(decimal_to_extended(0, 7, std::numeric_limits<std::int32_t>::min(), kPlus), ext(0, 0, 1, 0x0A00));
  EXPECT_EQ(decimal_to_extended(0, 7, std::numeric_limits<std::int32_t>::min(), kNearest), ext(0, 0, 0, 0x0A00));
}

// Only the mantissa is shortened and the exponent range is not limited. At 24 bits the lowest kept
// bit is 1 << 40, so toward plus a lost low bit adds that much.
TEST(ExtendedRounding, MantissaToBits) {
  // All ones round up past the top bit, which leaves just the integer bit and the next exponent.
  // NaNs and zeros pass through without being rounded.
  const struct {
    const char* what;
    ExtendedValue v;
    unsigned bits;
    R mode;
    ExtendedValue expected;
    // Reported beside the value, whose own status the expected values leave unset.
    bool inexact;
  } cases[] = {
      {"drops a low bit", ext(0, 0x3FFF, kIntegerBit | 1), 24, kNearest, ext(0, 0x3FFF, kIntegerBit), true},
      {"toward plus keeps it", ext(0, 0x3FFF, kIntegerBit | 1), 24, kPlus,
       ext(0, 0x3FFF, kIntegerBit | (std::uint64_t{1} << 40)), true},
      {"carry into a new exponent", ext(1, 0x3FFF, kOnes), 24, kNearest, ext(1, 0x4000, kIntegerBit), true},
      {"exact", ext(0, 0x3FFF, 0xC000000000000000), 53, kNearest, ext(0, 0x3FFF, 0xC000000000000000), false},
      {"64 bits change nothing", ext(0, 0x3FFF, kOnes), 64, kNearest, ext(0, 0x3FFF, kOnes), false},
      {"NaN", ext(0, 0x7FFF, kOnes), 24, kNearest, ext(0, 0x7FFF, kOnes), false},
      {"zero", ext(1, 0, 0), 24, kNearest, ext(1, 0, 0), false},
  };
  for (const auto& c : cases) {
    const RoundedValue r = round_mantissa_to_bits(c.v, c.bits, c.mode);
    EXPECT_EQ(r.value, c.expected) << c.what;
    EXPECT_EQ(r.inexact, c.inexact) << c.what;
  }
}

TEST(ExtendedRounding, ConstantToControlPrecision) {
  // The list holds an adjustment of the last mantissa bit for each rounding mode: 0 for nearest
  // leaves ...235 and -1 toward zero gives ...234. The flag says that the constant is inexact,
  // which sets 0x0200 even if no bit is dropped.
  FpuConstant pi{ext(0, 0x4000, 0xC90FDAA22168C235), {0, -1, -1, 0}, true};
  // The top two bits of the mode byte choose the precision: 0x00 extended, 0x40 single, 0x80
  // double, and 0xC0 is taken as double as well. At single, pi's 0xC90FDA is followed by 0xA2,
  // more than half, so it goes up to 0xC90FDB.
  const struct {
    const char* what;
    FpuConstant c;
    std::uint8_t mode_byte;
    R mode;
    ExtendedValue expected;
  } cases[] = {
      {"extended, nearest adjustment", pi, 0x00, kNearest, ext(0, 0x4000, 0xC90FDAA22168C235, 0x0200)},
      {"extended, toward-zero adjustment", pi, 0x10, kZero, ext(0, 0x4000, 0xC90FDAA22168C234, 0x0200)},
      {"double", pi, 0x80, kNearest, ext(0, 0x4000, 0xC90FDAA22168C000, 0x0200)},
      {"double, precision code 3", pi, 0xC0, kNearest, ext(0, 0x4000, 0xC90FDAA22168C000, 0x0200)},
      {"single rounds up", pi, 0x40, kNearest, ext(0, 0x4000, 0xC90FDB0000000000, 0x0200)},
      {"unadjusted and exact", FpuConstant{ext(0, 0x3FFF, kIntegerBit, 0), {5, 5, 5, 5}, false}, 0x80, kNearest,
       ext(0, 0x3FFF, kIntegerBit)},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_fpcr_precision(c.c, c.mode_byte, c.mode), c.expected) << c.what;
}

TEST(ExtendedRounding, CompareWide) {
  using O = std::strong_ordering;
  // A wide value is a mantissa, the exponent of its bit 127 and a sticky flag for lost lower bits.
  // The mantissas have to be aligned first: kTop >> 1 with exponent 1 equals kTop with exponent 0.
  // The sticky flag counts only when the rest is equal.
  const struct {
    const char* what;
    WideValue a, b;
    O expected;
  } cases[] = {
      {"the same value normalised differently", {kTop, 0, false}, {kTop >> 1, 1, false}, O::equal},
      {"larger exponent", {kTop, 0, false}, {kTop, 1, false}, O::less},
      {"larger mantissa", {kTop | 1, 0, false}, {kTop, 0, false}, O::greater},
      {"the sticky bit decides last", {kTop, 0, true}, {kTop, 0, false}, O::greater},
      {"a smaller exponent loses whatever its low bits hold", {kTop, 0, false}, {~UInt128{0}, -1, true}, O::greater},
      {"128 places apart leave only the sticky bit", {kTop, 0, false}, {kTop, 200, false}, O::less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_wide(c.a, c.b), c.expected) << c.what;
    // Swapping the operands must give the opposite answer; 0 <=> x turns less into greater and
    // leaves equal alone.
    EXPECT_EQ(compare_wide(c.b, c.a), 0 <=> c.expected) << c.what << " reversed";
  }
}

// A single or double read into extended and written back in its own format
// comes back bit for bit.
TEST(ExtendedConversions, IeeeRoundTrips) {
  // A fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937_64 rng(0x68881);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    const auto single = static_cast<std::uint32_t>(bits);
    // An exponent field of ones is left out because a signalling NaN comes back with its quiet bit
    // set and would not match.
    if ((single & 0x7F800000) != 0x7F800000) {
      const FpuImmediate s = immediate(FpuFormat::Single, {static_cast<std::uint8_t>(single >> 24),
                                                          static_cast<std::uint8_t>(single >> 16),
                                                          static_cast<std::uint8_t>(single >> 8),
                                                          static_cast<std::uint8_t>(single)});
      // Written back toward minus here and toward plus for the double: the widened value is exact,
      // so a directed mode must have nothing to round.
      ASSERT_EQ(extended_to_f32_bits(fpu_immediate_to_extended(s, kNearest), kMinus), single) << std::hex << single;
    }
    if ((bits & 0x7FF0000000000000) != 0x7FF0000000000000) {
      FpuImmediate d;
      d.format = FpuFormat::Double;
      d.count = 8;
      // The shift falls from 56 to 0, which puts the most significant byte first as the immediate
      // expects.
      for (int b = 0; b < 8; ++b) d.bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (56 - 8 * b));
      ASSERT_EQ(extended_to_f64_bits(fpu_immediate_to_extended(d, kNearest), kPlus), bits) << std::hex << bits;
    }
  }
}

}  // namespace
}  // namespace vq::m68k
