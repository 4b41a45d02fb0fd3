// Bounded big-endian reads of packed headers and trailers, and the 12-byte
// container header that several packers put in front of their streams.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

// The big-endian 16-bit word at `pos`, or `HeaderTooShort` {pos + 2 (the
// largest value when that overflows), data length} when it lies beyond.
PackResult<std::uint16_t> bytes_read_be_u16(std::span<const std::uint8_t> data, std::uint64_t pos);

// The big-endian 32-bit word at `pos`, or `HeaderTooShort` {pos + 4 (the
// largest value when that overflows), data length} when it lies beyond.
PackResult<std::uint32_t> bytes_read_be_u32(std::span<const std::uint8_t> data, std::uint64_t pos);

// Appends magic, unpacked length and parameter word (both big-endian) to
// `out`: 12 bytes, reserved at once.
void write_container_header(const std::array<std::uint8_t, 4>& magic, std::uint32_t unpacked_len,
                            std::uint32_t parameter, std::vector<std::uint8_t>& out);

}  // namespace vq::pack
