// Lines, tokens and hexadecimal fields of the two text readers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis::read {

// The lines of `text`, cut at line feeds; a carriage return before a line
// feed goes with it. A last line without a line feed counts.
std::vector<std::string_view> split_lines(std::string_view text);

// The maximal runs of characters that are not Unicode White_Space.
std::vector<std::string_view> split_tokens(std::string_view line);

// The value of an optional "+" and hexadecimal digits that fits in 32
// bits; nothing for any other token.
std::optional<std::uint32_t> parse_hex_token(std::string_view token);

enum class RangeMessage : std::uint8_t { WithMaximum, ValueOnly };

std::expected<std::uint32_t, DspReadError> parse_hex_field(std::optional<std::string_view> token,
                                                           std::size_t line_index, std::string_view field,
                                                           std::uint32_t maximum, RangeMessage form);

}  // namespace vq::dsp_dis::read
