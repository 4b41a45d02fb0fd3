// Byte tests that the single-version families' frames share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The magic's bytes at `pos`, inside the input.
inline bool has_magic_at(ByteSpan input, std::uint64_t pos, std::string_view magic) {
  return pos <= input.size() && input.size() - pos >= magic.size() &&
         std::equal(magic.begin(), magic.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// A GEMDOS program header: 28 bytes or more starting with 0x60 0x1A.
inline bool has_program_header(ByteSpan input) {
  return input.size() >= 28 && input[0] == 0x60 && input[1] == 0x1A;
}

inline std::uint32_t be32_at(ByteSpan input, std::uint64_t pos) {
  return (std::uint32_t{input[pos]} << 24) | (std::uint32_t{input[pos + 1]} << 16) |
         (std::uint32_t{input[pos + 2]} << 8) | std::uint32_t{input[pos + 3]};
}
inline std::uint16_t be16_at(ByteSpan input, std::uint64_t pos) {
  return static_cast<std::uint16_t>((input[pos] << 8) | input[pos + 1]);
}

}  // namespace vq::pack
