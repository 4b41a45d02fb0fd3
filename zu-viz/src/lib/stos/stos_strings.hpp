// The string constants of a compiled STOS program: a 16-bit length and the
// characters, in the string pool, named by their stored offset; code loads
// them as long immediates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vq/m68k/model.hpp"

namespace zuviz {

// Whether `offset` lies in the string pool of the layout (from the pool
// offset to the variable table), or at 256 or beyond without usable bounds.
bool is_in_stos_string_pool(std::span<const std::uint8_t> text, std::uint32_t offset);

// The characters of a string constant at `offset`: even, inside the text,
// 1 to 255 printable ASCII characters.
std::optional<std::span<const std::uint8_t>> stos_string_at(std::span<const std::uint8_t> text,
                                                            std::uint32_t offset);

// Both tests at once.
std::optional<std::span<const std::uint8_t>> stos_string_bytes_at(std::span<const std::uint8_t> text,
                                                                  std::uint32_t offset);

// The comment of a long MOVE/MOVEA immediate that names a string constant:
// the first 60 characters in double quotes, "..." after them for longer ones.
std::optional<std::string> stos_string_operand(const vq::m68k::DecodedInstruction& insn,
                                               std::span<const std::uint8_t> text);

}  // namespace zuviz
