// Condition codes read off instruction words: TRAPcc and the coprocessor
// conditions of the floating-point unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::assembler {

// TRAPT 0, TRAPF 1, TRAPHI 2 ... TRAPLE 15 (the 68000 condition numbers).
std::optional<std::uint8_t> trapcc_condition(std::string_view upper_word);

// The word is `prefix` and one of the 32 condition names of the 68881; the
// code is its conditional-predicate number.
std::optional<std::uint8_t> fpcc_suffix_condition(std::string_view upper_word, std::string_view prefix);

}  // namespace vq::assembler
