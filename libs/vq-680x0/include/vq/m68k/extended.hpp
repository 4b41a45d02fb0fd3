// The floating-point unit's 80-bit extended-precision value, its memory
// formats and the conversions between them under the four rounding modes.
//
// Everything is integer arithmetic: the host's floating point rounds, flags
// and treats denormals differently from the 68881, so it is never used for
// a result here (only the final double of fpu_immediate_as_f64 is a host
// value, made from exact bits).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>

#include "vq/m68k/fpu.hpp"

namespace vq::m68k {

__extension__ typedef unsigned __int128 UInt128;

// Exception bits, in the positions of the status register's exception byte.
namespace fp_status {
inline constexpr std::uint16_t kInex1 = 0x0100;  // inexact decimal input
inline constexpr std::uint16_t kInex2 = 0x0200;  // inexact result
inline constexpr std::uint16_t kDz = 0x0400;     // division by zero
inline constexpr std::uint16_t kUnfl = 0x0800;   // underflow
inline constexpr std::uint16_t kOvfl = 0x1000;   // overflow
inline constexpr std::uint16_t kOperr = 0x2000;  // operand error
inline constexpr std::uint16_t kSnan = 0x4000;   // signalling NaN
}  // namespace fp_status

// The rounding modes in the unit's own order.
enum class RoundingMode : std::uint8_t {
  Nearest = 0,      // ties to even
  TowardZero = 1,
  TowardMinus = 2,
  TowardPlus = 3,
};

inline constexpr std::uint16_t kExtendedBias = 0x3FFF;
inline constexpr std::uint16_t kExtendedMaxExponent = 0x7FFF;  // infinities and NaNs
inline constexpr std::uint64_t kIntegerBit = 0x8000000000000000;
inline constexpr std::uint64_t kQuietBit = 0x4000000000000000;
inline constexpr std::uint64_t kDefaultNanMantissa = 0xFFFFFFFFFFFFFFFF;

// Sign value of a result that an operation does not produce.
inline constexpr std::uint8_t kNoValue = 2;

// Mantissa bits and exponent floor of the three rounding precisions: the
// biased exponent at and below which a value of that precision is denormal.
inline constexpr unsigned kExtendedBits = 64, kDoubleBits = 53, kSingleBits = 24;
inline constexpr std::int32_t kExtendedFloor = 0, kDoubleFloor = 0x3C00, kSingleFloor = 0x3F80;

struct ExtendedValue {
  std::uint64_t mantissa = 0;  // explicit integer bit: bit 63 set when normalised
  std::uint16_t exponent = 0;  // biased; 0 with a non-zero mantissa is a denormal
  std::uint8_t sign = 0;       // 0 positive, 1 negative, kNoValue
  std::uint32_t quotient = 0;  // the quotient bits of the remainder operations
  std::uint8_t quotient_sign = 0;
  std::uint16_t status = 0;    // fp_status bits

  bool is_infinity() const { return exponent == kExtendedMaxExponent && mantissa == kIntegerBit; }
  bool is_nan() const { return exponent == kExtendedMaxExponent && mantissa != kIntegerBit; }
  bool is_zero() const { return exponent == 0 && mantissa == 0; }
  friend constexpr bool operator==(const ExtendedValue&, const ExtendedValue&) = default;
};

using PackedBytes = std::array<std::uint8_t, 12>;

struct PackedResult {
  PackedBytes bytes{};
  std::uint16_t status = 0;
};

// A value as sign, 17 decimal digits and the exponent of the leading digit.
struct DecimalValue {
  std::int32_t exponent = 0;
  std::uint64_t digits = 0;
  std::uint8_t sign = 0;  // kNoValue when the value has no decimal form
  friend constexpr bool operator==(const DecimalValue&, const DecimalValue&) = default;
};

// A constant with the per-mode corrections its last mantissa bits need
// (one signed adjustment per rounding mode), applied when `adjusted`.
struct FpuConstant {
  ExtendedValue value;
  std::array<std::int8_t, 4> adjustments{};
  bool adjusted = false;
};

// A wide intermediate value: 128-bit mantissa, the exponent of its bit 127,
// and whether non-zero bits lie below it.
struct WideValue {
  UInt128 mantissa = 0;
  std::int32_t exponent = 0;
  bool sticky = false;
};

// --- memory formats --------------------------------------------------------

ExtendedValue fpu_immediate_to_extended(const FpuImmediate& immediate, RoundingMode mode);
// The host double of a single, double, extended or packed immediate; none
// for the integer formats.
std::optional<double> fpu_immediate_as_f64(const FpuImmediate& immediate);
std::uint64_t extended_to_f64_bits(const ExtendedValue& value, RoundingMode mode);
std::uint32_t extended_to_f32_bits(const ExtendedValue& value, RoundingMode mode);
// None for infinities, NaNs and values outside the signed 64-bit range.
std::optional<std::int64_t> extended_to_i64(const ExtendedValue& value, RoundingMode mode);
PackedBytes extended_to_bytes(const ExtendedValue& value);
// `k` is the k-factor: above 0 the number of significant digits, at or below
// 0 the number of digits right of the decimal point (negated).
PackedResult extended_to_packed(const ExtendedValue& value, std::int32_t k, RoundingMode mode);
ExtendedValue packed_to_extended(const PackedBytes& bytes, RoundingMode mode);
DecimalValue extended_to_decimal(const ExtendedValue& value, RoundingMode mode);
ExtendedValue decimal_to_extended(std::uint8_t sign, std::uint64_t digits, std::int32_t exponent,
                                  RoundingMode mode);

// --- rounding core ---------------------------------------------------------

struct RoundedValue {
  ExtendedValue value;
  bool inexact = false;
};
RoundedValue round_mantissa_to_bits(const ExtendedValue& value, unsigned bits, RoundingMode mode);
// Bits 7-6 of `mode_byte` choose the precision (0 extended, 1 single, 2 and 3
// double), bits 5-4 the adjustment.
ExtendedValue round_to_fpcr_precision(const FpuConstant& constant, std::uint8_t mode_byte,
                                      RoundingMode mode);
// Rounds and packs `mantissa` x 2^(exponent - 127) (after the carry, a 129th
// bit above it) to `precision` bits above the exponent `floor`.
ExtendedValue round_and_pack(std::int32_t exponent, UInt128 mantissa, bool carry, bool sticky,
                             std::uint8_t sign, RoundingMode mode, unsigned precision,
                             std::int32_t floor);
std::uint64_t shift_right_round(std::uint64_t x, unsigned count, RoundingMode mode, std::uint8_t sign);
struct ShiftedValue {
  std::uint64_t value = 0;
  bool inexact = false;
};
ShiftedValue shift_right_round_sticky(std::uint64_t x, unsigned count, RoundingMode mode,
                                      std::uint8_t sign);
// The low 64 bits of (value, sticky) shifted right by `count` and rounded.
ShiftedValue shift128_right_round(UInt128 value, bool sticky, unsigned count, RoundingMode mode,
                                  std::uint8_t sign);
std::strong_ordering compare_wide(const WideValue& a, const WideValue& b);

}  // namespace vq::m68k
