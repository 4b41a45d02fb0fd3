// Extended-precision rounding and the conversions between the memory formats.
// All of it is integer arithmetic on the 64-bit mantissa, widened to 128 bits
// where a conversion needs guard bits; a denormal's exponent field 0 weighs
// as the biased exponent 0 itself (2^-16383 for mantissa bit 63).
#include "vq/m68k/extended.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "fpu/extended_parts.hpp"

namespace vq::m68k {

namespace {

using fp_status::kInex1;
using fp_status::kInex2;
using fp_status::kOperr;
using fp_status::kOvfl;
using fp_status::kUnfl;

// The leading bit of a normalised 128-bit mantissa.
constexpr UInt128 kTop128 = UInt128{1} << 127;

// Only the value 1 means negative; any other sign byte counts as positive.
bool negative(std::uint8_t sign) { return sign == 1; }

// Directed rounding that moves away from zero for a value of this sign.
bool rounds_away(RoundingMode mode, std::uint8_t sign) {
  // Nearest and truncating modes give false for both signs, so callers must handle Nearest on its
  // own, and truncation needs no code.
  return (mode == RoundingMode::TowardMinus && negative(sign)) ||
         (mode == RoundingMode::TowardPlus && !negative(sign));
}

using detail::clz128;
using detail::infinity_value;
using detail::make_value;
using detail::zero_value;

// The largest finite value of a precision, or the infinity a directed mode
// does not allow, after an overflow.
ExtendedValue overflow_value(std::uint8_t sign, RoundingMode mode, unsigned precision,
                             std::int32_t floor) {
  constexpr std::uint16_t kStatus = kOvfl | kInex2;
  const bool to_infinity = mode == RoundingMode::Nearest || rounds_away(mode, sign);
  if (to_infinity) return infinity_value(sign, kStatus);
  // Ones in the top `precision` bits: 24 gives 0xFFFFFF0000000000. The exponent limit drops by
  // `floor`, as the range is narrowed equally at both ends; a floor of 0x3F80 leaves 0x407E, which
  // is 2^127.
  const std::uint64_t all = precision >= 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - precision);
  return make_value(all, 0x7FFE - floor, sign, kStatus);
}

std::uint64_t big_endian(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// --- IEEE formats ----------------------------------------------------------

struct IeeeFormat {
  unsigned width;                // 64 or 32
  unsigned fraction_bits;        // 52 or 23
  unsigned drop;                 // mantissa bits below the kept ones: 11 or 40
  std::int32_t offset;           // extended exponent of IEEE biased exponent 0
  std::int32_t denormal_base;    // shift of a denormal is this minus the exponent
  std::uint64_t max_exponent;    // all-ones exponent
};
// The offset is the difference of the two biases, here 16383 - 1023 = 0x3C00 and for single 16383
// - 127 = 0x3F80. In both rows denormal_base is offset + drop + 1, because the largest denormals
// keep one bit fewer than a normal value.
constexpr IeeeFormat kDouble{64, 52, 11, 0x3C00, 0x3C0C, 0x7FF};
constexpr IeeeFormat kSingle{32, 23, 40, 0x3F80, 0x3FA9, 0xFF};

std::uint64_t to_ieee(const ExtendedValue& v, RoundingMode mode, const IeeeFormat& f) {
  const unsigned width = f.width;
  const std::uint64_t sign_bit = negative(v.sign) ? std::uint64_t{1} << (width - 1) : 0;
  const std::uint64_t fraction_mask = (std::uint64_t{1} << f.fraction_bits) - 1;
  const std::uint64_t infinity = sign_bit | (f.max_exponent << f.fraction_bits);
  if (v.exponent == kExtendedMaxExponent) {
    // Only this exact mantissa is infinity. Any other under the top exponent becomes a NaN with
    // its quiet bit set and the upper part of its payload kept.
    if (v.mantissa == kIntegerBit) return infinity;
    return infinity | (std::uint64_t{1} << (f.fraction_bits - 1)) | ((v.mantissa >> f.drop) & fraction_mask);
  }
  if (v.mantissa == 0) return sign_bit;
  // Unnormalised values and extended denormals are normalised first. The exponent can fall below
  // zero on the way, hence the signed type.
  const auto shift = static_cast<unsigned>(std::countl_zero(v.mantissa));
  const std::uint64_t mantissa = v.mantissa << shift;
  const std::int32_t e = static_cast<std::int32_t>(v.exponent) - static_cast<std::int32_t>(shift);
  // At e equal to the offset a double shifts by 0x3C0C - 0x3C00 = 12 and keeps 52 bits; each step
  // lower costs one more. Very large counts are left to shift_right_round.
  if (e <= f.offset) {
    // A carry out of the fraction lands in the exponent field as 1: the
    // smallest normal, which is the right answer.
    const auto count = static_cast<unsigned>(f.denormal_base - e);
    return sign_bit | shift_right_round(mantissa, count, mode, v.sign);
  }
  std::uint64_t q = shift_right_round(mantissa, f.drop, mode, v.sign);
  std::int32_t target = e - f.offset;
  // Rounding can carry past the kept bits. For single, a top part of 0xFFFFFF rounded up becomes
  // 0x1000000, which is halved to 0x800000 with the exponent one higher.
  if ((q >> (f.fraction_bits + 1)) != 0) {
    q >>= 1;
    ++target;
  }
  // Checked after the carry, since rounding alone can push a value out of range. Masking q removes
  // the integer bit, which the IEEE formats leave implicit.
  if (static_cast<std::uint64_t>(target) < f.max_exponent) {
    return sign_bit | (static_cast<std::uint64_t>(target) << f.fraction_bits) | (q & fraction_mask);
  }
  const bool to_infinity = mode == RoundingMode::Nearest || rounds_away(mode, v.sign);
  if (to_infinity) return infinity;
  return sign_bit | ((f.max_exponent - 1) << f.fraction_bits) | fraction_mask;
}

ExtendedValue from_ieee(std::uint64_t bits, const IeeeFormat& f) {
  const unsigned width = f.width;
  const auto sign = static_cast<std::uint8_t>(bits >> (width - 1));
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << f.fraction_bits) - 1);
  const std::uint64_t exponent = (bits >> f.fraction_bits) & f.max_exponent;
  const unsigned up = 63 - f.fraction_bits;  // fraction's top bit moves to bit 62
  if (exponent == f.max_exponent) {
    if (fraction == 0) return infinity_value(sign, 0);
    // Setting the quiet bit turns a signalling NaN into a quiet one, while the rest of the payload
    // is kept.
    return make_value(kIntegerBit | kQuietBit | (fraction << up), kExtendedMaxExponent, sign, 0);
  }
  if (exponent == 0) {
    if (fraction == 0) return zero_value(sign, 0);
    const auto lead = static_cast<unsigned>(std::countl_zero(fraction));
    // A denormal becomes a normalised value, because the extended exponent has room for it. The
    // smallest double, fraction 1, has lead 63 and gets exponent 0x3C0C - 63 = 0x3BCD, which is
    // 2^-1074.
    return make_value(fraction << lead, f.denormal_base - static_cast<std::int32_t>(lead), sign, 0);
  }
  return make_value(kIntegerBit | (fraction << up), static_cast<std::int64_t>(exponent) + f.offset, sign, 0);
}

}  // namespace

// --- rounding primitives -----------------------------------------------------

std::uint64_t shift_right_round(std::uint64_t x, unsigned count, RoundingMode mode, std::uint8_t sign) {
  // Returning early keeps `count - 1` below from wrapping around. A rounded-up result may carry
  // one bit above the kept ones, and callers that keep a fixed width have to test for it.
  if (count == 0) return x;
  if (count < 64) {
    const std::uint64_t q = x >> count;
    const std::uint64_t r = x & ((std::uint64_t{1} << count) - 1);
    const std::uint64_t half = std::uint64_t{1} << (count - 1);
    bool up = false;
    if (mode == RoundingMode::Nearest) {
      // Ties go to the even neighbour: 6 shifted by 2 is 1.5 and gives 2, while 10 shifted by 2 is
      // 2.5 and also gives 2.
      up = r > half || (r == half && (q & 1) != 0);
    } else {
      up = r != 0 && rounds_away(mode, sign);
    }
    return q + (up ? 1 : 0);
  }
  // Nothing is kept from here on, and a C++ shift by the full width is undefined, so the result is
  // chosen by comparison. At 64 a value of exactly half ties to the even 0; beyond 64 every value
  // is below half.
  if (count == 64 && mode == RoundingMode::Nearest) return x > kIntegerBit ? 1 : 0;
  return x != 0 && rounds_away(mode, sign) ? 1 : 0;
}

ShiftedValue shift_right_round_sticky(std::uint64_t x, unsigned count, RoundingMode mode,
                                      std::uint8_t sign) {
  const bool inexact = count != 0 && (count >= 64 ? x != 0 : (x & ((std::uint64_t{1} << count) - 1)) != 0);
  return {shift_right_round(x, count, mode, sign), inexact};
}

ShiftedValue shift128_right_round(UInt128 value, bool sticky, unsigned count, RoundingMode mode,
                                  std::uint8_t sign) {
  UInt128 q = 0;
  UInt128 r = 0;
  bool up = false;
  if (count == 0) {
    q = value;
  } else if (count <= 128) {
    // A count of 128 is taken apart because shifting by the full width is undefined; the whole
    // value is then the remainder.
    q = count == 128 ? 0 : value >> count;
    r = count == 128 ? value : value & ((UInt128{1} << count) - 1);
    const UInt128 half = UInt128{1} << (count - 1);
    // A set sticky bit means the true remainder lies above what r shows, so an apparent tie is
    // more than half and rounds up even when q is even.
    if (mode == RoundingMode::Nearest) up = r > half || (r == half && (sticky || (q & 1) != 0));
  } else {
    r = value;  // below half of the last place whatever it holds
  }
  const bool inexact = r != 0 || sticky;
  // Directed modes are settled here for all counts. Even with a count of 0, the sticky bit alone
  // can move the result up by one.
  if (mode != RoundingMode::Nearest) up = inexact && rounds_away(mode, sign);
  return {static_cast<std::uint64_t>(q + (up ? 1 : 0)), inexact};
}

// The value in is mantissa / 2^127 times 2^exponent, with `carry` standing for a bit 128 above the
// mantissa; the exponent is unbiased. `floor` is the biased exponent at or below which a narrower
// format has only denormals, or 0 for the extended range. The order is fixed: normalise, deal with
// denormals, round, and only then look for overflow.
ExtendedValue round_and_pack(std::int32_t exponent, UInt128 mantissa, bool carry, bool sticky,
                             std::uint8_t sign, RoundingMode mode, unsigned precision,
                             std::int32_t floor) {
  const unsigned p = std::clamp(precision, 1u, 64u);
  std::int64_t e = exponent;
  UInt128 m = mantissa;
  bool s = sticky;
  if (carry) {
    ++e;
    // The bit about to be shifted out is saved in the sticky bit, or a value just above a tie
    // could pass for an exact one.
    s = s || (m & 1) != 0;
    m = (m >> 1) | kTop128;
  } else if (m == 0) {
    // Nothing but the sticky bit has no place to round from: it reads as a
    // value below every denormal.
    return zero_value(sign, s ? static_cast<std::uint16_t>(kUnfl | kInex2) : 0);
  } else {
    const unsigned lead = clz128(m);
    m <<= lead;
    e -= lead;
  }

  const std::int64_t biased = e + kExtendedBias;
  if (floor != 0 && floor >= biased) {
    const std::int64_t below = std::min<std::int64_t>(floor - biased + 1, 256);
    // Normal rounding drops 128 - p bits, and each step below the floor drops one more. With p 24
    // and the exponent right at the floor, the count is 105 and 23 bits stay. The cap of 256 only
    // keeps the count small, as past 128 the result no longer changes.
    const auto count = static_cast<unsigned>(below - static_cast<std::int64_t>(p) + 128);
    const ShiftedValue r = shift128_right_round(m, s, count, mode, sign);
    // Underflow is reported even when no bit is lost; kInex2 tells whether one was.
    const auto status = static_cast<std::uint16_t>(kUnfl | (r.inexact ? kInex2 : 0));
    if (r.value == 0) return zero_value(sign, status);
    const std::uint64_t placed = r.value << (64 - p);
    const auto lead = static_cast<unsigned>(std::countl_zero(placed));
    // The rounded denormal is handed back normalised. With p 24, floor 0x3F80 and a result of 1,
    // the lead is 23 and the exponent 0x3F80 + 1 - 23 = 0x3F6A, or 2^-149.
    return make_value(placed << lead, floor + 1 - static_cast<std::int64_t>(lead), sign, status);
  }
  if (p == 64 && e < -16382) {
    // At e = -16383, a biased exponent of 0, the count is 64 and just the low half is dropped;
    // lower exponents cost one more bit each.
    const auto count = static_cast<unsigned>(std::min<std::int64_t>(-e - 16319, 1024));
    const ShiftedValue r = shift128_right_round(m, s, count, mode, sign);
    return make_value(r.value, 0, sign, static_cast<std::uint16_t>(kUnfl | (r.inexact ? kInex2 : 0)));
  }

  const auto high = static_cast<std::uint64_t>(m >> 64);
  const auto low = static_cast<std::uint64_t>(m);
  std::uint64_t kept = 0;
  bool round = false;
  bool rest = s;
  // The kept bits, the first dropped bit and one flag for everything below it suffice for rounding
  // in every mode. Full precision has a branch of its own because 63 - p would wrap below zero.
  if (p == 64) {
    kept = high;
    round = (low >> 63) != 0;
    rest = rest || (low << 1) != 0;
  } else {
    kept = high >> (64 - p);
    round = ((high >> (63 - p)) & 1) != 0;
    rest = rest || low != 0 || (high & ((std::uint64_t{1} << (63 - p)) - 1)) != 0;
  }
  const bool inexact = round || rest;
  bool up = false;
  if (mode == RoundingMode::Nearest) {
    up = round && (rest || (kept & 1) != 0);
  } else {
    up = inexact && rounds_away(mode, sign);
  }
  if (up) {
    ++kept;
    // All kept bits were ones. At full precision the increment wraps to 0, at the others it
    // reaches 2^p; either way the mantissa becomes a lone leading bit, one exponent higher.
    if (p == 64 ? kept == 0 : kept == (std::uint64_t{1} << p)) {
      kept = std::uint64_t{1} << (p - 1);
      ++e;
    }
  }
  const std::uint16_t status = inexact ? kInex2 : 0;
  // Tested after rounding, so a carry out of the largest finite mantissa counts as overflow.
  if (e + kExtendedBias > 0x7FFE - floor) return overflow_value(sign, mode, p, floor);
  const std::uint64_t placed = kept << (64 - p);
  if (p < 64 && floor == 0 && e < -16382) {
    // The denormal of the extended range holds bit 63 at 2^-16383.
    const auto count = static_cast<unsigned>(std::min<std::int64_t>(-e - 16383, 1024));
    const ShiftedValue r = shift_right_round_sticky(placed, count, mode, sign);
    // The value has by now been rounded to p bits and once more at the denormal's position, and a
    // loss in either makes it inexact.
    const bool any = inexact || r.inexact;
    return make_value(r.value, 0, sign, static_cast<std::uint16_t>(kUnfl | (any ? kInex2 : 0)));
  }
  return make_value(placed, e + kExtendedBias, sign, status);
}

RoundedValue round_mantissa_to_bits(const ExtendedValue& value, unsigned bits, RoundingMode mode) {
  // Infinities, NaNs and zeros come back untouched and count as exact.
  if (value.exponent == kExtendedMaxExponent || value.mantissa == 0) return {value, false};
  const unsigned n = std::clamp(bits, 1u, 64u);
  if (n == 64) return {value, false};
  const unsigned drop = 64 - n;
  ExtendedValue out = value;
  // Bits are counted from bit 63, not from the leading one, so an unnormalised mantissa keeps
  // fewer significant bits. The flag is taken before rounding because the result no longer shows
  // what was lost.
  const bool inexact = (value.mantissa & ((std::uint64_t{1} << drop) - 1)) != 0;
  std::uint64_t q = shift_right_round(value.mantissa, drop, mode, value.sign);
  if ((q >> n) != 0) {
    q >>= 1;
    ++out.exponent;
  }
  out.mantissa = q << drop;
  return {out, inexact};
}

// The rounding mode arrives twice: bits 5-4 of mode_byte pick the adjustment, and `mode` does the
// narrowing, so a caller has to pass a matching pair. Bits 7-6 hold the precision.
ExtendedValue round_to_fpcr_precision(const FpuConstant& constant, std::uint8_t mode_byte,
                                      RoundingMode mode) {
  ExtendedValue v = constant.value;
  if (constant.adjusted) {
    const std::int8_t adjust = constant.adjustments[(mode_byte >> 4) & 3u];
    // The signed step is widened first and then added modulo 2^64, so -1 lowers the mantissa by
    // one unit in its last place.
    v.mantissa += static_cast<std::uint64_t>(static_cast<std::int64_t>(adjust));
    v.status = 0;
  }
  const unsigned precision = mode_byte >> 6;
  bool dropped = false;
  if (precision != 0 && v.exponent != kExtendedMaxExponent && v.mantissa != 0) {
    // Single keeps 24 bits. Every other nonzero precision code, 3 included, is handled as double
    // with 53.
    const unsigned drop = precision == 1 ? 40 : 11;
    dropped = (v.mantissa & ((std::uint64_t{1} << drop) - 1)) != 0;
    std::uint64_t q = shift_right_round(v.mantissa, drop, mode, v.sign);
    if ((q >> (64 - drop)) != 0) {
      q >>= 1;
      ++v.exponent;
    }
    v.mantissa = q << drop;
  }
  // An adjusted constant is reported as inexact even when the narrowing drops nothing.
  if (dropped || constant.adjusted) v.status |= kInex2;
  return v;
}

std::strong_ordering compare_wide(const WideValue& a, const WideValue& b) {
  WideValue x = a;
  WideValue y = b;
  for (WideValue* w : {&x, &y}) {
    // A zero has no leading bit to bring to the top, so it keeps the exponent it came with, even
    // if that is the larger one.
    if (w->mantissa == 0) continue;
    const unsigned lead = clz128(w->mantissa);
    w->mantissa <<= lead;
    w->exponent -= static_cast<std::int32_t>(lead);
  }
  if (x.exponent != y.exponent) {
    WideValue& smaller = x.exponent < y.exponent ? x : y;
    // Widened to 64 bits because the difference of two 32-bit exponents may not fit in 32.
    const std::int64_t gap = std::int64_t{x.exponent < y.exponent ? y.exponent : x.exponent} - smaller.exponent;
    if (gap >= 128) {
      // Everything is shifted out, but the sticky bit remembers a nonzero value, which so still
      // ranks above a zero that carried a larger exponent.
      smaller.sticky = smaller.sticky || smaller.mantissa != 0;
      smaller.mantissa = 0;
    } else {
      const auto n = static_cast<unsigned>(gap);
      smaller.sticky = smaller.sticky || (smaller.mantissa & ((UInt128{1} << n) - 1)) != 0;
      smaller.mantissa >>= n;
    }
  }
  if (x.mantissa != y.mantissa) return x.mantissa < y.mantissa ? std::strong_ordering::less : std::strong_ordering::greater;
  // With equal mantissas, a set sticky bit means slightly more. Two values that both have it set
  // compare as equal.
  return x.sticky <=> y.sticky;
}

// --- memory formats ----------------------------------------------------------

std::uint64_t extended_to_f64_bits(const ExtendedValue& value, RoundingMode mode) {
  return to_ieee(value, mode, kDouble);
}

std::uint32_t extended_to_f32_bits(const ExtendedValue& value, RoundingMode mode) {
  return static_cast<std::uint32_t>(to_ieee(value, mode, kSingle));
}

std::optional<std::int64_t> extended_to_i64(const ExtendedValue& value, RoundingMode mode) {
  if (value.exponent == kExtendedMaxExponent) return std::nullopt;
  if (value.mantissa == 0) {
    // A zero mantissa under a nonzero exponent is refused instead of being read as 0.
    if (value.exponent != 0) return std::nullopt;
    return 0;
  }
  const auto lead = static_cast<unsigned>(std::countl_zero(value.mantissa));
  const std::uint64_t mantissa = value.mantissa << lead;
  const std::int64_t e = std::int64_t{value.exponent} - lead - kExtendedBias;
  // Refusing here keeps 63 - e from going negative. Small values need no test: 2.5 has e = 1,
  // shifts by 62 and gives 2 under Nearest, and fractions far below one end as 0 or 1.
  if (e >= 64) return std::nullopt;
  const std::uint64_t magnitude = shift_right_round(mantissa, static_cast<unsigned>(63 - e), mode, value.sign);
  if (!negative(value.sign)) {
    // The range is checked after rounding, which may itself reach 2^63. That magnitude is refused
    // when positive but allowed when negative, where it is the smallest 64-bit integer.
    if (magnitude >= kIntegerBit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kIntegerBit) return std::nullopt;
  // Negated in unsigned arithmetic, as 2^63 has no positive signed counterpart to negate.
  return static_cast<std::int64_t>(~magnitude + 1);
}

PackedBytes extended_to_bytes(const ExtendedValue& value) {
  PackedBytes out{};
  const auto head = static_cast<std::uint16_t>((negative(value.sign) ? 0x8000u : 0u) | (value.exponent & 0x7FFFu));
  out[0] = static_cast<std::uint8_t>(head >> 8);
  out[1] = static_cast<std::uint8_t>(head);
  // An infinity is written with a zero mantissa. Bytes 2 and 3 are not assigned and stay 0, as
  // padding between the exponent word and the mantissa.
  const std::uint64_t mantissa = value.is_infinity() ? 0 : value.mantissa;
  for (unsigned i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
  return out;
}

// Only the packed format uses `mode`; the other formats fit the extended format exactly.
ExtendedValue fpu_immediate_to_extended(const FpuImmediate& immediate, RoundingMode mode) {
  const std::uint8_t* b = immediate.bytes.data();
  std::int64_t integer = 0;
  switch (immediate.format) {
    // A byte immediate fills a whole extension word, with its value in the low byte.
    case FpuFormat::Byte: integer = static_cast<std::int8_t>(b[1]); break;
    case FpuFormat::Word: integer = static_cast<std::int16_t>(big_endian(b, 2)); break;
    case FpuFormat::Long: integer = static_cast<std::int32_t>(big_endian(b, 4)); break;
    case FpuFormat::Single: return from_ieee(big_endian(b, 4), kSingle);
    case FpuFormat::Double: return from_ieee(big_endian(b, 8), kDouble);
    case FpuFormat::Extended: {
      const auto head = static_cast<std::uint16_t>(big_endian(b, 2));
      ExtendedValue v = make_value(big_endian(b + 4, 8), head & 0x7FFF, static_cast<std::uint8_t>(head >> 15), 0);
      // A zero mantissa under the top exponent is infinity in memory. It gets the integer bit here
      // because to_ieee recognises infinity by that mantissa alone and would otherwise produce a
      // NaN.
      if (v.exponent == kExtendedMaxExponent && v.mantissa == 0) v.mantissa = kIntegerBit;
      return v;
    }
    case FpuFormat::Packed: {
      PackedBytes packed{};
      std::copy_n(b, packed.size(), packed.begin());
      return packed_to_extended(packed, mode);
    }
  }
  if (integer == 0) return zero_value(0, 0);
  const std::uint8_t sign = integer < 0 ? 1 : 0;
  // The negation cannot overflow, as the integer formats reach no further than -2^31.
  const std::uint64_t magnitude = integer < 0 ? static_cast<std::uint64_t>(-integer) : static_cast<std::uint64_t>(integer);
  const auto lead = static_cast<unsigned>(std::countl_zero(magnitude));
  // For 5 the lead is 61, so the mantissa becomes 0xA000000000000000 and the exponent 16383 + 63 -
  // 61 = 16385, which is 1.25 times 2^2.
  return make_value(magnitude << lead, kExtendedBias + 63 - lead, sign, 0);
}

std::optional<double> fpu_immediate_as_f64(const FpuImmediate& immediate) {
  switch (immediate.format) {
    case FpuFormat::Byte:
    case FpuFormat::Word:
    case FpuFormat::Long:
      return std::nullopt;
    case FpuFormat::Double:
      // Copied bit for bit, so a signalling NaN keeps its pattern; the route through ExtendedValue
      // would set its quiet bit.
      return std::bit_cast<double>(big_endian(immediate.bytes.data(), 8));
    default:
      return std::bit_cast<double>(
          extended_to_f64_bits(fpu_immediate_to_extended(immediate, RoundingMode::Nearest), RoundingMode::Nearest));
  }
}

}  // namespace vq::m68k
