// Small builders of extended values shared by the conversions and the
// arithmetic.
#pragma once

#include <bit>
#include <cstdint>

#include "vq/m68k/extended.hpp"

namespace vq::m68k::detail {

// A zero gives 128, since countl_zero of a zero half is 64; v = 1 gives 64 + 63 = 127.
inline unsigned clz128(UInt128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? static_cast<unsigned>(std::countl_zero(high))
                   : 64u + static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(v)));
}

// The exponent is already biased and is cut to 16 bits without a check, so callers must keep it in
// range; nothing is normalised or rounded here.
inline ExtendedValue make_value(std::uint64_t mantissa, std::int64_t exponent, std::uint8_t sign,
                                std::uint16_t status) {
  ExtendedValue v;
  v.mantissa = mantissa;
  v.exponent = static_cast<std::uint16_t>(exponent);
  v.sign = sign;
  v.status = status;
  return v;
}

inline ExtendedValue zero_value(std::uint8_t sign, std::uint16_t status) { return make_value(0, 0, sign, status); }

inline ExtendedValue infinity_value(std::uint8_t sign, std::uint16_t status) {
  return make_value(kIntegerBit, kExtendedMaxExponent, sign, status);
}

// A NaN operand made quiet, flagged SNAN when it was signalling.
inline ExtendedValue quiet_nan(const ExtendedValue& v) {
  const bool signalling = (v.mantissa & kQuietBit) == 0;
  return make_value(v.mantissa | kQuietBit, kExtendedMaxExponent, v.sign, signalling ? fp_status::kSnan : 0);
}

// The default NaN of an operand error.
inline ExtendedValue operand_error() {
  return make_value(kDefaultNanMantissa, kExtendedMaxExponent, 0, fp_status::kOperr);
}

inline ExtendedValue from_integer(std::int64_t n) {
  if (n == 0) return zero_value(0, 0);
  // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude comes out as 2^63.
  const std::uint64_t magnitude = n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  const auto lead = std::countl_zero(magnitude);
  // Moving the leading one to bit 63 normalises the value, and the result is exact because a
  // 64-bit magnitude fits the mantissa. For n = -5 there are 61 leading zeros, so the mantissa is
  // 5 << 61 and the exponent is the bias + 2.
  return make_value(magnitude << lead, kExtendedBias + 63 - lead, n < 0 ? 1 : 0, 0);
}

}  // namespace vq::m68k::detail
