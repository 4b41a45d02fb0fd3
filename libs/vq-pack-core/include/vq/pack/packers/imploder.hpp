// ST Imploder: a 12-byte header (one of ten magics, the unpacked length and
// the end offset E of the backward stream), the stream, and a 50-byte table
// at E; packed programs keep such an item behind a 764-byte loader.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// "IMP!", "ATN!", "BDPI", "CHFI", "Dupa", "EDAM", "FLT!", "M.H.", "PARA" or
// "RDC9" (the releases and clones that wrote the format).
bool is_imploder_magic(ByteSpan four_bytes);

struct ImploderHeader {
  std::array<std::uint8_t, 4> magic{};
  std::uint32_t unpacked_len = 0;
  std::uint32_t end_offset = 0;  // E, where the 50-byte table starts
  friend bool operator==(const ImploderHeader&, const ImploderHeader&) = default;
};
// The header of an item whose table lies inside the input.
PackResult<ImploderHeader> parse_imploder_header(ByteSpan input);

inline constexpr std::uint64_t kImploderLoaderLen = 764;

// 776 bytes or more, 0x60 0x1A and an Imploder magic at 764.
bool is_imploder_prg(ByteSpan input);
PackResult<PackMetadata> identify_imploder_prg(ByteSpan input, std::string_view version);

std::vector<DetectHit> detect_imploder(ByteSpan input);

PackResult<ByteVec> depack_imploder(ByteSpan container);
PackResult<ByteVec> pack_imploder(ByteSpan input);
PackResult<ByteVec> pack_imploder_prg(ByteSpan program);

}  // namespace vq::pack
