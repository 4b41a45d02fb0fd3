// The operations of both LZSA versions, read by the family's descriptor.
#pragma once

#include "packers/codec_version.hpp"

namespace vq::pack {

extern const VersionOps kLzsaOps;

} // namespace vq::pack
