// Extended values written out by hand in the tests, and their printing.
#pragma once

#include <cstdint>
#include <ostream>

#include "vq/m68k/extended.hpp"

namespace vq::m68k {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExtendedValue and not move into testing_values. The stream is set back to decimal at the end.
inline void PrintTo(const ExtendedValue& v, std::ostream* os) {
  *os << (v.sign == 1 ? "-" : "+") << std::hex << "{exp $" << v.exponent << ", mant $" << v.mantissa
      << ", status $" << v.status << "}" << std::dec;
}

namespace testing_values {

// Fields are stored as given, with no normalising: the caller supplies the integer bit in the
// mantissa.
inline ExtendedValue ext(std::uint8_t sign, std::uint16_t exponent, std::uint64_t mantissa,
                         std::uint16_t status = 0) {
  ExtendedValue v;
  v.sign = sign;
  v.exponent = exponent;
  v.mantissa = mantissa;
  v.status = status;
  return v;
}

inline const ExtendedValue kPlusZero = ext(0, 0, 0), kMinusZero = ext(1, 0, 0);
inline const ExtendedValue kPlusInf = ext(0, 0x7FFF, kIntegerBit), kMinusInf = ext(1, 0x7FFF, kIntegerBit);
// Carries kOperr, so comparing the status against it also demands that flag.
inline const ExtendedValue kDefaultNan = ext(0, 0x7FFF, kDefaultNanMantissa, fp_status::kOperr);
inline const ExtendedValue kOne = ext(0, 0x3FFF, kIntegerBit), kMinusOne = ext(1, 0x3FFF, kIntegerBit);
inline const ExtendedValue kTwo = ext(0, 0x4000, kIntegerBit);

}  // namespace testing_values
}  // namespace vq::m68k
