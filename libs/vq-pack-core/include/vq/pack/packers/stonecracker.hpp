// StoneCracker: a 16-byte header (magic "S404", "S403", "S401", "S300" or
// "S299", unpacked length, total length, a word) and its stream, bare or at
// offset 478 of a packed program.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kStonecrackerPrgHeader = 478;

// The version text of an accepted magic at the start of the bytes.
std::optional<std::string_view> stonecracker_magic_version(ByteSpan input);
// A GEMDOS program of more than 493 bytes with an accepted magic at 478.
bool is_stonecracker_prg(ByteSpan input);

PackResult<PackMetadata> identify_stonecracker(ByteSpan input);
PackResult<PackMetadata> identify_stonecracker_prg(ByteSpan input);

// Decodes a header and its stream, reserving at most the smaller of the
// declared length and the limit.
PackResult<ByteVec> depack_stonecracker(ByteSpan input, std::optional<std::uint64_t> limit);
// Format byte 0 writes "S404", 1 writes "S300".
PackResult<ByteVec> pack_stonecracker(ByteSpan input, std::uint8_t format);
PackResult<ByteVec> pack_stonecracker_optimal(ByteSpan input, std::uint8_t format);
PackResult<ByteVec> pack_stonecracker_prg(ByteSpan program, std::uint8_t format, bool optimal);

}  // namespace vq::pack
