// The arithmetic operations of the FPU and the operation-code dispatch.
//
// Operands are unpacked to a normalised 64-bit mantissa and the unbiased
// exponent of its bit 63 (a denormal's exponent field 0 weighs as biased 0,
// as in the conversions); results are formed exactly, or in 128 bits with a
// sticky bit, and rounded once by round_and_pack.
#include "vq/m68k/extended_arith.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "fpu/extended_parts.hpp"
#include "fpu/extended_transcendental.hpp"

namespace vq::m68k {

namespace {

using detail::from_integer;
using detail::infinity_value;
using detail::make_value;
using detail::operand_error;
using detail::quiet_nan;
using detail::zero_value;
using fp_status::kDz;
using fp_status::kInex2;

constexpr std::array<unsigned, 4> kPrecisionBits = {kExtendedBits, kSingleBits, kDoubleBits, kDoubleBits};
constexpr std::array<std::int32_t, 4> kPrecisionFloors = {kExtendedFloor, kSingleFloor, kDoubleFloor,
                                                          kDoubleFloor};
constexpr std::uint64_t kSingleMantissaMask = 0xFFFFFF0000000000;

struct Unpacked {
  std::uint64_t mantissa = 0;  // bit 63 set
  std::int32_t exponent = 0;   // unbiased exponent of bit 63
  std::uint8_t sign = 0;
};

// Only for a finite value with a non-zero mantissa.
Unpacked unpack(const ExtendedValue& v) {
  const auto lead = std::countl_zero(v.mantissa);
  return {v.mantissa << lead, static_cast<std::int32_t>(v.exponent) - kExtendedBias - lead, v.sign};
}

bool is_finite_zero(const ExtendedValue& v) { return v.exponent != kExtendedMaxExponent && v.mantissa == 0; }
bool is_finite_nonzero(const ExtendedValue& v) { return v.exponent != kExtendedMaxExponent && v.mantissa != 0; }

// The value alone: no status or quotient carried over from an operand.
ExtendedValue plain(const ExtendedValue& v) { return make_value(v.mantissa, v.exponent, v.sign, 0); }

ExtendedValue with_sign(const ExtendedValue& v, std::uint8_t sign) {
  ExtendedValue out = plain(v);
  out.sign = sign;
  return out;
}

std::optional<ExtendedValue> nan_operand(const ExtendedValue& a) {
  if (a.is_nan()) return quiet_nan(a);
  return std::nullopt;
}

// The destination is examined first.
std::optional<ExtendedValue> nan_operand(const ExtendedValue& a, const ExtendedValue& b) {
  if (a.is_nan()) return quiet_nan(a);
  if (b.is_nan()) return quiet_nan(b);
  return std::nullopt;
}

std::uint8_t sign_xor(const ExtendedValue& a, const ExtendedValue& b) {
  return static_cast<std::uint8_t>((a.sign ^ b.sign) & 1u);
}

ExtendedValue pack(const Unpacked& u, RoundingMode mode, unsigned bits, std::int32_t floor) {
  return round_and_pack(u.exponent, UInt128{u.mantissa} << 64, false, false, u.sign, mode, bits, floor);
}

// NaNs, infinities and zeros as they are; any other value rounded.
ExtendedValue round_finite(const ExtendedValue& v, RoundingMode mode, unsigned bits, std::int32_t floor) {
  if (!is_finite_nonzero(v)) return plain(v);
  return pack(unpack(v), mode, bits, floor);
}

// A result computed in extended precision, rounded again to a narrower
// precision; the new status bits join the old.
ExtendedValue narrow(const ExtendedValue& v, RoundingMode mode, std::uint8_t precision) {
  const std::uint8_t index = precision & 3u;
  if (index == kPrecisionExtended || !is_finite_nonzero(v)) return v;
  ExtendedValue out = pack(unpack(v), mode, kPrecisionBits[index], kPrecisionFloors[index]);
  out.status |= v.status;
  out.quotient = v.quotient;
  out.quotient_sign = v.quotient_sign;
  return out;
}

// The factor of FSCALE, truncated toward zero and clamped to 32 bits.
std::int64_t scale_factor(const ExtendedValue& factor) {
  if (factor.mantissa == 0) return 0;
  const Unpacked u = unpack(factor);
  if (u.exponent < 0) return 0;
  if (u.exponent >= 31) {
    return u.sign == 1 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
  }
  const auto magnitude = static_cast<std::int64_t>(u.mantissa >> (63 - u.exponent));
  return u.sign == 1 ? -magnitude : magnitude;
}

UInt128 isqrt128(UInt128 n) {
  UInt128 x = UInt128{1} << 64;  // above the root of any 128-bit value
  for (;;) {
    const UInt128 y = (x + n / x) / 2;
    if (y >= x) return x;
    x = y;
  }
}


// A 128-bit mantissa with bit 127 set and the exponent of that bit.
struct Wide {
  UInt128 mantissa = 0;
  std::int32_t exponent = 0;
  std::uint8_t sign = 0;
};

// The exact sum of two non-zero values, rounded once.
ExtendedValue add_wide(Wide big, Wide small, RoundingMode mode, unsigned bits, std::int32_t floor) {
  if (small.exponent > big.exponent || (small.exponent == big.exponent && small.mantissa > big.mantissa)) {
    std::swap(big, small);
  }
  const std::int64_t gap = std::int64_t{big.exponent} - small.exponent;
  UInt128 aligned = 0;
  bool sticky = false;
  if (gap >= 128) {
    sticky = true;
  } else {
    const auto n = static_cast<unsigned>(gap);
    aligned = n == 0 ? small.mantissa : small.mantissa >> n;
    sticky = n != 0 && (small.mantissa & ((UInt128{1} << n) - 1)) != 0;
  }
  if (big.sign == small.sign) {
    const UInt128 sum = big.mantissa + aligned;
    return round_and_pack(big.exponent, sum, sum < big.mantissa, sticky, big.sign, mode, bits, floor);
  }
  // Bits of the smaller operand lost below the 128 make the exact
  // difference a little less than the one formed: one unit less, with the
  // sticky bit standing for the part of a unit above it.
  UInt128 difference = big.mantissa - aligned;
  if (sticky) --difference;
  if (difference == 0 && !sticky) return zero_value(mode == RoundingMode::TowardMinus ? 1 : 0, 0);
  return round_and_pack(big.exponent, difference, false, sticky, big.sign, mode, bits, floor);
}

}  // namespace

std::strong_ordering fpu_compare_magnitude(const ExtendedValue& a, const ExtendedValue& b) {
  const auto rank = [](const ExtendedValue& v) { return v.exponent == kExtendedMaxExponent ? 2 : v.mantissa == 0 ? 0 : 1; };
  const int ra = rank(a);
  const int rb = rank(b);
  if (ra != 1 || rb != 1) return ra <=> rb;
  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  if (ua.exponent != ub.exponent) return ua.exponent <=> ub.exponent;
  return ua.mantissa <=> ub.mantissa;
}

ExtendedValue fpu_add(const ExtendedValue& a, const ExtendedValue& b, RoundingMode mode, unsigned bits,
                      std::int32_t floor) {
  if (auto nan = nan_operand(a, b)) return *nan;
  if (a.is_infinity() && b.is_infinity()) return a.sign != b.sign ? operand_error() : plain(a);
  if (a.is_infinity()) return plain(a);
  if (b.is_infinity()) return plain(b);
  const bool a_zero = a.mantissa == 0;
  const bool b_zero = b.mantissa == 0;
  if (a_zero && b_zero) {
    const bool negative = (a.sign == 1 && b.sign == 1) || (a.sign != b.sign && mode == RoundingMode::TowardMinus);
    return zero_value(negative ? 1 : 0, 0);
  }
  if (a_zero) return round_finite(b, mode, bits, floor);
  if (b_zero) return round_finite(a, mode, bits, floor);

  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  return add_wide({UInt128{ua.mantissa} << 64, ua.exponent, ua.sign}, {UInt128{ub.mantissa} << 64, ub.exponent, ub.sign},
                  mode, bits, floor);
}

ExtendedValue fpu_mul(const ExtendedValue& a, const ExtendedValue& b, RoundingMode mode, unsigned bits,
                      std::int32_t floor, std::uint64_t mask) {
  if (auto nan = nan_operand(a, b)) return *nan;
  const std::uint8_t sign = sign_xor(a, b);
  if ((a.is_infinity() && is_finite_zero(b)) || (b.is_infinity() && is_finite_zero(a))) return operand_error();
  if (a.is_infinity() || b.is_infinity()) return infinity_value(sign, 0);
  if (a.mantissa == 0 || b.mantissa == 0) return zero_value(sign, 0);
  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  const UInt128 product = UInt128{ua.mantissa & mask} * (ub.mantissa & mask);
  return round_and_pack(ua.exponent + ub.exponent + 1, product, false, false, sign, mode, bits, floor);
}

ExtendedValue fused_mul_add(const ExtendedValue& a, const ExtendedValue& b, const ExtendedValue& c, RoundingMode mode) {
  if (auto nan = nan_operand(a, b)) return *nan;
  if (auto nan = nan_operand(c)) return *nan;
  const std::uint8_t sign = sign_xor(a, b);
  if ((a.is_infinity() && is_finite_zero(b)) || (b.is_infinity() && is_finite_zero(a))) return operand_error();
  if (a.is_infinity() || b.is_infinity()) {
    if (c.is_infinity() && c.sign != sign) return operand_error();
    return infinity_value(sign, 0);
  }
  if (a.mantissa == 0 || b.mantissa == 0) return fpu_add(zero_value(sign, 0), c, mode, kExtendedBits, 0);
  if (c.is_infinity()) return plain(c);
  if (c.mantissa == 0) return fpu_mul(a, b, mode, kExtendedBits, 0);
  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  const Unpacked uc = unpack(c);
  UInt128 product = UInt128{ua.mantissa} * ub.mantissa;
  std::int32_t exponent = ua.exponent + ub.exponent + 1;
  if ((product >> 127) == 0) {
    product <<= 1;
    --exponent;
  }
  return add_wide({product, exponent, sign}, {UInt128{uc.mantissa} << 64, uc.exponent, uc.sign}, mode, kExtendedBits,
                  0);
}

ExtendedValue fpu_div(const ExtendedValue& dividend, const ExtendedValue& divisor, RoundingMode mode,
                      unsigned bits, std::int32_t floor) {
  if (auto nan = nan_operand(dividend, divisor)) return *nan;
  const std::uint8_t sign = sign_xor(dividend, divisor);
  if ((is_finite_zero(dividend) && is_finite_zero(divisor)) || (dividend.is_infinity() && divisor.is_infinity())) {
    return operand_error();
  }
  if (dividend.is_infinity()) return infinity_value(sign, 0);
  if (is_finite_zero(divisor)) return infinity_value(sign, kDz);
  if (divisor.is_infinity() || dividend.mantissa == 0) return zero_value(sign, 0);
  const Unpacked ua = unpack(dividend);
  const Unpacked ub = unpack(divisor);
  // Two 64-bit quotient digits of (dividend mantissa × 2^63) ÷ divisor
  // mantissa: the first is below 2^64 because the dividend's mantissa is
  // below twice the divisor's.
  const UInt128 numerator = UInt128{ua.mantissa} << 63;
  const UInt128 high = numerator / ub.mantissa;
  const UInt128 rest = numerator % ub.mantissa;
  const UInt128 low = (rest << 64) / ub.mantissa;
  const bool sticky = ((rest << 64) % ub.mantissa) != 0;
  return round_and_pack(ua.exponent - ub.exponent, (high << 64) | low, false, sticky, sign, mode, bits, floor);
}

ExtendedValue fpu_sqrt(const ExtendedValue& x, RoundingMode mode, unsigned bits, std::int32_t floor) {
  if (auto nan = nan_operand(x)) return *nan;
  if (x.mantissa == 0 && x.exponent != kExtendedMaxExponent) return plain(x);
  if (x.sign == 1) return operand_error();
  if (x.is_infinity()) return plain(x);
  const Unpacked u = unpack(x);
  // value = n × 2^(e − 127) with e − 127 even; the root's bit 64 then
  // weighs 2^((e − 127) / 2).
  const bool odd = (u.exponent & 1) != 0;
  const UInt128 n = odd ? UInt128{u.mantissa} << 64 : UInt128{u.mantissa} << 63;
  const std::int32_t half = (odd ? u.exponent - 127 : u.exponent - 126) / 2;
  const UInt128 root = isqrt128(n);
  const UInt128 left = n - root * root;
  // The integer root alone has no round bit: the root lies above root + 1/2
  // exactly when the remainder exceeds the root (never on it), and bit 0
  // stands for whatever lies below.
  UInt128 wide = root << 64;
  if (left > root) wide |= UInt128{1} << 63;
  if (left != 0) wide |= 1;
  return round_and_pack(half + 63, wide, false, false, 0, mode, bits, floor);
}

ExtendedValue fpu_int(const ExtendedValue& x, RoundingMode mode) {
  if (auto nan = nan_operand(x)) return *nan;
  if (x.is_infinity()) return plain(x);
  if (x.mantissa == 0) return x.exponent != 0 ? operand_error() : plain(x);
  const Unpacked u = unpack(x);
  if (u.exponent >= 63) return plain(x);
  if (u.exponent < 0) {
    const bool negative = u.sign == 1;
    bool one = false;
    switch (mode) {
      case RoundingMode::Nearest: one = u.exponent == -1 && u.mantissa > kIntegerBit; break;
      case RoundingMode::TowardZero: one = false; break;
      case RoundingMode::TowardMinus: one = negative; break;
      case RoundingMode::TowardPlus: one = !negative; break;
    }
    return one ? make_value(kIntegerBit, kExtendedBias, u.sign, kInex2) : zero_value(u.sign, kInex2);
  }
  const ShiftedValue r = shift_right_round_sticky(u.mantissa, static_cast<unsigned>(63 - u.exponent), mode, u.sign);
  const auto lead = std::countl_zero(r.value);
  return make_value(r.value << lead, kExtendedBias + 63 - lead, u.sign, r.inexact ? kInex2 : 0);
}

ExtendedValue fpu_scale(const ExtendedValue& x, const ExtendedValue& factor, RoundingMode mode, unsigned bits,
                        std::int32_t floor) {
  if (auto nan = nan_operand(x, factor)) return *nan;
  if (factor.is_infinity() || (x.exponent != kExtendedMaxExponent && x.mantissa == 0 && x.exponent != 0)) {
    return operand_error();
  }
  if (x.is_infinity() || x.mantissa == 0) return plain(x);
  const Unpacked u = unpack(x);
  // Far enough outside the exponent range either way to overflow or vanish
  // at every precision, and inside round_and_pack's arithmetic.
  constexpr std::int64_t kReach = std::int64_t{1} << 30;
  const std::int64_t exponent = std::clamp(std::int64_t{u.exponent} + scale_factor(factor), -kReach, kReach);
  return round_and_pack(static_cast<std::int32_t>(exponent), UInt128{u.mantissa} << 64, false, false, u.sign,
                        mode, bits, floor);
}

ExtendedValue fpu_mod_rem(const ExtendedValue& x, const ExtendedValue& y, bool remainder, RoundingMode mode) {
  if (auto nan = nan_operand(x, y)) return *nan;
  const std::uint8_t quotient_sign = sign_xor(x, y);
  const auto finish = [&](ExtendedValue v, std::uint32_t quotient) {
    v.quotient = quotient & 0x7F;
    v.quotient_sign = quotient_sign;
    return v;
  };
  if (x.is_infinity() || is_finite_zero(y)) return finish(operand_error(), 0);
  if (y.is_infinity() || x.mantissa == 0) return finish(plain(x), 0);
  const Unpacked ux = unpack(x);
  const Unpacked uy = unpack(y);
  const std::int32_t n = ux.exponent - uy.exponent;
  if (n < 0) {
    // |x| < |y|: the truncated quotient is 0; the nearest is 1 only when
    // |x| is more than half of |y|, and then x − y is formed exactly.
    if (!remainder || n != -1 || ux.mantissa <= uy.mantissa) return finish(plain(x), 0);
    const UInt128 difference = (UInt128{uy.mantissa} << 1) - ux.mantissa;
    const auto flipped = static_cast<std::uint8_t>(ux.sign ^ 1u);
    return finish(round_and_pack(ux.exponent + 64, difference, false, false, flipped, mode, kExtendedBits, 0), 1);
  }
  // Long division of x's mantissa × 2^n by y's: the remainder exactly,
  // the quotient's low bits as they come.
  UInt128 rest = ux.mantissa;
  std::uint32_t quotient = 0;
  for (std::int32_t i = 0;; ++i) {
    if (rest >= uy.mantissa) {
      rest -= uy.mantissa;
      quotient |= 1;
    }
    if (i == n) break;
    rest <<= 1;
    quotient <<= 1;
  }
  std::uint8_t sign = ux.sign;
  if (remainder) {
    const UInt128 twice = rest << 1;
    if (twice > uy.mantissa || (twice == uy.mantissa && (quotient & 1) != 0)) {
      ++quotient;
      rest = uy.mantissa - rest;
      sign ^= 1u;
    }
  }
  if (rest == 0) return finish(zero_value(sign, 0), quotient);
  return finish(round_and_pack(uy.exponent + 64, rest, false, false, sign, mode, kExtendedBits, 0), quotient);
}

ExtendedValue fpu_operation(std::uint8_t opcode, const ExtendedValue& destination, const ExtendedValue& source,
                            RoundingMode mode, std::uint8_t precision) {
  const std::uint8_t index = precision & 3u;
  const unsigned bits = kPrecisionBits[index];
  const std::int32_t floor = kPrecisionFloors[index];
  constexpr unsigned kSingle = kSingleBits, kDouble = kDoubleBits;
  constexpr std::int32_t kSingleF = kSingleFloor, kDoubleF = kDoubleFloor;

  const auto absolute = [&](unsigned b, std::int32_t f) {
    if (auto nan = nan_operand(source)) return *nan;
    return round_finite(with_sign(source, 0), mode, b, f);
  };
  const auto negated = [&](unsigned b, std::int32_t f) {
    if (auto nan = nan_operand(source)) return *nan;
    return round_finite(with_sign(source, static_cast<std::uint8_t>((source.sign ^ 1u) & 1u)), mode, b, f);
  };
  const auto rounded_move = [&](unsigned b, std::int32_t f) {
    if (auto nan = nan_operand(source)) return *nan;
    return round_finite(source, mode, b, f);
  };
  // A NaN source keeps its sign: only a number is negated.
  const auto subtract = [&](unsigned b, std::int32_t f) {
    if (source.is_nan()) return fpu_add(destination, source, mode, b, f);
    return fpu_add(destination, with_sign(source, static_cast<std::uint8_t>((source.sign ^ 1u) & 1u)), mode, b, f);
  };

  switch (opcode & 0x7F) {
    case 0x01: return fpu_int(source, mode);
    case 0x03: return fpu_int(source, RoundingMode::TowardZero);
    case 0x04: case 0x05: return fpu_sqrt(source, mode, bits, floor);
    case 0x18: return absolute(bits, floor);
    case 0x1A: case 0x1B: return negated(bits, floor);
    case 0x1E: {
      if (auto nan = nan_operand(source)) return *nan;
      if (source.is_infinity()) return operand_error();
      if (source.mantissa == 0) return plain(source);
      return from_integer(unpack(source).exponent);
    }
    case 0x1F: {
      if (auto nan = nan_operand(source)) return *nan;
      if (source.is_infinity()) return operand_error();
      if (source.mantissa == 0) return plain(source);
      return make_value(unpack(source).mantissa, kExtendedBias, source.sign, 0);
    }
    case 0x20: return fpu_div(destination, source, mode, bits, floor);
    case 0x21: return narrow(fpu_mod_rem(destination, source, false, mode), mode, index);
    case 0x22: return fpu_add(destination, source, mode, bits, floor);
    case 0x23: return fpu_mul(destination, source, mode, bits, floor);
    case 0x24: return fpu_div(destination, source, mode, kSingle, 0);
    case 0x25: return narrow(fpu_mod_rem(destination, source, true, mode), mode, index);
    case 0x26: return fpu_scale(destination, source, mode, bits, floor);
    case 0x27: return fpu_mul(destination, source, mode, kSingle, 0, kSingleMantissaMask);
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
      return subtract(bits, floor);
    case 0x40: return rounded_move(kSingle, kSingleF);
    case 0x44: return rounded_move(kDouble, kDoubleF);
    case 0x41: return fpu_sqrt(source, mode, kSingle, kSingleF);
    case 0x45: return fpu_sqrt(source, mode, kDouble, kDoubleF);
    case 0x58: return absolute(kSingle, kSingleF);
    case 0x5C: return absolute(kDouble, kDoubleF);
    case 0x5A: return negated(kSingle, kSingleF);
    case 0x5E: return negated(kDouble, kDoubleF);
    case 0x60: return fpu_div(destination, source, mode, kSingle, kSingleF);
    case 0x64: return fpu_div(destination, source, mode, kDouble, kDoubleF);
    case 0x62: return fpu_add(destination, source, mode, kSingle, kSingleF);
    case 0x66: return fpu_add(destination, source, mode, kDouble, kDoubleF);
    case 0x63: return fpu_mul(destination, source, mode, kSingle, kSingleF);
    case 0x67: return fpu_mul(destination, source, mode, kDouble, kDoubleF);
    case 0x68: return subtract(kSingle, kSingleF);
    case 0x6C: return subtract(kDouble, kDoubleF);
    default: return narrow(transcendental_operation(opcode & 0x7F, source, mode), mode, index);
  }
}

}  // namespace vq::m68k
