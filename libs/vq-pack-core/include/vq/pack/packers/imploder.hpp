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
// Plain data: lengths from the header, version "4_0", input E + 50.
PackResult<PackMetadata> identify_imploder(ByteSpan input);

// The item at offset 0, exactly as long as its header says. It sets no
// limit of its own: its callers compare the declared length first.
PackResult<ByteVec> depack_imploder(ByteSpan container);
// The inner program file of a packed program; `UnknownFormat` for anything
// `is_imploder_prg` refuses.
PackResult<ByteVec> depack_imploder_prg(ByteSpan input);

// One "IMP!" item under the fixed distance tables, with the sum in its last
// longword that the original depackers check.
PackResult<ByteVec> pack_imploder(ByteSpan input);

// The 764-byte loader, or why it cannot be had.
PackResult<ByteVec> imploder_prg_stub();
PackResult<ByteVec> pack_imploder_prg(ByteSpan program);
// The same around the stub of `row` (the store's row, or a test's).
struct PrgStubRow;
PackResult<ByteVec> pack_imploder_prg_with(const PrgStubRow& row, ByteSpan program);

// The longword at E + 46: the big-endian words of bytes 0 .. E + 45 summed,
// plus 7.
std::uint32_t imploder_checksum(ByteSpan item, std::uint32_t end_offset);

}  // namespace vq::pack
