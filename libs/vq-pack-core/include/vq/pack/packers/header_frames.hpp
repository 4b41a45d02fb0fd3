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
PackResult<PackMetadata> probe_bbc(ByteSpan input);
PackResult<PackMetadata> identify_fastcrunch(ByteSpan input);
PackResult<PackMetadata> identify_freeze(ByteSpan input);

// Whether the input is at least 4 bytes long and starts "BBC!" or "BBC2".
bool identify_bbc(ByteSpan input);

std::vector<DetectHit> detect_abspack(ByteSpan input);
std::vector<DetectHit> detect_bbc(ByteSpan input);
std::vector<DetectHit> detect_fastcrunch(ByteSpan input);
std::vector<DetectHit> detect_freeze(ByteSpan input);

// The codecs. Absolute Packer's limit, when none is given, is the default
// depack limit; a declared length above it is `OutputTooLarge`.
PackResult<ByteVec> depack_abspack(ByteSpan input, std::optional<std::uint64_t> limit = std::nullopt);
PackResult<ByteVec> pack_abspack(ByteSpan input);
// Exactly the declared length; a declared length above the limit (the
// default depack limit when none is given) is `OutputTooLarge`.
PackResult<ByteVec> depack_bbc(ByteSpan input, std::optional<std::uint64_t> limit = std::nullopt);
// `PackFailed` for an input too long for the 32-bit length field. The parse
// is greedy: at each position the longest match of 2 to 263 bytes in the
// 8 KiB window, the nearest among equally long ones, or a literal.
PackResult<ByteVec> pack_bbc(ByteSpan input);
inline constexpr std::uint32_t kBbcWindow = 8192;
inline constexpr std::uint32_t kBbcMaxMatch = 263;
// Exactly the declared length; a declared length above the limit (the
// default depack limit when none is given) is `OutputTooLarge`.
PackResult<ByteVec> depack_fastcrunch(ByteSpan input, std::optional<std::uint64_t> limit);
// `depack_fastcrunch` with the default depack limit.
PackResult<ByteVec> depack_fastcrunch_unbounded(ByteSpan input);
// `PackFailed` for an input too long for the 32-bit length field.
PackResult<ByteVec> pack_fastcrunch(ByteSpan input);
// Exactly the declared length: an LZW stream that ends before it is
// `CorruptInput`, a declared length above the limit `OutputTooLarge`.
PackResult<ByteVec> depack_freeze(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
// `PackFailed` for an input too long for the 32-bit length field.
PackResult<ByteVec> pack_freeze(ByteSpan input);

}  // namespace vq::pack
