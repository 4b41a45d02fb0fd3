// The POV program builder, for the tests that lay a program out around a
// loader-sized block of their own.
#pragma once

#include "vq/pack/packers/loader_families.hpp"

namespace vq::pack {

// The packed program around `loader` (352 bytes, the footprint written at
// 348) for the input program.
PackResult<ByteVec> build_pov_prg(ByteSpan loader, ByteSpan input);

}  // namespace vq::pack
