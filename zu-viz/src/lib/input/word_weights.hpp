// The word-weight table of the code-likelihood score: how much one big-endian
// word of an unreachable stretch speaks for (positive) or against (negative)
// its being 68000 code.
#pragma once

#include <cstdint>
#include <optional>

namespace zuviz {

// The weight of `word`, or none when the table does not list it.
std::optional<std::int8_t> word_weight(std::uint16_t word);

}  // namespace zuviz
