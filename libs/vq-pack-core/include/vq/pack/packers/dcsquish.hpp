// DC-Squish: a backward bit stream of longwords ending in a 16-byte trailer
// (three words, the third the unpacked length, then "DCSQ"), and packed
// programs whose loader ("DCSquish" at 38, release digits at 58) is followed
// by a byte-coded payload in the data segment.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// More than 45 bytes, 0x60 0x1A and "DCSquish" at 38.
bool is_dcsquish_prg(ByteSpan input);
// The loader release, "1_0", "1_1" or "1_4", from the text length and the
// digits at 58; none for anything else.
std::optional<std::string_view> dcsquish_prg_version(ByteSpan input);

struct DcsquishPrgLayout {
  std::uint64_t payload_end = 0;  // 28 + text + data
  std::uint32_t unpacked_len = 0;  // the word at 30
  std::uint64_t loader_len = 0;    // the text length
};
// The layout of a packed program of a known release that the input holds.
PackResult<DcsquishPrgLayout> dcsquish_prg_layout(ByteSpan input);

// For a packed program, the lengths its file may have had before packing:
// the loader rounds them up to even, so an output ending in a zero byte may
// have been one byte shorter.
std::vector<PostDepackNote> dcsquish_depack_notes(ByteSpan input, ByteSpan output);

std::vector<DetectHit> detect_dcsquish(ByteSpan input);

PackResult<ByteVec> depack_dcsquish(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> depack_dcsquish_prg(ByteSpan input, std::optional<std::uint64_t> limit);
PackResult<ByteVec> pack_dcsquish(ByteSpan input);

}  // namespace vq::pack
