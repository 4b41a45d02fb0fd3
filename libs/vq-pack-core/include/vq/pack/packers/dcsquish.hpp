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

// The stream bits: `pos` stream bytes remain unread below the trailer, and
// the buffer holds the bits still to come under a marker 1 bit.
struct DcsquishBitReader {
  ByteSpan input;
  std::uint64_t pos = 0;
  std::uint32_t buffer = 0;
};
// One bit; a word is taken from below `pos` when only the marker is left.
PackResult<std::uint32_t> dcsquish_read_bit(DcsquishBitReader& reader);

// The trailer container. Without a limit the default one applies; a
// declared length above the limit is `OutputTooLarge` before anything is
// reserved.
PackResult<ByteVec> depack_dcsquish(ByteSpan input, std::optional<std::uint64_t> limit);
// The same under the default limit (64 MiB).
PackResult<ByteVec> depack_dcsquish_unlimited(ByteSpan input);
// A packed program of one of the three loader releases, decoded with that
// release's payload coding.
PackResult<ByteVec> depack_dcsquish_prg(ByteSpan input, std::optional<std::uint64_t> limit);
// The trailer container of `input`; inputs of 4 GiB or more do not fit the
// length field and fail `PackFailed`.
PackResult<ByteVec> pack_dcsquish(ByteSpan input);

}  // namespace vq::pack
