// The bitplane transform of the tool family's own packers: an Atari ST
// 16-colour screen keeps each 16-pixel group as four big-endian plane words;
// putting all the first words together, then all the second, and so on,
// gives the coder long runs of one plane's pattern.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/error.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// From `offset` on, the words 0 of every 8-byte group, then words 1, 2 and 3;
// the bytes before `offset` and the 0 to 7 bytes after the last whole group
// stay. Fewer than 8 bytes after `offset`: a copy.
std::vector<std::uint8_t> bitplanes_separate(std::span<const std::uint8_t> data, std::uint64_t offset);

// The inverse of `bitplanes_separate`, in place.
void bitplanes_interleave(std::span<std::uint8_t> data, std::uint64_t offset);

// The VQ-SIZE container names one of five filter modes, 0 to 4, in the
// byte at 12 of its header; any other value is damage.
inline constexpr std::uint8_t kVqSizeLastFilterMode = 4;
PackResult<std::uint8_t> vq_size_filter_mode(std::uint8_t code);

// The depack entry of VQ-SIZE data: the probe, the limit gate and the
// decode, with the input as both the probed bytes and the payload.
PackResult<ByteVec> depack_entry_vq_size(ByteSpan input, const UnpackSettings& settings);

}  // namespace vq::pack
