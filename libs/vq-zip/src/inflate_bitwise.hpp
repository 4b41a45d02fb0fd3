// The decoder without its shortcut tables: every code read one bit at a time.
// It defines what the table-driven path must give, byte for byte and error
// for error; the tests hold the two against each other.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vq/zip/error.hpp"

namespace vq::zip {

std::expected<void, ZipError> inflate_into_bitwise(std::span<const std::uint8_t> input,
                                                   std::vector<std::uint8_t>& out, std::uint64_t limit);

}  // namespace vq::zip
