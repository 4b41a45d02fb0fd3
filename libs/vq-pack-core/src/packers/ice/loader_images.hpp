// The stored Pack-Ice loaders (loaders/*.s): the historical images that the
// program packers write, headers included, and the corrected codes that
// the loader repair puts in their place.
#pragma once

#include <cstdint>

#include "vq/pack/registry.hpp"

namespace vq::pack {

enum class IceLoaderImage : std::uint8_t { v113, early, v220, v231, v234, v240 };

const PackResult<ByteVec>& ice_historical_loader(IceLoaderImage which);
// 2.31 and 2.34 share one corrected code.
const PackResult<ByteVec>& ice_corrected_loader_code(IceLoaderImage which);

}  // namespace vq::pack
