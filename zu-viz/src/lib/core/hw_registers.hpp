// Which absolute addresses hold vectors, by the hardware register table of
// libs/vq-atari-hw.
#pragma once

#include <cstdint>

namespace zuviz {

// A 16-bit absolute operand's address $8000-$FFFF as the processor uses it,
// $FFFF8000-$FFFFFFFF; any other address unchanged.
std::uint32_t sign_extend_short_address(std::uint32_t address);

// Whether `address` is an exception vector or a system variable that holds
// a vector: a long-word slot of the 68000 vector table ($8-$3FC), or a
// system variable in $400-$500 that the register table marks as a vector or
// handler, or whose name says so ("etv_", "hdv_", "_vec", "_hz_200", ...).
// A 16-bit absolute form $8000-$FFFF is sign-extended first.
bool is_vector_address(std::uint32_t address);

}  // namespace zuviz
