// Blax Packer: a 12-byte header (magic "BLAX", the unpacked length and the
// packed length, big-endian) in front of its bit stream.
#pragma once

#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// The header's lengths; a short or wrongly tagged header is `CorruptInput`
// at offset 0.
PackResult<PackMetadata> identify_blax(ByteSpan input);

// At least four bytes, the first of them "BLAX".
bool is_blax_container(ByteSpan input);

// The family's detect: a "BLAX" magic at the start proposes version 1_0
// firmly.
std::vector<DetectHit> detect_blax(ByteSpan input);

// The decoder: every byte after the header is stream, whatever the packed
// length says. No caller's limit reaches it: a declared length above the
// default depack limit is `OutputTooLarge` before anything is reserved. A
// short or wrongly tagged header is `CorruptInput` at 0, damage in the
// stream `CorruptInput` at the stream offset (the header not counted).
PackResult<ByteVec> depack_blax(ByteSpan input);

// Greedy LZ77 over a 4 KiB window: at each position the longest match of 2
// to 264 bytes, the nearest among equally long ones, or a literal. Fails
// only for inputs whose length does not fit the header's 32-bit fields.
PackResult<ByteVec> pack_blax(ByteSpan input);
inline constexpr std::uint32_t kBlaxWindow = 4096;
inline constexpr std::uint32_t kBlaxMaxMatch = 264;

}  // namespace vq::pack
