// DEK Packer: the "DEK!" container (magic, unpacked length, stream length)
// and its most-significant-bit-first stream of LZ77 tokens, bare or as the
// data segment of a packed program behind the 466-byte loader.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vq/pack/families/dek.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kDekHeaderLen = 12;
// The stored loader: a whole program of 466 bytes whose TEXT (438 bytes)
// ends in the footprint slot; the magic it compares sits at 114. A packed
// program's container starts where the loader ends.
inline constexpr std::uint64_t kDekLoaderLen = 466;
inline constexpr std::uint64_t kDekLoaderText = 438;
inline constexpr std::uint64_t kDekFootprintAt = 462;
inline constexpr std::uint64_t kDekMagicAt = 114;

// Decodes a container until the declared length is written; the stream is
// read to the input's end (the header's stream length is not consulted). A
// declared length above the limit is `OutputTooLarge`.
PackResult<ByteVec> depack_dek(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
// The greedy parse (the longest match in a 16 KiB window, the nearest of
// equal ones) written as a container. `PackFailed` for an input too long
// for the 32-bit length field.
PackResult<ByteVec> pack_dek(ByteSpan input);

// A packed program (478 bytes or more, 0x601A, "DEK!" at 466) or a bare
// container; `identify_dek_data` is the container branch alone.
PackResult<PackMetadata> identify_dek_v10(ByteSpan input);
PackResult<PackMetadata> identify_dek_data(ByteSpan input);
// A packed program decoded from 466, anything else as a container.
PackResult<ByteVec> depack_dek_v10_plain(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);
// Program or data by the mode of DEK's own options, else by the mode any
// other family's options give.
PackResult<ByteVec> pack_dek_v10_entry(ByteSpan input, const PackOptions& options);
// Refuses the optimal flag and an output limit below max(100, 2 x input
// length), then packs as `pack_dek_v10_entry`.
PackResult<ByteVec> pack_dek_v10_with_settings(ByteSpan input, const PackSettings& settings);

std::vector<DetectHit> detect_dek(ByteSpan input);

// The packed program: the loader, the container of the whole input file as
// DATA, the input's load footprint at 462.
PackResult<ByteVec> pack_dek_prg(ByteSpan input);
// The loader program, decoded: TEXT 438, every other header field 0, an
// empty footprint slot at 462.
PackResult<ByteVec> dek_prg_stub();
bool is_dek_prg(ByteSpan input);
// `UnknownFormat` for anything `is_dek_prg` refuses.
PackResult<PackMetadata> identify_dek_prg(ByteSpan input, std::string_view version);
PackResult<ByteVec> depack_dek_prg(ByteSpan input, std::uint64_t limit = kDefaultDepackLimit);

}  // namespace vq::pack
