// The greedy Pompey search as first laid out, every distance compared byte
// by byte, for the tests that hold the chained search against it.
#pragma once

#include "vq/pack/registry.hpp"

namespace vq::pack {

// `pack_pompey` with the full distance scan; the blob must be the same.
// Its time grows with the square of the input: small inputs only.
PackResult<ByteVec> pack_pompey_full_scan(ByteSpan input, bool v19);

}  // namespace vq::pack
