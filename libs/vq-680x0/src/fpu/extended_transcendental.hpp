// What the arithmetic and the transcendental functions share beyond the
// public operations.
#pragma once

#include <cstdint>

#include "vq/m68k/extended.hpp"

namespace vq::m68k {

// a × b + c in extended precision, rounded once.
ExtendedValue fused_mul_add(const ExtendedValue& a, const ExtendedValue& b, const ExtendedValue& c, RoundingMode mode);

// The transcendental operation `opcode` of the source in extended
// precision; a result with sign kNoValue for any other code.
ExtendedValue transcendental_operation(std::uint8_t opcode, const ExtendedValue& x, RoundingMode mode);

}  // namespace vq::m68k
