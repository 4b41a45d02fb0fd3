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

#include "stos/stos_layout.hpp"

namespace zuviz {

// (start, end) address pairs, end exclusive.
using StosRange = std::pair<std::uint32_t, std::uint32_t>;

std::vector<StosRange> stos_compiled_data_ranges(const StosProgramLayout& layout,
                                                 std::span<const std::uint8_t> text,
                                                 std::uint32_t load_base);

// The header up to the init routine and each routine's header.
std::vector<StosRange> stos_compiler_extension_data_ranges(std::span<const std::uint8_t> file,
                                                           std::uint32_t load_base);
std::vector<StosRange> compiler_extension_data_ranges(const StosCompilerExtension& extension,
                                                      std::uint32_t load_base);

}  // namespace zuviz
