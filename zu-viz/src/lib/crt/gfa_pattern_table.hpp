// The GFA-BASIC run-time patterns of the signature database: each entry
// with the library object it was taken from and the run-time variants whose
// copy of the routine has exactly these bytes, and the index that finds the
// candidates for the code at an address by its first word.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crt/lib_signatures.hpp"

namespace zuviz {

// Bits 0-4: one each per run-time library variant; 0x1F: all five.
using GfaSignatureVariants = std::uint8_t;
inline constexpr GfaSignatureVariants kGfaAllVariants = 0x1F;

struct GfaPatternEntry {
  LibrarySignature signature;
  std::string_view object;  // "DFREE.O"
  GfaSignatureVariants variants = 0;
};

// The built-in table, in its fixed order.
std::span<const GfaPatternEntry> gfa_pattern_table();

// Entry indices under the big-endian word of their first two pattern bytes
// (the mask is not consulted), in table order; a pattern shorter than two
// bytes is under no key.
using GfaPatternIndex = std::unordered_map<std::uint16_t, std::vector<std::uint32_t>>;

GfaPatternIndex build_gfa_pattern_index(std::span<const GfaPatternEntry> table);

// The index of the built-in table, built on first use and shared.
const GfaPatternIndex& gfa_pattern_index();

}  // namespace zuviz
