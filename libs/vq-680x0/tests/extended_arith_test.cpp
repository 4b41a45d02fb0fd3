// Extended-precision arithmetic on hand-worked cases: special operands, the
// signs of zero results, the exception bits, the remainder's quotient bits
// and the single- and double-rounding forms.
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>

#include "extended_values.hpp"
#include "vq/m68k/extended.hpp"
#include "vq/m68k/extended_arith.hpp"

namespace vq::m68k {

namespace {

using R = RoundingMode;
using namespace fp_status;
constexpr R kNearest = R::Nearest, kZero = R::TowardZero, kMinus = R::TowardMinus, kPlus = R::TowardPlus;
constexpr std::uint64_t kOnes = ~std::uint64_t{0};
constexpr std::uint64_t kBit = kIntegerBit;

using namespace testing_values;

// The exponent is biased by 0x3FFF and bit 63 of the mantissa weighs one, so 0x4000 with
// 0xC000000000000000 reads 1.5 * 2^1 = 3.
const ExtendedValue kThree = ext(0, 0x4000, 0xC000000000000000);
// Both constants share the mantissa 1.25; the exponent alone makes 1.25 * 4 = 5 and 1.25 * 2 =
// 2.5.
const ExtendedValue kFive = ext(0, 0x4001, 0xA000000000000000), kTwoAndHalf = ext(0, 0x4000, 0xA000000000000000);
const ExtendedValue kQuarter = ext(0, 0x3FFD, kBit);
// The low 11 mantissa bits are clear because a double carries only 53 of the 64 bits.
const ExtendedValue kMinusPoint3 = ext(1, 0x3FFD, 0x9999999999999800);  // -0.3 as a double
// 1 + 2^-63: its last bit is lost at every narrower precision.
const ExtendedValue kOneAndUlp = ext(0, 0x3FFF, kBit | 1);
// The quiet bit is clear and the sign is set, so a result shows whether the operation set the
// first while keeping the second and the payload 5.
const ExtendedValue kSignallingNan = ext(1, 0x7FFF, kBit | 5);
// The payload 7 differs from the 5 of the signalling NaN, so a result tells which operand's NaN
// came through.
const ExtendedValue kQuietNan = ext(0, 0x7FFF, kBit | kQuietBit | 7);

// One row of the tables below. One-operand operations read only the source; their rows mostly put
// 1 in the destination, where a mix-up of the operands would show in the result.
struct Case {
  const char* what;
  std::uint8_t opcode;
  ExtendedValue destination;
  ExtendedValue source;
  R mode;
  // 0 leaves the result at extended precision, 1 rounds it to single and 2 to double. Opcodes such
  // as FSDIV (0x60) carry their own precision and are run here with 0.
  std::uint8_t precision;
  ExtendedValue expected;  // with its status
  // Rows that leave out the two quotient fields still have them compared, so an operation other
  // than a remainder has to return zero in both.
  std::uint8_t quotient = 0;
  std::uint8_t quotient_sign = 0;
};

// Compares field by field, so a failure names the part that differs. The EXPECT forms let the
// remaining fields and rows run after a mismatch.
void check(const Case& c) {
  // The failing line is the same for every row, so the trace is what tells which row it was.
  SCOPED_TRACE(c.what);
  // The destination is the left operand: FSUB gives destination - source and FDIV gives
  // destination / source.
  const ExtendedValue got = fpu_operation(c.opcode, c.destination, c.source, c.mode, c.precision);
  // A zero's sign shows up in this field alone, since -0 and +0 have the same exponent and
  // mantissa.
  EXPECT_EQ(got.sign, c.expected.sign);
  EXPECT_EQ(got.exponent, c.expected.exponent) << std::hex << got.exponent;
  EXPECT_EQ(got.mantissa, c.expected.mantissa) << std::hex << got.mantissa;
  EXPECT_EQ(got.status, c.expected.status) << std::hex << got.status;
  EXPECT_EQ(got.quotient, c.quotient);
  EXPECT_EQ(got.quotient_sign, c.quotient_sign);
}

// An exact zero difference such as 3 - 3 is +0, but -0 when rounding toward minus, while -0 + -0
// stays -0 even toward plus. Only a nonzero dividend over zero gives a signed infinity with kDz; 0
// / 0 is an invalid operation and gives the default NaN.
TEST(ExtendedArith, SpecialOperandsAndSignsOfZero) {
  // FGETEXP of the smallest denormal fixes the weight of exponent 0: the value is 2^(-16383 - 63)
  // = 2^-16446, and 16446 = 2^14 * 0x807C / 0x8000. FSCALE cuts its factor to an integer, so 3 by
  // 2.5 is 3 * 2^2 = 12; the factors of 2^40 do not fit 32 bits and must still end in underflow or
  // overflow. An opcode that is not handled is reported through kNoValue in the sign.
  const Case cases[] = {
      {"FSUB of equal values", 0x28, kThree, kThree, kNearest, 0, kPlusZero},
      {"FSUB of equal values toward minus", 0x28, kThree, kThree, kMinus, 0, kMinusZero},
      {"FADD of -0 and -0", 0x22, kMinusZero, kMinusZero, kPlus, 0, kMinusZero},
      {"FADD of +0 and -0 toward minus", 0x22, kPlusZero, kMinusZero, kMinus, 0, kMinusZero},
      {"FADD of +0 and -0", 0x22, kPlusZero, kMinusZero, kNearest, 0, kPlusZero},
      {"FADD of opposite infinities", 0x22, kPlusInf, kMinusInf, kNearest, 0, kDefaultNan},
      {"FSUB of equal infinities", 0x28, kPlusInf, kPlusInf, kNearest, 0, kDefaultNan},
      {"FADD of infinity and a number", 0x22, kThree, kMinusInf, kNearest, 0, kMinusInf},
      {"FDIV of 1 by +0", 0x20, kOne, kPlusZero, kNearest, 0, ext(0, 0x7FFF, kBit, kDz)},
      {"FDIV of -1 by +0", 0x20, kMinusOne, kPlusZero, kNearest, 0, ext(1, 0x7FFF, kBit, kDz)},
      {"FDIV of 0 by 0", 0x20, kPlusZero, kMinusZero, kNearest, 0, kDefaultNan},
      {"FDIV of infinities", 0x20, kPlusInf, kMinusInf, kNearest, 0, kDefaultNan},
      {"FDIV of a number by infinity", 0x20, kMinusOne, kPlusInf, kNearest, 0, kMinusZero},
      {"FMUL of infinity by 0", 0x23, kMinusZero, kPlusInf, kNearest, 0, kDefaultNan},
      {"FMUL of -0 by a number", 0x23, kMinusZero, kThree, kNearest, 0, kMinusZero},
      {"FSQRT of -0", 0x04, kOne, kMinusZero, kNearest, 0, kMinusZero},
      {"FSQRT of -1", 0x04, kOne, kMinusOne, kNearest, 0, kDefaultNan},
      {"FSQRT of -infinity", 0x04, kOne, kMinusInf, kNearest, 0, kDefaultNan},
      {"FSQRT of +infinity", 0x04, kOne, kPlusInf, kNearest, 0, kPlusInf},
      {"FABS of -0 and -infinity", 0x18, kOne, kMinusInf, kNearest, 0, kPlusInf},
      {"FNEG of +0", 0x1A, kOne, kPlusZero, kNearest, 0, kMinusZero},
      {"FGETEXP of 1", 0x1E, kOne, kOne, kNearest, 0, kPlusZero},
      {"FGETEXP of 0.25", 0x1E, kOne, kQuarter, kNearest, 0, ext(1, 0x4000, kBit)},
      {"FGETEXP of a denormal", 0x1E, kOne, ext(0, 0, 1), kNearest, 0, ext(1, 0x400D, 0x807C000000000000)},
      {"FGETEXP of infinity", 0x1E, kOne, kMinusInf, kNearest, 0, kDefaultNan},
      {"FGETMAN of -5", 0x1F, kOne, ext(1, 0x4001, 0xA000000000000000), kNearest, 0,
       ext(1, 0x3FFF, 0xA000000000000000)},
      {"FGETMAN of an unnormal", 0x1F, kOne, ext(0, 0x4005, 0x0300000000000000), kNearest, 0,
       ext(0, 0x3FFF, 0xC000000000000000)},
      {"FGETMAN of -0", 0x1F, kOne, kMinusZero, kNearest, 0, kMinusZero},
      {"FSCALE of 3 by 2.5", 0x26, kThree, kTwoAndHalf, kNearest, 0, ext(0, 0x4002, 0xC000000000000000)},
      {"FSCALE of 3 by -2^40", 0x26, kThree, ext(1, 0x4027, kBit), kPlus, 0, ext(0, 0, 1, kUnfl | kInex2)},
      {"FSCALE of 3 by 2^40 toward zero", 0x26, kThree, ext(0, 0x4027, kBit), kZero, 0,
       ext(0, 0x7FFE, kOnes, kOvfl | kInex2)},
      {"FSCALE by infinity", 0x26, kThree, kPlusInf, kNearest, 0, kDefaultNan},
      {"FSCALE of -0", 0x26, kMinusZero, kThree, kNearest, 0, kMinusZero},
      {"FMOVE is not handled", 0x00, kOne, kOne, kNearest, 0, ext(kNoValue, 0, 0)},
      {"FSINCOS is not handled", 0x30, kOne, kOne, kNearest, 0, ext(kNoValue, 0, 0)},
      {"FCMP is not handled", 0x38, kOne, kOne, kNearest, 0, ext(kNoValue, 0, 0)},
      {"FTST is not handled", 0x3A, kOne, kOne, kNearest, 0, ext(kNoValue, 0, 0)},
  };
  for (const auto& c : cases) check(c);
}

// A NaN in the destination wins over one in the source. A signalling NaN gets its quiet bit set
// and raises kSnan, but keeps its sign and payload. The check has to come before FSUB or FNEG
// flips a sign: otherwise the source NaN, negative here, would come out of FSUB positive.
TEST(ExtendedArith, NansComeOutQuietDestinationFirst) {
  const Case cases[] = {
      {"signalling source", 0x22, kOne, kSignallingNan, kNearest, 0, ext(1, 0x7FFF, kBit | kQuietBit | 5, kSnan)},
      {"quiet destination first", 0x20, kQuietNan, kSignallingNan, kNearest, 0, kQuietNan},
      {"FSUB leaves a NaN source's sign", 0x28, kOne, kSignallingNan, kNearest, 0,
       ext(1, 0x7FFF, kBit | kQuietBit | 5, kSnan)},
      {"FNEG leaves a NaN's sign", 0x1A, kOne, kQuietNan, kNearest, 0, kQuietNan},
      {"FREM of a NaN", 0x25, kSignallingNan, kThree, kNearest, 0, ext(1, 0x7FFF, kBit | kQuietBit | 5, kSnan)},
      {"FSQRT of a NaN", 0x04, kOne, kQuietNan, kNearest, 0, kQuietNan},
      {"FINT of a NaN", 0x01, kOne, kSignallingNan, kNearest, 0, ext(1, 0x7FFF, kBit | kQuietBit | 5, kSnan)},
  };
  for (const auto& c : cases) check(c);
}

// The discarded fraction sets kInex2 even when the result is zero, so FINT of -0.3 to nearest is
// an inexact -0, while FINT of -0 is exact. A result of zero keeps the sign of the source.
TEST(ExtendedArith, IntegerParts) {
  // 0.6 is 1.2 * 2^-1; the endless 0x999... is rounded up in its last digit.
  const ExtendedValue point6 = ext(0, 0x3FFE, 0x999999999999999A);
  // Exactly halfway between 0 and 1, so rounding to nearest has to pick the even 0, where 0.6 goes
  // up to 1.
  const ExtendedValue half = ext(0, 0x3FFE, kBit);
  // At exponent 0x403E the lowest mantissa bit weighs one, so 2^63 + 1 has no fraction to drop and
  // must pass unchanged. A zero mantissa under a nonzero exponent is not taken as zero but gives
  // the default NaN.
  const Case cases[] = {
      {"FINT of 2.5 to nearest", 0x01, kOne, kTwoAndHalf, kNearest, 0, ext(0, 0x4000, kBit, kInex2)},
      {"FINT of 2.5 toward plus", 0x01, kOne, kTwoAndHalf, kPlus, 0, ext(0, 0x4000, 0xC000000000000000, kInex2)},
      {"FINTRZ of 2.5 whatever the mode", 0x03, kOne, kTwoAndHalf, kPlus, 0, ext(0, 0x4000, kBit, kInex2)},
      {"FINT of -0.3 toward plus", 0x01, kOne, kMinusPoint3, kPlus, 0, ext(1, 0, 0, kInex2)},
      {"FINT of -0.3 toward minus", 0x01, kOne, kMinusPoint3, kMinus, 0, ext(1, 0x3FFF, kBit, kInex2)},
      {"FINT of -0.3 to nearest", 0x01, kOne, kMinusPoint3, kNearest, 0, ext(1, 0, 0, kInex2)},
      {"FINT of 0.6 to nearest", 0x01, kOne, point6, kNearest, 0, ext(0, 0x3FFF, kBit, kInex2)},
      {"FINT of 0.5 to nearest", 0x01, kOne, half, kNearest, 0, ext(0, 0, 0, kInex2)},
      {"FINT of 0.6 toward plus", 0x01, kOne, point6, kPlus, 0, ext(0, 0x3FFF, kBit, kInex2)},
      {"FINT of 0.6 toward zero", 0x01, kOne, point6, kZero, 0, ext(0, 0, 0, kInex2)},
      {"FINT of an integer", 0x01, kOne, kFive, kNearest, 0, kFive},
      {"FINT of 2^63 + 1", 0x01, kOne, ext(0, 0x403E, kBit | 1), kNearest, 0, ext(0, 0x403E, kBit | 1)},
      {"FINT of -0 is exact", 0x01, kOne, kMinusZero, kNearest, 0, kMinusZero},
      {"FINT of an unnormal zero", 0x01, kOne, ext(0, 0x4000, 0), kNearest, 0, kDefaultNan},
      {"FINT of infinity", 0x01, kOne, kMinusInf, kNearest, 0, kMinusInf},
  };
  for (const auto& c : cases) check(c);
}

// FREM rounds the quotient to nearest and FMOD cuts it: 5 / 3 = 1.67 gives 5 - 2 * 3 = -1 for the
// first and 5 - 1 * 3 = 2 for the second. A tie goes to the even quotient, so 7 / 2 = 3.5 takes 4
// and leaves -1, while 5 / 2 = 2.5 takes 2 and leaves 1.
TEST(ExtendedArith, RemaindersAndQuotientBits) {
  const ExtendedValue minus_five = ext(1, 0x4001, 0xA000000000000000);
  const ExtendedValue seven = ext(0, 0x4001, 0xE000000000000000);
  // 0.9 is 1.8 * 2^-1. Taking 1 away is exact, so the expected -0.1 ends in 0xCD0: the cut-off
  // tail of this constant moved up three places, not a rounded tenth.
  const ExtendedValue point9 = ext(0, 0x3FFE, 0xE666666666666666);
  // The quotient field holds the low seven bits: 2^200 / 3 has the binary pattern 1010101 at its
  // end, which is 0x55. The quotient's sign is set when the operand signs differ, even for a zero
  // quotient or a NaN result. A zero remainder takes the dividend's sign, so -6 by 3 gives -0.
  const Case cases[] = {
      {"FREM of 5 by 3", 0x25, kFive, kThree, kNearest, 0, kMinusOne, 2, 0},
      {"FMOD of 5 by 3", 0x21, kFive, kThree, kNearest, 0, kTwo, 1, 0},
      {"FMOD of -5 by 3", 0x21, minus_five, kThree, kNearest, 0, ext(1, 0x4000, kBit), 1, 1},
      {"FREM of 7 by 2, a tie to the even quotient", 0x25, seven, kTwo, kNearest, 0, kMinusOne, 4, 0},
      {"FREM of 5 by 2, a tie kept at the even quotient", 0x25, kFive, kTwo, kNearest, 0, kOne, 2, 0},
      {"FMOD of 6 by 3 is a signed zero", 0x21, ext(1, 0x4001, 0xC000000000000000), kThree, kNearest, 0,
       kMinusZero, 2, 1},
      {"FREM of 0.9 by 1 goes below zero", 0x25, point9, kOne, kNearest, 0, ext(1, 0x3FFB, 0xCCCCCCCCCCCCCCD0), 1, 0},
      {"FREM of 0.5 by 1 stays", 0x25, ext(0, 0x3FFE, kBit), kOne, kNearest, 0, ext(0, 0x3FFE, kBit), 0, 0},
      {"FMOD of 0.9 by 1 stays", 0x21, point9, kOne, kNearest, 0, point9, 0, 0},
      {"FMOD of 2^200 by 3", 0x21, ext(0, 0x3FFF + 200, kBit), kThree, kNearest, 0, kOne, 0x55, 0},
      {"FMOD by infinity", 0x21, kFive, kMinusInf, kNearest, 0, kFive, 0, 1},
      {"FMOD by zero", 0x21, kFive, kMinusZero, kNearest, 0, kDefaultNan, 0, 1},
      {"FREM of infinity", 0x25, kMinusInf, kThree, kNearest, 0, kDefaultNan, 0, 1},
      {"FREM of -0", 0x25, kMinusZero, kThree, kNearest, 0, kMinusZero, 0, 1},
      // Computed in extended precision, then rounded to single: 1 + 2^-62
      // comes from the remainder and loses its last bit.
      {"FMOD then rounded to single", 0x21, ext(0, 0x4000, 0xC000000000000001), kTwo,
       kNearest, 1, ext(0, 0x3FFF, kBit, kInex2), 1, 0},
  };
  for (const auto& c : cases) check(c);
}

// The single and double forms must round once, straight to their own width. FSGLMUL instead cuts
// its operands to 24 bits first: 1.5 with low bits set squares to exactly 2.25, where FMUL keeps
// the bits and is inexact.
TEST(ExtendedArith, NarrowPrecisionsAndSingleForms) {
  const ExtendedValue low_bits = ext(0, 0x3FFF, 0xC00000FFFFFFFFFF);  // 1.5 and 40 low bits
  // The exponent is 0x4400 - 0x3FFF = 1025, and a double ends below 2^1024. Toward zero the
  // overflow stops at the largest double, 53 one bits at exponent 0x43FE.
  const ExtendedValue huge = ext(0, 0x4400, kBit);                     // beyond the double range
  // 2^-143 at single precision lies below the smallest normal 2^-126 yet fits a single denormal
  // exactly, so kUnfl comes without kInex2. The root of the smallest denormal is exact too: half
  // of -16446 is -8223, stored as 0x1FE0.
  const Case cases[] = {
      {"FSGLMUL ignores the low 40 bits", 0x27, low_bits, low_bits, kNearest, 0, ext(0, 0x4000, 0x9000000000000000)},
      {"FSGLMUL rounds to 24 bits", 0x27, ext(0, 0x3FFF, 0xFFFFFF0000000000), ext(0, 0x3FFF, 0xFFFFFF0000000000),
       kNearest, 0, ext(0, 0x4000, 0xFFFFFE0000000000, kInex2)},
      {"FMUL keeps them", 0x23, low_bits, low_bits, kNearest, 0, ext(0, 0x4000, 0x900001800000FFFE, kInex2)},
      {"FSGLDIV rounds to 24 bits with no floor", 0x24, kOne, kThree, kNearest, 0, ext(0, 0x3FFD, 0xAAAAAB0000000000, kInex2)},
      {"FSDIV", 0x60, kOne, kThree, kNearest, 0, ext(0, 0x3FFD, 0xAAAAAB0000000000, kInex2)},
      {"FDDIV", 0x64, kOne, kThree, kZero, 0, ext(0, 0x3FFD, 0xAAAAAAAAAAAAA800, kInex2)},
      {"FDIV at double precision", 0x20, kOne, kThree, kZero, 2, ext(0, 0x3FFD, 0xAAAAAAAAAAAAA800, kInex2)},
      {"FSADD", 0x62, kOneAndUlp, kPlusZero, kPlus, 0, ext(0, 0x3FFF, 0x8000010000000000, kInex2)},
      {"FADD at single precision", 0x22, kOneAndUlp, kPlusZero, kPlus, 1, ext(0, 0x3FFF, 0x8000010000000000, kInex2)},
      {"FDSUB", 0x6C, kOneAndUlp, kMinusZero, kMinus, 0, ext(0, 0x3FFF, kBit, kInex2)},
      {"FSMUL overflows at single", 0x63, huge, kOne, kNearest, 0, ext(0, 0x7FFF, kBit, kOvfl | kInex2)},
      {"FDMUL overflows toward zero", 0x67, huge, kOne, kZero, 0, ext(0, 0x43FE, 0xFFFFFFFFFFFFF800, kOvfl | kInex2)},
      {"FSMOVE", 0x40, kOne, kOneAndUlp, kPlus, 0, ext(0, 0x3FFF, 0x8000010000000000, kInex2)},
      {"FDMOVE of infinity", 0x44, kOne, kMinusInf, kPlus, 0, kMinusInf},
      {"FSABS", 0x58, kOne, ext(1, 0x3FFF, kBit | 1), kNearest, 0, ext(0, 0x3FFF, kBit, kInex2)},
      {"FDNEG", 0x5E, kOne, kOneAndUlp, kMinus, 0, ext(1, 0x3FFF, 0x8000000000000800, kInex2)},
      {"FNEG at extended precision is exact", 0x1A, kOne, kOneAndUlp, kMinus, 0, ext(1, 0x3FFF, kBit | 1)},
      {"FSSQRT of 2", 0x41, kOne, kTwo, kNearest, 0, ext(0, 0x3FFF, 0xB504F30000000000, kInex2)},
      {"FDSQRT of 2", 0x45, kOne, kTwo, kNearest, 0, ext(0, 0x3FFF, 0xB504F333F9DE6800, kInex2)},
      {"FSQRT of 2", 0x04, kOne, kTwo, kNearest, 0, ext(0, 0x3FFF, 0xB504F333F9DE6484, kInex2)},
      {"FSQRT of 4 is exact", 0x04, kOne, ext(0, 0x4001, kBit), kNearest, 0, kTwo},
      {"FSQRT of a denormal", 0x05, kOne, ext(0, 0, 1), kNearest, 0, ext(0, 0x1FE0, kBit)},
      {"FADD that underflows at single", 0x22, ext(0, 0x3F70, kBit), kPlusZero, kNearest, 1,
       ext(0, 0x3F70, kBit, kUnfl)},
  };
  for (const auto& c : cases) check(c);
}

// Signs play no part, so -infinity is greater than 5.
TEST(ExtendedArith, CompareMagnitude) {
  EXPECT_EQ(fpu_compare_magnitude(kMinusInf, kFive), std::strong_ordering::greater);
  EXPECT_EQ(fpu_compare_magnitude(kMinusZero, kPlusZero), std::strong_ordering::equal);
  // Mantissas without bit 63 have to be normalised before the exponents are compared: this one
  // shares the exponent 0x4000 with 3 but is only 0.1875.
  EXPECT_EQ(fpu_compare_magnitude(ext(1, 0x4000, 0x0C00000000000000), kThree), std::strong_ordering::less);
  // 0.75 * 2^-3 and 1.5 * 2^-4 are the same number although both fields differ.
  EXPECT_EQ(fpu_compare_magnitude(ext(0, 0x3FFC, 0x6000000000000000), ext(1, 0x3FFB, 0xC000000000000000)),
            std::strong_ordering::equal);
  EXPECT_EQ(fpu_compare_magnitude(kOneAndUlp, kOne), std::strong_ordering::greater);
}

}  // namespace
}  // namespace vq::m68k
