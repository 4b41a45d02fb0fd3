// The LHA family treats an archive holding one file as a packed form of
// that file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kLhaDefaultLimit = 0x4000000;

// The single non-directory member's bytes; an archive of two or more files
// is refused rather than reduced to its first.
PackResult<std::vector<std::uint8_t>> depack_lha(std::span<const std::uint8_t> input, std::uint64_t limit);

// One of the method ids the family reads, at `pos`.
bool is_lha_method_id(ByteSpan input, std::uint64_t pos);

// The first member header's sizes; the version follows its method.
PackResult<PackMetadata> identify_lha(ByteSpan input);

// A one-member archive with a level-0 header: stored, -lh1-, -lh5- or, with
// the 5.0 extension bytes, "auto" (-lh5- unless it does not shrink).
PackResult<ByteVec> pack_lha(ByteSpan input, const LhaOptions& options, ByteSpan extension);

// The member encoders.
PackResult<ByteVec> pack_lha_lh1(ByteSpan input);
PackResult<ByteVec> pack_lha_lh5(ByteSpan input);

// A one-member archive header at 2 (the method id of a level-0 or level-1
// header), or failing that a bare method id at 0.
std::vector<DetectHit> detect_lha(ByteSpan input);

}  // namespace vq::pack
