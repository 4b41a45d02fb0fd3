// The BBC Packer's greedy parse: at each position the longest match in the
// 8 KiB window, the nearest among equally long ones, or a literal. Kept
// apart from the bit coding so that tests can hold the indexed search
// against a plain scan of every offset.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kBbcWindow = 8192;
inline constexpr std::uint32_t kBbcMaxMatch = 263;

// A literal has length 1 and offset 0; a match is 2 to 263 bytes from 1 to
// 8192 bytes back.
struct BbcToken {
  std::uint32_t length = 1;
  std::uint32_t offset = 0;
  friend bool operator==(const BbcToken&, const BbcToken&) = default;
};

// The tokens that cover the input, in order.
std::vector<BbcToken> bbc_greedy_parse(ByteSpan input);

}  // namespace vq::pack
