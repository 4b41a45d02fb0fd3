// The 12- and 16-byte headers of Absolute Packer ("ABSP"), BBC Packer
// ("BBC!", "BBC2"), Fast Cruncher ("FC2!", "FST2") and Freeze ST ("FrZ!",
// or 0x1F 0x9E / 0x1F 0x9F): big-endian lengths, then the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The metadata of each header; the first failure of its checks otherwise.
PackResult<PackMetadata> identify_abspack(ByteSpan input);
PackResult<PackMetadata> identify_bbc(ByteSpan input);
PackResult<PackMetadata> identify_fastcrunch(ByteSpan input);
PackResult<PackMetadata> identify_freeze(ByteSpan input);

std::vector<DetectHit> detect_abspack(ByteSpan input);
std::vector<DetectHit> detect_bbc(ByteSpan input);
std::vector<DetectHit> detect_fastcrunch(ByteSpan input);
std::vector<DetectHit> detect_freeze(ByteSpan input);

// The codecs.
PackResult<ByteVec> depack_abspack(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> pack_abspack(ByteSpan input);
PackResult<ByteVec> depack_bbc(ByteSpan input);
PackResult<ByteVec> pack_bbc(ByteSpan input);
PackResult<ByteVec> depack_fastcrunch(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> pack_fastcrunch(ByteSpan input);
PackResult<ByteVec> depack_freeze(ByteSpan input);
PackResult<ByteVec> pack_freeze(ByteSpan input);

}  // namespace vq::pack
