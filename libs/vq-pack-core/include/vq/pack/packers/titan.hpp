// Titan Packer: a 12-byte header ("TITN" or "TPAK", the unpacked length,
// a word nobody reads) and a plain LZ77 bit stream of 8-bit literals and
// matches of 2 to 267 bytes reaching back 256 or 4096 bytes.
#pragma once

#include "vq/pack/registry.hpp"

namespace vq::pack {

// Exactly the declared number of bytes. The caller applies its output limit
// to the declared length first; the decoder itself only trusts the stream.
PackResult<ByteVec> depack_titan(ByteSpan input);

}  // namespace vq::pack
