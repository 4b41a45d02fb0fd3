// The arithmetic against the host: x87 long double for the extended forms,
// the host's IEEE double and single arithmetic for the double- and
// single-rounding forms on operands those formats hold exactly, and the C
// library's remainder, integer and scaling functions. Results must agree bit
// for bit, and the inexact flag with the host's, in every rounding mode.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>

#include "host_extended.hpp"
#include "vq/m68k/extended.hpp"
#include "vq/m68k/extended_arith.hpp"

namespace vq::m68k {
namespace {

using host::from_host;
using host::kModes;
using host::RoundingScope;
using host::to_host;

enum class Op : std::uint8_t { Add = 0x22, Sub = 0x28, Mul = 0x23, Div = 0x20, Sqrt = 0x04 };
constexpr Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Sqrt};

// Opcodes of the single- and double-rounding forms, by operation.
std::uint8_t narrow_opcode(Op op, bool single) {
  switch (op) {
    case Op::Add: return single ? 0x62 : 0x66;
    case Op::Sub: return single ? 0x68 : 0x6C;
    case Op::Mul: return single ? 0x63 : 0x67;
    case Op::Div: return single ? 0x60 : 0x64;
    case Op::Sqrt: return single ? 0x41 : 0x45;
  }
  return 0;
}

// Kept out of line so that the host rounds at run time, in its current mode.
template <typename T>
[[gnu::noinline]] T host_op(Op op, T a, T b) {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    case Op::Sqrt: return std::sqrt(b);
  }
  return 0;
}

// Normal operands whose results stay normal: exponents within ±2000, with
// pairs close enough to cancel, pairs 60 to 70 places apart (the smaller
// straddles the 128-bit window) and pairs beyond it (only a sticky bit is
// left); some mantissas with few bits so that results are often exact.
struct OperandPair {
  ExtendedValue a;
  ExtendedValue b;
};

OperandPair random_pair(std::mt19937_64& rng) {
  const auto mantissa = [&rng] {
    switch (rng() % 4) {
      case 0: return kIntegerBit | (rng() & 0xFFFF000000000000);
      case 1: return kIntegerBit | (rng() & 0x00000000000000FF) | (rng() << 62 >> 1);
      default: return kIntegerBit | rng();
    }
  };
  OperandPair p;
  p.a.mantissa = mantissa();
  p.b.mantissa = mantissa();
  p.a.sign = static_cast<std::uint8_t>(rng() & 1);
  p.b.sign = static_cast<std::uint8_t>(rng() & 1);
  p.a.exponent = static_cast<std::uint16_t>(0x3FFF - 2000 + rng() % 4000);
  std::int32_t gap = 0;
  switch (rng() % 4) {
    case 0: gap = static_cast<std::int32_t>(rng() % 5) - 2; break;
    case 1: gap = 60 + static_cast<std::int32_t>(rng() % 11); break;
    case 2: gap = 120 + static_cast<std::int32_t>(rng() % 20); break;
    default: gap = static_cast<std::int32_t>(rng() % 400) - 200; break;
  }
  if (rng() & 1) gap = -gap;
  p.b.exponent = static_cast<std::uint16_t>(p.a.exponent + gap);
  if (gap == 0 && rng() % 2 == 0) p.b.mantissa = p.a.mantissa ^ (rng() & 0xFF);  // deep cancellation
  return p;
}

void expect_same(const ExtendedValue& got, const ExtendedValue& want, bool host_inexact, const char* what, int mode,
                 const ExtendedValue& a, const ExtendedValue& b) {
  ASSERT_TRUE(got.sign == want.sign && got.exponent == want.exponent && got.mantissa == want.mantissa &&
              ((got.status & fp_status::kInex2) != 0) == host_inexact)
      << what << " mode " << mode << std::hex << ": a " << int{a.sign} << " $" << a.exponent << " $" << a.mantissa
      << ", b " << int{b.sign} << " $" << b.exponent << " $" << b.mantissa << " gives " << int{got.sign} << " $"
      << got.exponent << " $" << got.mantissa << " status $" << got.status << ", host " << int{want.sign} << " $"
      << want.exponent << " $" << want.mantissa << " inexact " << host_inexact;
}

TEST(ExtendedArithOracle, ExtendedFormsMatchHostLongDouble) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68881);
  for (const auto& m : kModes) {
    RoundingScope scope(m.host);
    for (int i = 0; i < 30000; ++i) {
      OperandPair p = random_pair(rng);
      for (const Op op : kOps) {
        ExtendedValue b = p.b;
        if (op == Op::Sqrt) b.sign = 0;
        std::feclearexcept(FE_ALL_EXCEPT);
        const long double host = host_op<long double>(op, to_host(p.a), to_host(b));
        const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
        const ExtendedValue got = fpu_operation(static_cast<std::uint8_t>(op), p.a, b, m.mode, kPrecisionExtended);
        expect_same(got, from_host(host), inexact, "extended", static_cast<int>(m.mode), p.a, b);
      }
    }
  }
}

// Products and quotients at the ends of the range overflow; the largest
// finite value of a directed mode must match the host's.
TEST(ExtendedArithOracle, OverflowMatchesHost) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68882);
  for (const auto& m : kModes) {
    RoundingScope scope(m.host);
    for (int i = 0; i < 5000; ++i) {
      ExtendedValue a;
      ExtendedValue b;
      a.mantissa = kIntegerBit | rng();
      b.mantissa = kIntegerBit | rng();
      a.sign = static_cast<std::uint8_t>(rng() & 1);
      b.sign = static_cast<std::uint8_t>(rng() & 1);
      a.exponent = static_cast<std::uint16_t>(0x7FFE - rng() % 4);
      b.exponent = static_cast<std::uint16_t>(i % 2 == 0 ? 0x3FFF + rng() % 4 : 0x3FFC + rng() % 4);
      for (const Op op : {Op::Add, Op::Mul, Op::Div}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const long double host = host_op<long double>(op, to_host(a), to_host(b));
        const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
        const bool overflow = std::fetestexcept(FE_OVERFLOW) != 0;
        const ExtendedValue got = fpu_operation(static_cast<std::uint8_t>(op), a, b, m.mode, kPrecisionExtended);
        expect_same(got, from_host(host), inexact, "overflow", static_cast<int>(m.mode), a, b);
        ASSERT_EQ((got.status & fp_status::kOvfl) != 0, overflow);
      }
    }
  }
}

// Operands a double or a single holds exactly, where the host's IEEE
// arithmetic rounds the exact result once, as the narrow forms must.
template <typename T>
void check_narrow_forms(bool single, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  constexpr unsigned kFraction = sizeof(T) == 8 ? 52 : 23;
  constexpr Bits kBias = sizeof(T) == 8 ? 1023 : 127;
  const auto random_value = [&](Bits exponent) {
    const Bits fraction = static_cast<Bits>(rng()) & ((Bits{1} << kFraction) - 1);
    const Bits sign = static_cast<Bits>(rng() & 1) << (sizeof(T) * 8 - 1);
    return std::bit_cast<T>(static_cast<Bits>(sign | (exponent << kFraction) | fraction));
  };
  for (const auto& m : kModes) {
    RoundingScope scope(m.host);
    for (int i = 0; i < 20000; ++i) {
      const auto ea = static_cast<Bits>(kBias - 30 + rng() % 60);
      const auto eb = static_cast<Bits>(i % 3 == 0 ? ea : kBias - 30 + rng() % 60);
      const T a = random_value(ea);
      T b = random_value(eb);
      for (const Op op : kOps) {
        if (op == Op::Sqrt) b = std::fabs(b);
        std::feclearexcept(FE_ALL_EXCEPT);
        const T host = host_op<T>(op, a, b);
        const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
        const ExtendedValue xa = from_host(static_cast<long double>(a));
        const ExtendedValue xb = from_host(static_cast<long double>(b));
        const ExtendedValue got = fpu_operation(narrow_opcode(op, single), xa, xb, m.mode, kPrecisionExtended);
        expect_same(got, from_host(static_cast<long double>(host)), inexact, single ? "single" : "double",
                    static_cast<int>(m.mode), xa, xb);
        // The control register's precision gives the same rounding.
        const std::uint8_t precision = single ? kPrecisionSingle : kPrecisionDouble;
        const ExtendedValue again = fpu_operation(static_cast<std::uint8_t>(op), xa, xb, m.mode, precision);
        ASSERT_EQ(again, got);
      }
    }
  }
}

TEST(ExtendedArithOracle, DoubleFormsMatchHostDouble) {
  REQUIRE_X87();
  check_narrow_forms<double>(false, 0x68040);
}

TEST(ExtendedArithOracle, SingleFormsMatchHostFloat) {
  REQUIRE_X87();
  check_narrow_forms<float>(true, 0x68060);
}

// Integer parts, remainders with their quotient bits, scaling and the
// exponent and mantissa parts against the C library, whose results here are
// exact or rounded by the current mode.
TEST(ExtendedArithOracle, IntegerRemainderAndScaleMatchLibm) {
  REQUIRE_X87();
  std::mt19937_64 rng(0x68020);
  for (const auto& m : kModes) {
    RoundingScope scope(m.host);
    for (int i = 0; i < 20000; ++i) {
      OperandPair p = random_pair(rng);
      ExtendedValue x = p.a;
      if (i % 2 == 0) x.exponent = static_cast<std::uint16_t>(0x3FFF - 3 + rng() % 70);  // around the integers
      const int mode = static_cast<int>(m.mode);

      std::feclearexcept(FE_ALL_EXCEPT);
      const long double whole = std::rint(to_host(x));
      expect_same(fpu_operation(0x01, x, x, m.mode, 0), from_host(whole), std::fetestexcept(FE_INEXACT) != 0,
                  "FINT", mode, x, x);
      std::feclearexcept(FE_ALL_EXCEPT);
      const long double truncated = std::trunc(to_host(x));
      const ExtendedValue intrz = fpu_operation(0x03, x, x, m.mode, 0);
      ASSERT_EQ(intrz.mantissa, from_host(truncated).mantissa);
      ASSERT_EQ(intrz.exponent, from_host(truncated).exponent);
      ASSERT_EQ(intrz.sign, from_host(truncated).sign);

      // Remainders are exact, so the host's mode does not matter; the
      // exponent gap is kept small enough for remquo's quotient bits.
      ExtendedValue y = p.b;
      y.exponent = static_cast<std::uint16_t>(x.exponent - 40 + rng() % 80);
      int host_quotient = 0;
      const long double rem = std::remquo(to_host(x), to_host(y), &host_quotient);
      const ExtendedValue frem = fpu_operation(0x25, x, y, m.mode, 0);
      expect_same(frem, from_host(rem), false, "FREM", mode, x, y);
      ASSERT_EQ(frem.quotient & 7u, static_cast<unsigned>(std::abs(host_quotient)) & 7u);
      if (host_quotient != 0) {
        ASSERT_EQ(frem.quotient_sign, host_quotient < 0 ? 1 : 0);
      }
      const ExtendedValue fmod = fpu_operation(0x21, x, y, m.mode, 0);
      expect_same(fmod, from_host(std::fmod(to_host(x), to_host(y))), false, "FMOD", mode, x, y);

      const int factor = static_cast<int>(rng() % 4000) - 2000;
      ExtendedValue f;
      f.sign = static_cast<std::uint8_t>(factor < 0 ? 1 : 0);
      if (factor != 0) {
        const auto magnitude = static_cast<std::uint64_t>(std::abs(factor));
        const auto lead = std::countl_zero(magnitude);
        f.mantissa = (magnitude << lead) | (rng() & ((std::uint64_t{1} << lead) - 1));  // and a fraction
        f.exponent = static_cast<std::uint16_t>(0x3FFF + 63 - lead);
      }
      expect_same(fpu_operation(0x26, x, f, m.mode, 0), from_host(std::scalbn(to_host(x), factor)), false,
                  "FSCALE", mode, x, f);

      const ExtendedValue exponent = fpu_operation(0x1E, x, x, m.mode, 0);
      expect_same(exponent, from_host(static_cast<long double>(std::ilogb(to_host(x)))), false, "FGETEXP", mode, x,
                  x);
      int binary = 0;
      const long double fraction = std::frexp(to_host(x), &binary) * 2;
      expect_same(fpu_operation(0x1F, x, x, m.mode, 0), from_host(fraction), false, "FGETMAN", mode, x, x);
    }
  }
}

}  // namespace
}  // namespace vq::m68k
