// The Quartet packer's greedy parse: at each position the longest match in
// the 4096-byte window, the nearest among equally long ones, or a literal.
// Kept apart from the bit coding so that tests can hold the indexed search
// against a plain scan of every distance.
#pragma once

#include <cstdint>
#include <vector>

#include "packers/nearest_match.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kQuartetWindow = 4096;
inline constexpr std::uint32_t kQuartetMaxMatch = 259;

// The tokens that cover the input, in order: a literal is length 1 and
// distance 0, a match 2 to 259 bytes from 1 to 4096 bytes back.
std::vector<NearestMatch> quartet_greedy_parse(ByteSpan input);

}  // namespace vq::pack
