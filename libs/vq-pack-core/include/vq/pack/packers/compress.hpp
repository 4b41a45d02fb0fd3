// Compress: an LZW code stream behind 0x1F 0x9D and a flags byte (bit 7
// block mode, bits 0-4 the widest code), alone or as the data segment of a
// packed program whose loader text is 640 or 656 bytes long.
#pragma once

#include <cstdint>
#include <optional>

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// A program of 28 bytes or more whose text length is 640 or 656, that holds
// text + 31 bytes and has 0x1F 0x9D where its data segment starts.
bool is_compress_prg(ByteSpan input);
// The packed program's metadata; `UnknownFormat` for any other input.
PackResult<PackMetadata> identify_compress_prg(ByteSpan input, std::string_view version);

// Decodes a stream; with an expected length, `strict` stops there and
// refuses less, otherwise that length (without one, the default depack
// limit) is the output limit.
PackResult<ByteVec> depack_compress(ByteSpan input, std::optional<std::uint64_t> expected, bool strict);
// Unpacks a packed program to the length it declares, refusing a length
// above `limit` (the default depack limit when absent) before decoding.
PackResult<ByteVec> depack_compress_prg(ByteSpan input, std::optional<std::uint64_t> limit = std::nullopt);
// Packs with codes of at most `max_bits` (clamped to 9..16); never fails.
PackResult<ByteVec> pack_compress(ByteSpan input, std::uint8_t max_bits);
PackResult<ByteVec> pack_compress_prg(ByteSpan program, const CompressOptions& options);

// The loader stub that packed programs start with, decoded.
PackResult<ByteVec> compress_prg_stub();

std::vector<DetectHit> detect_compress(ByteSpan input);

}  // namespace vq::pack
