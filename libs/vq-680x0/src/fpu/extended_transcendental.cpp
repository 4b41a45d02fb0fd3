// The transcendental primitives in extended precision: argument reduction to
// a small range, a power series evaluated by Horner's rule with each
// multiply-add rounded once, and the reduction undone. Constants whose
// products with a reduction count must stay exact are split in a short high
// part and a low part.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <compare>
#include <cstdint>
#include <span>

#include "fpu/extended_parts.hpp"
#include "fpu/extended_transcendental.hpp"
#include "vq/m68k/extended_arith.hpp"

namespace vq::m68k {

namespace {

using detail::clz128;
using detail::from_integer;
using detail::infinity_value;
using detail::make_value;
using detail::operand_error;
using detail::quiet_nan;
using detail::zero_value;
using fp_status::kDz;
using fp_status::kInex2;

constexpr unsigned kBits = kExtendedBits;
constexpr std::int32_t kNoFloor = kExtendedFloor;

// A 128-bit constant whose bit 127 weighs 2^exponent, rounded to nearest.
ExtendedValue constant(UInt128 mantissa, std::int32_t exponent) {
  ExtendedValue v = round_and_pack(exponent, mantissa, false, false, 0, RoundingMode::Nearest, kBits, kNoFloor);
  // The rounding of a constant must not show up as an exception of the operation that uses it.
  v.status = 0;
  return v;
}

constexpr UInt128 wide(std::uint64_t high, std::uint64_t low) { return (UInt128{high} << 64) | low; }

// ln 2 and π/2 to 128 bits; the high parts keep 48 bits so that their
// products with a count below 2^16 are exact.
constexpr UInt128 kLn2Wide = wide(0xB17217F7D1CF79AB, 0xC9E3B39803F2F6AF);
constexpr UInt128 kHalfPiWide = wide(0xC90FDAA22168C234, 0xC4C6628B80DC1CD1);
// Keeps bits 127 to 80. A 48-bit factor times a count of at most 16 bits needs at most 64 bits,
// which is the width of the mantissa.
constexpr UInt128 kHighPart = ~((UInt128{1} << 80) - 1);

// Each split pair is cut from the same 128-bit pattern with the same exponent, so high + low
// carries about 112 bits where the single rounded value has 64. Change a wide constant and both
// parts follow.
struct Constants {
  ExtendedValue one = make_value(kIntegerBit, kExtendedBias, 0, 0);
  ExtendedValue two = make_value(kIntegerBit, kExtendedBias + 1, 0, 0);
  ExtendedValue half = make_value(kIntegerBit, kExtendedBias - 1, 0, 0);
  ExtendedValue ln2 = constant(kLn2Wide, -1);
  ExtendedValue ln2_high = constant(kLn2Wide & kHighPart, -1);
  ExtendedValue ln2_low = constant(kLn2Wide & ~kHighPart, -1);
  ExtendedValue ln10 = make_value(0x935D8DDDAAA8AC17, 0x4000, 0, 0);
  ExtendedValue log10_e = make_value(0xDE5BD8A937287195, 0x3FFD, 0, 0);
  ExtendedValue quarter_pi = make_value(0xC90FDAA22168C235, 0x3FFE, 0, 0);
  // Rounds up to mantissa 0xC90FDAA22168C235, because the dropped half starts with 0xC4. That is
  // the mantissa written out for quarter_pi, pi and two_pi, which differ from it in the exponent
  // alone.
  ExtendedValue half_pi = constant(kHalfPiWide, 0);
  ExtendedValue half_pi_high = constant(kHalfPiWide & kHighPart, 0);
  ExtendedValue half_pi_low = constant(kHalfPiWide & ~kHighPart, 0);
  ExtendedValue pi = make_value(0xC90FDAA22168C235, 0x4000, 0, 0);
  ExtendedValue two_pi = make_value(0xC90FDAA22168C235, 0x4001, 0, 0);
};
// Built on the first call, so the function-local tables below can use it while they are being
// initialised themselves.
const Constants& k() {
  static const Constants c;
  return c;
}

// Extended-precision steps of the series and reductions.
struct Ops {
  // The caller's rounding mode applies to each intermediate step, not just to the last one;
  // precision and exponent floor are fixed at the full extended values.
  RoundingMode mode;
  ExtendedValue add(const ExtendedValue& a, const ExtendedValue& b) const { return fpu_add(a, b, mode, kBits, kNoFloor); }
  ExtendedValue sub(const ExtendedValue& a, const ExtendedValue& b) const { return add(a, negate(b)); }
  ExtendedValue mul(const ExtendedValue& a, const ExtendedValue& b) const { return fpu_mul(a, b, mode, kBits, kNoFloor); }
  ExtendedValue div(const ExtendedValue& a, const ExtendedValue& b) const { return fpu_div(a, b, mode, kBits, kNoFloor); }
  ExtendedValue sqrt(const ExtendedValue& a) const { return fpu_sqrt(a, mode, kBits, kNoFloor); }
  // Flips the sign of zeros, infinities and NaNs as well; the mask keeps the field at 0 or 1.
  static ExtendedValue negate(ExtendedValue v) {
    v.sign = static_cast<std::uint8_t>((v.sign ^ 1u) & 1u);
    return v;
  }
};

ExtendedValue clean(ExtendedValue v) {
  v.status = 0;
  return v;
}

ExtendedValue absolute(ExtendedValue v) {
  v.sign = 0;
  return v;
}

ExtendedValue with_sign(ExtendedValue v, std::uint8_t sign) {
  v.sign = sign;
  return v;
}

ExtendedValue times_power_of_two(ExtendedValue v, std::int32_t n, RoundingMode mode) {
  // Zeros, infinities and NaNs have no exponent to move and come back unchanged, status included.
  if (v.mantissa == 0 || v.exponent == kExtendedMaxExponent) return v;
  const auto lead = std::countl_zero(v.mantissa);
  // Subtracting the leading zeros gives the exponent of the normalised mantissa, so denormal
  // inputs scale correctly. For 0.5 and n = 1 this is -1 - 0 + 1 = 0, the exponent of 1.0.
  const std::int32_t e = static_cast<std::int32_t>(v.exponent) - kExtendedBias - lead + n;
  // Going through round_and_pack, rather than adding n to the exponent field, lets a result
  // outside the exponent range be rounded and flagged there.
  ExtendedValue out = round_and_pack(e, UInt128{v.mantissa << lead} << 64, false, false, v.sign, mode, kBits, kNoFloor);
  out.status |= v.status;
  return out;
}

// The nearest integer of a finite value, clamped to 32 bits.
std::int32_t nearest_integer(const ExtendedValue& v) {
  const auto whole = extended_to_i64(fpu_int(v, RoundingMode::Nearest), RoundingMode::Nearest);
  // No 64-bit integer came back, so the sign alone decides which end of the 32-bit range to use.
  if (!whole) return v.sign == 1 ? INT32_MIN : INT32_MAX;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*whole, INT32_MIN, INT32_MAX));
}

// x − n·c with c given as a short high part and a low part.
ExtendedValue reduce(const ExtendedValue& x, std::int32_t n, const ExtendedValue& high, const ExtendedValue& low,
                     RoundingMode mode) {
  const Ops op{mode};
  const ExtendedValue count = from_integer(n);
  // Taking the high part off first leaves a small difference without rounding error; the low part
  // then corrects it. One product with a rounded c would carry an error that is large compared
  // with the small remainder. It relies on n staying below 2^16 in magnitude.
  const ExtendedValue first = op.sub(x, op.mul(count, high));  // both steps exact
  return op.sub(first, op.mul(count, low));
}

// The reciprocals of the odd numbers, alternating in sign or not, rounded by
// one mode.
template <std::size_t N>
std::array<ExtendedValue, N> odd_reciprocals(bool alternating, RoundingMode mode) {
  std::array<ExtendedValue, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    // Entry i is 1/(2i + 1), giving 1, 1/3, 1/5 and so on; with alternating set the entries of odd
    // index turn negative: 1, -1/3, 1/5.
    ExtendedValue r = clean(Ops{mode}.div(k().one, from_integer(static_cast<std::int64_t>(2 * i + 1))));
    if (alternating && i % 2 == 1) r.sign = 1;
    out[i] = r;
  }
  return out;
}

// The largest argument fpu_atan hands to the series is about 0.618, whose square is 0.382, so 128
// terms run far below the last bit of the mantissa.
constexpr std::size_t kAtanTerms = 128;
using AtanTable = std::array<ExtendedValue, kAtanTerms>;

// All four tables are built together on the first call. The numeric value of the mode picks the
// table, so the order of the list must match the order of the RoundingMode values.
const AtanTable& atan_coefficients(RoundingMode mode) {
  static const std::array<AtanTable, 4> tables = {
      odd_reciprocals<kAtanTerms>(true, RoundingMode::Nearest),
      odd_reciprocals<kAtanTerms>(true, RoundingMode::TowardZero),
      odd_reciprocals<kAtanTerms>(true, RoundingMode::TowardMinus),
      odd_reciprocals<kAtanTerms>(true, RoundingMode::TowardPlus),
  };
  return tables[static_cast<std::size_t>(mode) & 3u];
}

// 2·atanh(u) = 2·(u + u³/3 + u⁵/5 + ...), for |u| ≤ 1/3.
ExtendedValue twice_atanh(const ExtendedValue& u, RoundingMode mode) {
  // With u² at most 1/9, the terms left out start near 9^-40, about 2^-127 relative to u.
  static constexpr std::size_t kTerms = 40;
  const auto coefficients = odd_reciprocals<kTerms>(false, mode);
  const Ops op{mode};
  const ExtendedValue sum = op.mul(u, fpu_poly_eval(op.mul(u, u), coefficients, mode));
  return times_power_of_two(sum, 1, mode);
}

// atan of 0 ≤ x < 1 by its series.
ExtendedValue atan_series(const ExtendedValue& x, RoundingMode mode) {
  const Ops op{mode};
  // The series in x² gives 1 - x²/3 + x⁴/5 - ..., and the outer factor x makes it the odd series
  // of atan.
  return op.mul(x, fpu_poly_eval(op.mul(x, x), atan_coefficients(mode), mode));
}

// 1/n! for n = first, first + 2, ... (17 terms), signs alternating from
// `sign`, each from the one before by division.
std::array<ExtendedValue, 17> factorial_series(unsigned first, RoundingMode mode) {
  std::array<ExtendedValue, 17> out{};
  const Ops op{mode};
  ExtendedValue term = k().one;
  // Does nothing for first = 0 or 1, the two values in use, as 0! = 1! = 1.
  for (unsigned n = 2; n <= first; ++n) term = op.div(term, from_integer(n));
  out[0] = clean(term);
  for (std::size_t i = 1; i < out.size(); ++i) {
    const auto n = static_cast<std::int64_t>(first + 2 * i);
    // Going from 1/(n-2)! to 1/n! divides by (n-1)·n. From first = 0 this gives 1, 1/2, 1/24
    // through divisors 2 and 12; from first = 1 it gives 1, 1/6, 1/120 through 6 and 20. The
    // running term stays positive and only the stored copy takes the sign.
    term = op.div(term, from_integer((n - 1) * n));
    out[i] = with_sign(clean(term), static_cast<std::uint8_t>(i % 2));
  }
  return out;
}

// Decides where kInex2 is added: zeros, infinities and NaNs keep the status they already have.
bool is_finite_nonzero(const ExtendedValue& v) { return v.exponent != kExtendedMaxExponent && v.mantissa != 0; }

}  // namespace

// Coefficients run from the constant term upwards and are taken from the back: three of them give
// (c2·x + c1)·x + c0. An empty span gives +0, and a single coefficient is returned as it is,
// without any rounding.
ExtendedValue fpu_poly_eval(const ExtendedValue& x, std::span<const ExtendedValue> coefficients, RoundingMode mode) {
  if (coefficients.empty()) return zero_value(0, 0);
  ExtendedValue sum = coefficients.back();
  for (std::size_t i = coefficients.size() - 1; i-- > 0;) sum = fused_mul_add(sum, x, coefficients[i], mode);
  return sum;
}

namespace {

// e^x × 2^shift, rounded once: the halved exponentials of the hyperbolic
// functions stay finite where e^x alone would overflow.
ExtendedValue etox_scaled(const ExtendedValue& x, std::int32_t shift, RoundingMode mode) {
  if (x.is_nan()) return quiet_nan(x);
  if (x.is_infinity()) return x.sign == 1 ? zero_value(0, 0) : infinity_value(0, 0);
  // e^0 is exactly 1, so the result is 2^shift and kInex2 is not added.
  if (x.mantissa == 0) return times_power_of_two(k().one, shift, mode);
  // Terms up to r^24/24!. After the reduction |r| is about ln 2 / 2 = 0.347 at most, which puts
  // the next term near 2^-122. The table is built once and shared by all modes, hence the fixed
  // rounding to nearest.
  static const std::array<ExtendedValue, 25> kInverseFactorials = [] {
    std::array<ExtendedValue, 25> out{};
    out[0] = k().one;
    for (std::size_t i = 1; i < out.size(); ++i) {
      out[i] = clean(Ops{RoundingMode::Nearest}.div(out[i - 1], from_integer(static_cast<std::int64_t>(i))));
    }
    return out;
  }();
  // Beyond 2^15 in magnitude the result has overflowed or vanished: an
  // exponent far outside the range rounds it as the mode says.
  if (static_cast<std::int32_t>(x.exponent) - std::countl_zero(x.mantissa) >= kExtendedBias + 15) {
    // The shift is left out, as 0 or -1 makes no difference this far from the representable range.
    const std::int32_t far = x.sign == 1 ? -(1 << 20) : 1 << 20;
    return round_and_pack(far, UInt128{1} << 127, false, false, 0, mode, kBits, kNoFloor);
  }
  const Ops op{mode};
  // Below 2^16, so that count × the high part of ln 2 is exact.
  const std::int32_t count = nearest_integer(op.div(x, k().ln2));
  const ExtendedValue r = reduce(x, count, k().ln2_high, k().ln2_low, mode);
  ExtendedValue e = fpu_poly_eval(r, kInverseFactorials, mode);
  // Count and shift are applied in one step: a count of 16384 alone would overflow, but with shift
  // -1 the exponent is 16383, which still fits. The flags of the series are dropped first, so
  // overflow or underflow can come from this scaling alone.
  e = times_power_of_two(clean(e), count + shift, mode);
  if (is_finite_nonzero(e)) e.status |= kInex2;
  return e;
}

// (e^x ± e^-x) / 2; an overflow of the larger term is the result's.
ExtendedValue hyperbolic(const ExtendedValue& x, bool sine, RoundingMode mode) {
  // Halving inside each exponential, not after the sum, keeps results finite whose e^|x| would not
  // fit. Callers must deal with NaN, zero and infinite operands beforehand.
  const ExtendedValue up = etox_scaled(x, -1, mode);
  const ExtendedValue down = etox_scaled(Ops::negate(x), -1, mode);
  const Ops op{mode};
  ExtendedValue out = sine ? op.sub(up, down) : op.add(up, down);
  // An underflow of the smaller term is masked out: for a large |x| that term vanishes while the
  // result itself is large.
  out.status |= (up.status | down.status) & (fp_status::kOvfl | kInex2);
  if (is_finite_nonzero(out)) out.status |= kInex2;
  return out;
}

}  // namespace

ExtendedValue fpu_etox(const ExtendedValue& x, RoundingMode mode) { return etox_scaled(x, 0, mode); }

// Computes x·(1 + x/2! + x²/3! + ...), so the 1 of e^x never appears and a small x keeps its
// digits. Meant for |x| up to 1/2, where the first term left out is about 2^-107 relative to x.
ExtendedValue fpu_expm1_series(const ExtendedValue& x, RoundingMode mode) {
  static constexpr std::size_t kTerms = 24;
  std::array<ExtendedValue, kTerms> coefficients{};  // 1/(i + 1)!
  coefficients[0] = k().one;
  for (std::size_t i = 1; i < kTerms; ++i) {
    coefficients[i] = clean(Ops{mode}.div(coefficients[i - 1], from_integer(static_cast<std::int64_t>(i + 1))));
  }
  ExtendedValue out = Ops{mode}.mul(x, fpu_poly_eval(x, coefficients, mode));
  if (is_finite_nonzero(out)) out.status |= kInex2;
  return out;
}

ExtendedValue fpu_logn(const ExtendedValue& x, RoundingMode mode) {
  if (x.is_nan()) return quiet_nan(x);
  // Tested before the sign, so that -0 gives minus infinity with a divide by zero and not an
  // operand error.
  if (x.mantissa == 0 && x.exponent != kExtendedMaxExponent) return infinity_value(1, kDz);
  if (x.sign == 1) return operand_error();
  if (x.is_infinity()) return clean(x);
  const auto lead = std::countl_zero(x.mantissa);
  // Writes x as m·2^e with m in [1, 2); the leading-zero count brings denormals into the same
  // form.
  std::int32_t e = static_cast<std::int32_t>(x.exponent) - kExtendedBias - lead;
  ExtendedValue m = make_value(x.mantissa << lead, kExtendedBias, 0, 0);
  // ln 1 is exactly zero and must not be marked inexact.
  if (m.mantissa == kIntegerBit && e == 0) return zero_value(0, 0);
  if (m.mantissa == kIntegerBit && e == 1) return make_value(k().ln2.mantissa, k().ln2.exponent, 0, kInex2);
  // m in [1/√2, √2), so that u stays below 0.18.
  if (m.mantissa > 0xB504F333F9DE6484) {
    // A mantissa above √2 is halved and e goes up by one, which leaves m·2^e unchanged. For x = 3,
    // m = 1.5 and e = 1 become 0.75 and 2; then u = -1/7, ln m = -0.2877, and adding 2·0.6931
    // gives 1.0986.
    m.exponent = kExtendedBias - 1;
    ++e;
  }
  const Ops op{mode};
  // Uses ln m = 2·atanh((m - 1)/(m + 1)), which converges much faster near 1 than a series in m -
  // 1.
  const ExtendedValue u = op.div(op.sub(m, k().one), op.add(m, k().one));
  const ExtendedValue log_m = twice_atanh(u, mode);
  const ExtendedValue count = from_integer(e);
  // e·ln 2 high is exact; the low part joins the series' sum first.
  ExtendedValue out = op.add(op.mul(count, k().ln2_high), fused_mul_add(count, k().ln2_low, log_m, mode));
  // Replaces the flags of the intermediate steps, which say nothing about the final result.
  out.status = is_finite_nonzero(out) ? kInex2 : 0;
  return out;
}

ExtendedValue fpu_lognp1(const ExtendedValue& x, RoundingMode mode) {
  if (x.is_nan()) return quiet_nan(x);
  if (x.mantissa == 0 && x.exponent != kExtendedMaxExponent) return clean(x);
  const auto minus_one = with_sign(k().one, 1);
  if (x.sign == 1) {
    // Below -1 the logarithm has no real value, and -1 itself is the pole. Minus infinity also
    // compares greater in magnitude and ends as an operand error.
    const auto order = fpu_compare_magnitude(x, minus_one);
    if (order == std::strong_ordering::equal) return infinity_value(1, kDz);
    if (order == std::strong_ordering::greater) return operand_error();
  }
  if (x.is_infinity()) return clean(x);
  const Ops op{mode};
  if (fpu_compare_magnitude(x, k().half) != std::strong_ordering::greater) {
    // This is the formula of fpu_logn with m = 1 + x, reduced to u = x/(2 + x), so 1 + x is not
    // rounded and a tiny x survives. x = -1/2 gives u = -1/3, the limit of twice_atanh; x = 1/2
    // gives 0.2.
    ExtendedValue out = twice_atanh(op.div(x, op.add(k().two, x)), mode);
    out.status = kInex2;
    return out;
  }
  return fpu_logn(op.add(k().one, x), mode);
}

ExtendedValue fpu_atan(const ExtendedValue& x, RoundingMode mode) {
  if (x.is_nan()) return quiet_nan(x);
  if (x.mantissa == 0 && x.exponent != kExtendedMaxExponent) return clean(x);
  if (x.is_infinity()) return with_sign(k().half_pi, x.sign);
  const Ops op{mode};
  // atan is odd, so the work is done on |x| and the sign is put back at the end.
  const ExtendedValue a = absolute(clean(x));
  const ExtendedValue quarter = make_value(kIntegerBit, kExtendedBias - 2, 0, 0);
  ExtendedValue out;
  if (fpu_compare_magnitude(a, quarter) != std::strong_ordering::greater) {
    out = atan_series(a, mode);
  } else if (fpu_compare_magnitude(a, k().half) != std::strong_ordering::greater) {
    // atan a = π/4 - atan((1 - a)/(1 + a)). For a in (1/4, 1/2] the new argument lies between 1/3
    // and 3/5.
    out = op.sub(k().quarter_pi, atan_series(op.div(op.sub(k().one, a), op.add(k().one, a)), mode));
  } else if (fpu_compare_magnitude(a, k().two) != std::strong_ordering::greater) {
    // Half-angle step: atan a = 2·atan(a/(1 + √(1 + a²))). For a = 2 the argument is 2/(1 + √5) =
    // 0.618, the largest the series gets to see.
    const ExtendedValue root = op.sqrt(op.add(k().one, op.mul(a, a)));
    out = times_power_of_two(atan_series(op.div(a, op.add(k().one, root)), mode), 1, mode);
  } else {
    // atan a = π/2 - atan(1/a), with 1/a below 1/2.
    out = op.sub(k().half_pi, atan_series(op.div(k().one, a), mode));
  }
  out.sign = x.sign;
  out.status = kInex2;
  return out;
}

SineCosine fpu_sincos(const ExtendedValue& x, RoundingMode mode) {
  if (x.is_nan()) return {quiet_nan(x), quiet_nan(x)};
  // sin keeps the sign of a zero operand and cos is exactly 1; neither is inexact.
  if (x.mantissa == 0 && x.exponent != kExtendedMaxExponent) return {clean(x), k().one};
  if (x.is_infinity()) return {operand_error(), operand_error()};
  static const auto kSine = factorial_series(1, RoundingMode::Nearest);
  static const auto kCosine = factorial_series(0, RoundingMode::Nearest);
  const Ops op{mode};
  // Removing whole turns first keeps the quadrant count q tiny, so the products in reduce are
  // exact however large x is.
  const ExtendedValue r = clean(fpu_mod_rem(x, k().two_pi, true, mode));
  const std::int32_t q = nearest_integer(op.div(r, k().half_pi));
  const ExtendedValue y = reduce(r, q, k().half_pi_high, k().half_pi_low, mode);
  const ExtendedValue y2 = op.mul(y, y);
  const ExtendedValue sine = op.mul(y, fpu_poly_eval(y2, kSine, mode));
  const ExtendedValue cosine = fpu_poly_eval(y2, kCosine, mode);
  SineCosine out;
  // C++ gives q % 4 the sign of q, so adding 4 maps -1 to quadrant 3. For x = 2, q = 1 and y =
  // 0.4292: the sine is cos y = 0.909 and the cosine is -sin y = -0.416.
  switch (((q % 4) + 4) % 4) {
    case 0: out = {sine, cosine}; break;
    case 1: out = {cosine, Ops::negate(sine)}; break;
    case 2: out = {Ops::negate(sine), Ops::negate(cosine)}; break;
    default: out = {Ops::negate(cosine), sine}; break;
  }
  for (ExtendedValue* v : {&out.sine, &out.cosine}) v->status = is_finite_nonzero(*v) ? kInex2 : 0;
  return out;
}

// Exact cases and operands outside the domain are settled before a formula runs, and the order of
// those tests matters. Functions without a series of their own are built from the exponential,
// logarithm, arctangent and sine routines above.
ExtendedValue transcendental_operation(std::uint8_t opcode, const ExtendedValue& x, RoundingMode mode) {
  const Ops op{mode};
  const bool zero = x.mantissa == 0 && x.exponent != kExtendedMaxExponent;
  const auto inexact = [](ExtendedValue v) {
    if (is_finite_nonzero(v)) v.status |= kInex2;
    return v;
  };
  const auto exact = [](const ExtendedValue& v) { return clean(v); };
  const ExtendedValue minus_one = with_sign(k().one, 1);
  if (x.is_nan()) {
    // Lists the same codes as the main switch. A code added there belongs here too, or its NaN
    // operands go into the formula; an unknown code falls through and still ends as kNoValue.
    switch (opcode) {
      case 0x02: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
      case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16:
      case 0x17: case 0x19: case 0x1C: case 0x1D:
        return quiet_nan(x);
      default: break;
    }
  }
  // |x| compared with 1: less, equal or greater.
  const auto against_one = [&] { return fpu_compare_magnitude(x, k().one); };
  switch (opcode) {
    case 0x02:  // FSINH
      if (zero || x.is_infinity()) return exact(x);
      return hyperbolic(x, true, mode);
    case 0x06: case 0x07: return fpu_lognp1(x, mode);
    case 0x08: {  // FETOXM1
      if (x.is_infinity()) return x.sign == 1 ? minus_one : exact(x);
      if (zero) return exact(x);
      // True for |x| up to and including 1/2, where e^x - 1 would cancel leading digits; larger
      // values take the plain difference.
      if (x.exponent < kExtendedBias - 1 || (x.exponent == kExtendedBias - 1 && x.mantissa <= kIntegerBit)) {
        return fpu_expm1_series(x, mode);
      }
      return inexact(op.sub(fpu_etox(x, mode), k().one));
    }
    case 0x09: {  // FTANH
      if (x.is_infinity()) return with_sign(k().one, x.sign);
      if (zero) return exact(x);
      // Below 2^-40, tanh x differs from x by a relative x²/3, under 2^-81, which is far beneath
      // the last mantissa bit.
      if (x.exponent < 0x3FD7) return inexact(clean(x));
      // From |x| = 32 on, 1 - |tanh x| is about 2·e^-64, near 2^-91, so the result is given as ±1
      // and marked inexact.
      if (x.exponent > 0x4003) return inexact(with_sign(k().one, x.sign));
      const ExtendedValue a = absolute(clean(x));
      const ExtendedValue twice = times_power_of_two(a, 1, mode);
      ExtendedValue t;
      if (fpu_compare_magnitude(a, k().half) == std::strong_ordering::greater) {
        t = op.sub(k().one, op.div(k().two, op.add(fpu_etox(twice, mode), k().one)));
      } else {
        // With m = e^2a - 1, tanh a = m/(m + 2). The FETOXM1 branch supplies m without
        // cancellation, where 1 - 2/(e^2a + 1) would subtract nearly equal numbers.
        const ExtendedValue m = transcendental_operation(0x08, twice, mode);
        t = op.div(m, op.add(m, k().two));
      }
      return inexact(with_sign(t, x.sign));
    }
    case 0x0A: case 0x0B: return fpu_atan(x, mode);
    case 0x0C: {  // FASIN
      if (x.is_infinity() || against_one() == std::strong_ordering::greater) return operand_error();
      if (against_one() == std::strong_ordering::equal) return with_sign(k().half_pi, x.sign);
      if (zero) return exact(x);
      const ExtendedValue a = clean(x);
      // asin x = atan(x/√((1 - x)(1 + x))); the factored form loses less near ±1 than 1 - x². The
      // test for |x| = 1 must come first, as the divisor is zero there. x = 0.5 gives 0.5/0.866 =
      // 0.577 and atan of that, π/6.
      return inexact(fpu_atan(op.div(a, op.sqrt(op.mul(op.sub(k().one, a), op.add(k().one, a)))), mode));
    }
    case 0x0D: {  // FATANH
      if (x.is_infinity() || against_one() == std::strong_ordering::greater) return operand_error();
      if (against_one() == std::strong_ordering::equal) return infinity_value(x.sign, kDz);
      if (zero) return exact(x);
      const ExtendedValue a = absolute(clean(x));
      // atanh a = ½·ln(1 + 2a/(1 - a)), which suits fpu_lognp1. For a = 0.5 the ratio is 2 and the
      // result ½·ln 3 = 0.549.
      const ExtendedValue ratio = op.div(times_power_of_two(a, 1, mode), op.sub(k().one, a));
      return inexact(with_sign(times_power_of_two(fpu_lognp1(ratio, mode), -1, mode), x.sign));
    }
    case 0x0E: return fpu_sincos(x, mode).sine;
    case 0x0F: {  // FTAN
      if (zero) return exact(x);
      if (x.is_infinity()) return operand_error();
      const SineCosine sc = fpu_sincos(x, mode);
      return inexact(clean(op.div(sc.sine, sc.cosine)));
    }
    case 0x10: return fpu_etox(x, mode);
    case 0x11: return fpu_etox(op.mul(x, k().ln2), mode);
    case 0x12: case 0x13: return fpu_etox(op.mul(x, k().ln10), mode);
    case 0x14: return fpu_logn(x, mode);
    case 0x15: {  // FLOG10
      const ExtendedValue ln = fpu_logn(x, mode);
      // Infinities and NaNs keep the divide-by-zero or operand-error status fpu_logn gave them.
      if (ln.exponent == kExtendedMaxExponent) return ln;
      return inexact(clean(op.mul(ln, k().log10_e)));
    }
    case 0x16: case 0x17: {  // FLOG2
      // A positive power of two has a whole logarithm, read from the exponent instead of a rounded
      // quotient: for 8 the unbiased exponent is 3. The leading-zero count covers mantissas whose
      // one bit is not bit 63.
      if (x.sign == 0 && x.exponent != kExtendedMaxExponent && x.mantissa != 0 && std::has_single_bit(x.mantissa)) {
        const auto lead = std::countl_zero(x.mantissa);
        ExtendedValue power = from_integer(std::int64_t{x.exponent} - kExtendedBias - lead);
        power.status = kInex2;
        return power;
      }
      const ExtendedValue ln = fpu_logn(x, mode);
      if (ln.exponent == kExtendedMaxExponent) return ln;
      return inexact(clean(op.div(ln, k().ln2)));
    }
    case 0x19: {  // FCOSH
      if (zero) return k().one;
      if (x.is_infinity()) return infinity_value(0, 0);
      return hyperbolic(x, false, mode);
    }
    case 0x1C: {  // FACOS
      if (x.is_infinity() || against_one() == std::strong_ordering::greater) return operand_error();
      if (against_one() == std::strong_ordering::equal) return x.sign == 1 ? inexact(k().pi) : zero_value(0, 0);
      if (zero) return inexact(k().half_pi);
      const ExtendedValue a = clean(x);
      // acos x = 2·atan √((1 - x)/(1 + x)). x = -1 has been answered above, so the divisor is not
      // zero. x = 0.5 gives √(1/3) = 0.577 and 2·π/6 = π/3.
      const ExtendedValue root = op.sqrt(op.div(op.sub(k().one, a), op.add(k().one, a)));
      return inexact(times_power_of_two(fpu_atan(root, mode), 1, mode));
    }
    case 0x1D: return fpu_sincos(x, mode).cosine;
    default: {
      ExtendedValue none;
      // The sign field alone carries the message; callers must test it before using the value.
      none.sign = kNoValue;
      return none;
    }
  }
}

}  // namespace vq::m68k
