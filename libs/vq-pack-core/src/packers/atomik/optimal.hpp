// The token choice of the optimal Atomik 3.3 data packer, apart from the
// writer, so that its cost can be weighed against every other parse.
#pragma once

#include <vector>

#include "optimal/engine.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// The tokens `pack_atomik_v33_optimal` writes for `input`: the parse of the
// input with its pad byte, the trailer left out. The input checks of the
// packer come first, before any chain is built.
PackResult<std::vector<ParseToken>> atomik_v33_optimal_tokens(ByteSpan input);

}  // namespace vq::pack
