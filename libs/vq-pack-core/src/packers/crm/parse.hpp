// The Crunch-Mania encoder's parse, kept apart so that the tests can hold it
// against the plain search it stands for.
#pragma once

#include <vector>

#include "packers/nearest_match.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kCrmWindow = 16384;
inline constexpr std::uint32_t kCrmMaxMatch = 256;

// The tokens in the order they are written, from the input's end: a literal
// is {1, 0}, a match {length, distance}. Matches run towards the input's
// start, their source `distance` bytes above them.
std::vector<NearestMatch> crm_parse(ByteSpan input);

}  // namespace vq::pack
