// Escape PACK/UNPACK: the "ESCP" item, an 8-byte header and groups of eight
// tokens each led by a flag byte (a literal byte, or a two-byte match of 2
// to 17 bytes from up to 4096 back); bare, or as the data segment of a
// packed program behind the 318-byte loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/pack/families/escape.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint16_t kEscapeWindow = 4096;
// The packed program: the loader image (header included) and where it
// keeps the magic it compares and the footprint; the item follows it.
inline constexpr std::uint64_t kEscapeLoaderLen = 318;
inline constexpr std::uint64_t kEscapeLoaderText = 290;
inline constexpr std::uint64_t kEscapeMagicAt = 114;
inline constexpr std::uint64_t kEscapeFootprintAt = 314;

// Exactly N bytes (the header's), held to `limit` before anything is
// reserved (`OutputTooLarge`).
PackResult<ByteVec> depack_escape(ByteSpan item, std::uint64_t limit = kDefaultDepackLimit);
// The greedy item of `input`, matches taken from at most `depth` (1 to
// 4096) bytes back. Inputs of 4 GiB or more are refused.
PackResult<ByteVec> pack_escape(ByteSpan input, std::uint16_t depth = kEscapeWindow);

std::vector<DetectHit> detect_escape(ByteSpan input);

// More than 325 bytes, 0x601A, and "ESCP" at 318.
bool is_escape_prg(ByteSpan input);
// The packed program around the stored loader: the item of the whole input
// program as DATA, the input's load footprint at 314.
PackResult<ByteVec> pack_escape_prg(ByteSpan input, std::uint16_t depth);
// The item from 318 decoded; none when the input is no packed program.
PackResult<std::optional<ByteVec>> depack_escape_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
// The packed program's metadata; none when the input is no packed program.
std::optional<PackMetadata> identify_escape_prg(ByteSpan input, std::string_view version);
// The stored loader image, decoded once.
PackResult<ByteVec> escape_prg_loader();

}  // namespace vq::pack
