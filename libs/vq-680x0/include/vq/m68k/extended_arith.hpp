// The floating-point unit's arithmetic on extended-precision values: the
// operations of the general FPU instructions, in the 68881/68882 forms and
// in the single- and double-rounding forms the 68040 added. Every result is
// formed exactly or in 128 bits and rounded once by round_and_pack.
//
// A result carries its exception bits in `status`; after FMOD and FREM it
// also carries the low 7 quotient bits and the quotient's sign. An
// operation code the model does not handle gives a result whose `sign` is
// kNoValue.
#pragma once

#include <compare>
#include <cstdint>
#include <span>

#include "vq/m68k/extended.hpp"

namespace vq::m68k {

// Rounding precision index of the control register: 0 extended, 1 single,
// 2 double (3 reads as double).
inline constexpr std::uint8_t kPrecisionExtended = 0, kPrecisionSingle = 1, kPrecisionDouble = 2;

// `opcode` is the 7-bit operation field; monadic operations read `source`,
// dyadic ones compute `destination` op `source`.
ExtendedValue fpu_operation(std::uint8_t opcode, const ExtendedValue& destination,
                            const ExtendedValue& source, RoundingMode mode, std::uint8_t precision);

// The primitives. `bits` and `floor` give the rounding precision (see
// round_and_pack); a zero mantissa reads as a zero whatever its exponent,
// except where an operation calls it an operand error.
ExtendedValue fpu_add(const ExtendedValue& a, const ExtendedValue& b, RoundingMode mode, unsigned bits,
                      std::int32_t floor);
// `mask` is applied to both normalised mantissas before they are multiplied.
ExtendedValue fpu_mul(const ExtendedValue& a, const ExtendedValue& b, RoundingMode mode, unsigned bits,
                      std::int32_t floor, std::uint64_t mask = ~std::uint64_t{0});
ExtendedValue fpu_div(const ExtendedValue& dividend, const ExtendedValue& divisor, RoundingMode mode,
                      unsigned bits, std::int32_t floor);
ExtendedValue fpu_sqrt(const ExtendedValue& x, RoundingMode mode, unsigned bits, std::int32_t floor);
// Rounds to an integral value by `mode`.
ExtendedValue fpu_int(const ExtendedValue& x, RoundingMode mode);
// x × 2^factor, the factor truncated to an integer.
ExtendedValue fpu_scale(const ExtendedValue& x, const ExtendedValue& factor, RoundingMode mode, unsigned bits,
                        std::int32_t floor);
// x − q·y with q the quotient truncated (FMOD) or rounded to nearest, ties
// to even (FREM, `remainder` set); the result is packed in extended
// precision.
ExtendedValue fpu_mod_rem(const ExtendedValue& x, const ExtendedValue& y, bool remainder, RoundingMode mode);
std::strong_ordering fpu_compare_magnitude(const ExtendedValue& a, const ExtendedValue& b);

// The transcendental primitives, in extended precision; finite non-zero
// results carry INEX2.
ExtendedValue fpu_etox(const ExtendedValue& x, RoundingMode mode);
// e^x − 1 by its series, for |x| ≤ 0.5.
ExtendedValue fpu_expm1_series(const ExtendedValue& x, RoundingMode mode);
ExtendedValue fpu_logn(const ExtendedValue& x, RoundingMode mode);
// ln(1 + x).
ExtendedValue fpu_lognp1(const ExtendedValue& x, RoundingMode mode);
ExtendedValue fpu_atan(const ExtendedValue& x, RoundingMode mode);
struct SineCosine {
  ExtendedValue sine;
  ExtendedValue cosine;
};
SineCosine fpu_sincos(const ExtendedValue& x, RoundingMode mode);
// Σ coefficients[i] · x^i by Horner's rule, each multiply-add rounded once.
ExtendedValue fpu_poly_eval(const ExtendedValue& x, std::span<const ExtendedValue> coefficients, RoundingMode mode);

}  // namespace vq::m68k
