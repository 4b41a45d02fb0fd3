// The byte patterns of the GFA-BASIC run-time libraries: which library
// versions contain the routine whose code starts at some bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zuviz {

// Five bits, one per run-time library version (bit 0 3.50 to bit 4 3.6TTB).
using GfaSignatureVariants = std::uint8_t;
inline constexpr GfaSignatureVariants kGfaAllVariants = 0x1F;

// The variant bits of the longest run-time patterns that match at the start
// of `code`; none when no pattern matches.
std::optional<GfaSignatureVariants> gfa_pattern_flags_at(std::span<const std::uint8_t> code);

}  // namespace zuviz
