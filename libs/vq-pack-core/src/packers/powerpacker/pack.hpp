// The packer's parse, for the tests that hold it to the exhaustive search
// it stands for.
#pragma once

#include <vector>

#include "packers/nearest_match.hpp"
#include "vq/pack/packers/powerpacker.hpp"

namespace vq::pack {

// The tokens from the end of the input towards its start: a literal is
// {1, 0}, a match {length, distance}. The window is 2 to the power of the
// table's widest entry (every distance from 32 bits on), the longest match
// 261 bytes.
std::vector<NearestMatch> powerpacker_parse(ByteSpan input, const PowerPackerTable& efficiency);

}  // namespace vq::pack
