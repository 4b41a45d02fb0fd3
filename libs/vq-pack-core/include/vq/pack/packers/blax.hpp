// Blax Packer: a 12-byte header (magic "BLAX", the unpacked length and the
// packed length, big-endian) in front of its bit stream.
#pragma once

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The header's lengths; a short or wrongly tagged header is `CorruptInput`
// at offset 0.
PackResult<PackMetadata> identify_blax(ByteSpan input);

// The codec: the whole input is the stream behind the header, with no
// limit of the caller's.
PackResult<ByteVec> depack_blax(ByteSpan input);
PackResult<ByteVec> pack_blax(ByteSpan input);

}  // namespace vq::pack
