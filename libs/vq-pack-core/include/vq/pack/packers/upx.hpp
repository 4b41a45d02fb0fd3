// Packing into the UPX Atari TOS data container; its reading is with the
// container frames.
#pragma once

#include <cstdint>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// The "UPX!" container of the input, its stream coded by the method at the level.
PackResult<ByteVec> pack_upx(ByteSpan input, UpxMethod method, std::uint8_t level);

}  // namespace vq::pack
