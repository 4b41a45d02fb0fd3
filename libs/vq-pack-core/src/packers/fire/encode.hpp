// The plain form of the Pack-Fire greedy parse, which tries every position
// of the window; the packer walks pair chains to the same choices, and the
// tests hold the two together on small inputs.
#pragma once

#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

PackResult<ByteVec> pack_fire_window_scan(ByteSpan input, std::uint64_t window, bool word_mode = false);

}  // namespace vq::pack
