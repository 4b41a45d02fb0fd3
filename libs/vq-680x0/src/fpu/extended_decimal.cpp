// Decimal forms of extended values: the 17-digit decimal value, the packed
// decimal memory format and the way back. Scaling by ten works on a 128-bit
// mantissa kept with its top bit set; what falls off the bottom becomes the
// sticky bit, so a scaling that is exact stays exact.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "vq/m68k/extended.hpp"

namespace vq::m68k {

namespace {

constexpr std::uint64_t kTenTo16 = 10'000'000'000'000'000;
constexpr std::uint64_t kTenTo17 = 100'000'000'000'000'000;

constexpr std::array<std::uint64_t, 18> kPowersOfTen = [] {
  std::array<std::uint64_t, 18> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// mantissa x 2^(exponent - 127), bit 127 of the mantissa set.
struct Scaled {
  UInt128 mantissa = 0;
  std::int64_t exponent = 0;
  bool sticky = false;

  void times_ten() {
    const auto high = static_cast<std::uint64_t>(mantissa >> 64);
    const auto low = static_cast<std::uint64_t>(mantissa);
    const UInt128 low_product = UInt128{low} * 10;
    const UInt128 top = UInt128{high} * 10 + (low_product >> 64);  // bits 64 and up of the product
    const auto bottom = static_cast<std::uint64_t>(low_product);
    const unsigned extra = 128 - static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(top >> 64))) -
                           64;  // product bits above 128
    sticky = sticky || (bottom & ((std::uint64_t{1} << extra) - 1)) != 0;
    mantissa = (top << (64 - extra)) | (bottom >> extra);
    exponent += extra;
  }

  void divided_by_ten() {
    const UInt128 q = mantissa / 10;
    sticky = sticky || mantissa % 10 != 0;
    const unsigned lead = static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(q >> 64)));
    mantissa = q << lead;
    exponent -= lead;
  }

  // The integer part when the value lies below 2^64, else none.
  std::optional<std::uint64_t> integer_part() const {
    if (exponent < 0) return 0;
    if (exponent >= 64) return std::nullopt;
    return static_cast<std::uint64_t>(mantissa >> (127 - exponent));
  }
};

std::uint8_t nibble(const PackedBytes& b, unsigned digit_index) {
  // Digit 0 is the integer digit (byte 3, low half), digits 1-16 the fraction.
  if (digit_index == 0) return b[3] & 0x0F;
  const std::uint8_t byte = b[4 + (digit_index - 1) / 2];
  return (digit_index % 2 == 1) ? static_cast<std::uint8_t>(byte >> 4) : static_cast<std::uint8_t>(byte & 0x0F);
}

}  // namespace

DecimalValue extended_to_decimal(const ExtendedValue& value, RoundingMode mode) {
  if (value.exponent == kExtendedMaxExponent || (value.mantissa == 0 && value.exponent != 0)) {
    return {0, 0, kNoValue};
  }
  if (value.mantissa == 0) return {0, 0, value.sign};
  const auto lead = static_cast<unsigned>(std::countl_zero(value.mantissa));
  Scaled s{UInt128{value.mantissa << lead} << 64,
           std::int64_t{value.exponent} - lead - kExtendedBias, false};
  std::int32_t scalings = 0;
  for (;;) {
    const auto integer = s.integer_part();
    if (integer && *integer < kTenTo16) {
      s.times_ten();
      --scalings;
    } else if (!integer || *integer >= kTenTo17) {
      s.divided_by_ten();
      ++scalings;
    } else {
      break;
    }
  }
  std::uint64_t digits =
      shift128_right_round(s.mantissa, s.sticky, static_cast<unsigned>(127 - s.exponent), mode, value.sign).value;
  if (digits >= kTenTo17) {
    digits = kTenTo16;
    ++scalings;
  }
  return {scalings + 16, digits, value.sign};
}

ExtendedValue decimal_to_extended(std::uint8_t sign, std::uint64_t digits, std::int32_t exponent,
                                  RoundingMode mode) {
  ExtendedValue zero;
  zero.sign = sign;
  if (digits == 0) return zero;
  const auto lead = static_cast<unsigned>(std::countl_zero(digits));
  Scaled s{UInt128{digits << lead} << 64, 63 - std::int64_t{lead}, false};
  // Past these bounds the result is settled (an overflow, or a value below
  // every denormal) and more scaling would change nothing but the time taken.
  constexpr std::int64_t kSettledHigh = 16384 + 64;
  constexpr std::int64_t kSettledLow = -16446 - 256;
  if (exponent > 0) {
    for (std::int64_t i = 0; i < exponent && s.exponent < kSettledHigh; ++i) s.times_ten();
  } else {
    for (std::int64_t i = 0; i < -std::int64_t{exponent} && s.exponent > kSettledLow; ++i) s.divided_by_ten();
  }
  return round_and_pack(static_cast<std::int32_t>(s.exponent), s.mantissa, false, s.sticky, sign, mode,
                        kExtendedBits, kExtendedFloor);
}

ExtendedValue packed_to_extended(const PackedBytes& b, RoundingMode mode) {
  const auto sign = static_cast<std::uint8_t>(b[0] >> 7);
  const auto first = static_cast<std::uint32_t>((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
  if (((first >> 16) & 0x7FFF) == 0x7FFF) {
    std::uint64_t mantissa = 0;
    for (unsigned i = 4; i < 12; ++i) mantissa = (mantissa << 8) | b[i];
    ExtendedValue v;
    v.mantissa = mantissa == 0 ? kIntegerBit : mantissa;
    v.exponent = kExtendedMaxExponent;
    v.sign = sign;
    return v;
  }
  std::uint64_t digits = 0;
  for (unsigned i = 0; i < 17; ++i) digits = digits * 10 + nibble(b, i);
  if (digits == 0) {
    ExtendedValue zero;
    zero.sign = sign;
    return zero;
  }
  const std::int32_t magnitude = (b[0] & 0x0F) * 100 + (b[1] >> 4) * 10 + (b[1] & 0x0F);
  const std::int32_t exponent = ((b[0] & 0x40) != 0 ? -magnitude : magnitude) - 16;
  ExtendedValue v = decimal_to_extended(sign, digits, exponent, mode);
  if ((v.status & fp_status::kInex2) != 0) {
    v.status = static_cast<std::uint16_t>((v.status & ~fp_status::kInex2) | fp_status::kInex1);
  }
  return v;
}

PackedResult extended_to_packed(const ExtendedValue& value, std::int32_t k, RoundingMode mode) {
  PackedResult out;
  auto& b = out.bytes;
  const std::uint8_t sign_bit = value.sign == 1 ? 0x80 : 0x00;
  if (value.exponent == kExtendedMaxExponent) {
    b[0] = static_cast<std::uint8_t>(sign_bit | 0x7F);
    b[1] = 0xFF;
    const std::uint64_t mantissa = value.is_infinity() ? 0 : value.mantissa;
    for (unsigned i = 0; i < 8; ++i) b[4 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
    return out;
  }
  if (value.is_zero()) {
    b[0] = sign_bit;
    return out;
  }
  const DecimalValue decimal = extended_to_decimal(value, mode);
  if (decimal.sign == kNoValue) {
    out.bytes = extended_to_bytes(value);
    return out;
  }
  std::int64_t kept = 17;
  if (k <= 0) {
    kept = std::max<std::int64_t>(std::int64_t{decimal.exponent} - k + 1, 1);
  } else if (k <= 17) {
    kept = k;
  } else {
    out.status |= fp_status::kOperr;
  }
  std::uint64_t digits = decimal.digits;
  std::int32_t exponent = decimal.exponent;
  if (kept < 17) {
    const auto n = static_cast<std::size_t>(kept);
    const std::uint64_t scale = kPowersOfTen[17 - n];
    std::uint64_t q = digits / scale;
    const std::uint64_t r = digits % scale;
    bool up = false;
    if (mode == RoundingMode::Nearest) {
      up = r > scale / 2 || (r == scale / 2 && (q & 1) != 0);
    } else if (r != 0) {
      up = (mode == RoundingMode::TowardMinus && value.sign == 1) ||
           (mode == RoundingMode::TowardPlus && value.sign != 1);
    }
    if (up) ++q;
    if (q == kPowersOfTen[n]) {
      q = kPowersOfTen[n - 1];
      ++exponent;
    }
    digits = q * scale;
  }
  std::int32_t magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 1000) {
    magnitude = 999;
    out.status |= fp_status::kOperr;
  }
  b[0] = static_cast<std::uint8_t>(sign_bit | (exponent < 0 ? 0x40 : 0) | (magnitude / 100));
  b[1] = static_cast<std::uint8_t>(((magnitude / 10) % 10) << 4 | (magnitude % 10));
  b[3] = static_cast<std::uint8_t>(digits / kTenTo16);
  std::uint64_t rest = digits % kTenTo16;
  for (unsigned i = 0; i < 16; ++i) {
    const auto d = static_cast<std::uint8_t>(rest / kPowersOfTen[15 - i]);
    rest %= kPowersOfTen[15 - i];
    b[4 + i / 2] = static_cast<std::uint8_t>(b[4 + i / 2] | (i % 2 == 0 ? d << 4 : d));
  }
  return out;
}

}  // namespace vq::m68k
