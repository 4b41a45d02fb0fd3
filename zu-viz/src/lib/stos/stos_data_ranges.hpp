// The stretches of a STOS program that hold tables rather than code: the
// header, relocation, line, string-pool and variable tables of a compiled
// program, and the header and tables of a compiler extension. Code
// discovery steps over them whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stos/stos_recognisers.hpp"

namespace zuviz {

// The memory banks and tables of a compiled STOS program.
struct StosProgramLayout {
  std::vector<StosBank> banks;
  friend bool operator==(const StosProgramLayout&, const StosProgramLayout&) = default;
};

// (start, end) address pairs, end exclusive.
using StosRange = std::pair<std::uint32_t, std::uint32_t>;

// The layout of a compiled program from its text; none when the text does
// not begin with the compiled-program header.
std::optional<StosProgramLayout> parse_stos_banks(std::span<const std::uint8_t> text);

std::vector<StosRange> stos_compiled_data_ranges(const StosProgramLayout& layout,
                                                 std::span<const std::uint8_t> text,
                                                 std::uint32_t load_base);

std::vector<StosRange> stos_compiler_extension_data_ranges(std::span<const std::uint8_t> file,
                                                           std::uint32_t load_base);

}  // namespace zuviz
