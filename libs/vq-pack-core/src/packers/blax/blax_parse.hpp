// The Blax packer's greedy parse: at each position the longest match in the
// 4 KiB window, the nearest among equally long ones, or a literal. Kept
// apart from the bit coding so that tests can hold the indexed search
// against a plain scan of every distance.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kBlaxWindow = 4096;
inline constexpr std::uint32_t kBlaxMaxMatch = 264;

// A literal has length 1 and distance 0; a copy is 2 to 264 bytes from 1
// to 4096 bytes back.
struct BlaxToken {
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  friend bool operator==(const BlaxToken&, const BlaxToken&) = default;
};

// The tokens that cover the input, in order.
std::vector<BlaxToken> blax_greedy_parse(ByteSpan input);

}  // namespace vq::pack
