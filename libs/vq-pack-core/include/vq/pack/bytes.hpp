// Bounded big-endian reads of packed headers and trailers.
#pragma once

#include <cstdint>
#include <span>

#include "vq/pack/error.hpp"

namespace vq::pack {

// The big-endian 32-bit word at `pos`, or `HeaderTooShort` {pos + 4 (the
// largest value when that overflows), data length} when it lies beyond.
PackResult<std::uint32_t> bytes_read_be_u32(std::span<const std::uint8_t> data, std::uint64_t pos);

}  // namespace vq::pack
