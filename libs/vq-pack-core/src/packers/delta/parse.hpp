// The encoder's two parses, for the tests that hold them to the plain walk
// over every chain candidate and every length that they shortcut.
#pragma once

#include <vector>

#include "vq/pack/packers/delta.hpp"

namespace vq::pack {

// The first longest match over hash chains (32 candidates, 65,536 bytes of
// window and of match length), or a literal.
std::vector<DeltaToken> delta_greedy_parse(ByteSpan input);
// The cheapest stream in bits over the same chains (64 candidates, matches
// of up to 1,024 bytes); a tie keeps the path recorded first.
std::vector<DeltaToken> delta_optimal_parse(ByteSpan input);

}  // namespace vq::pack
