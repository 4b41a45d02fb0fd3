// The parses of the families whose streams code a literal as a flag and its
// byte, and a match as a flag, the interleaved gamma code of its length - 1
// and an offset code: Delta, Doynamite (and BriefLZ, which takes its parse),
// F-Packer 2 and Pampuk. They walk the same chains (the 16-bit hash of a
// position's two bytes) with the same window and caps, and differ only in
// what an offset costs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vq::pack {

// A literal has length 1 and distance 0; a match is 2 or more bytes from 1
// to 65,536 bytes back.
struct GammaLzToken {
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  friend bool operator==(const GammaLzToken&, const GammaLzToken&) = default;
};

// The bits of a match's offset code at distance d.
using GammaLzOffsetBits = std::uint64_t (*)(std::uint64_t d);
// The gamma code of d (Delta, F-Packer 2).
std::uint64_t gamma_lz_offset_gamma(std::uint64_t d);
// The form bit and the low byte below 257, else the form bit, the gamma
// code of (d - 1) >> 8 and the low byte (Doynamite, Pampuk).
std::uint64_t gamma_lz_offset_split(std::uint64_t d);

// At each position the longest match of the 32 newest chain entries within
// 65,536 bytes (of up to 65,536 bytes), the nearest among equally long
// ones, or a literal.
std::vector<GammaLzToken> gamma_lz_greedy_parse(std::span<const std::uint8_t> input);
// The cheapest stream in bits over the 64 newest entries, matches of up to
// 1,024 bytes, a literal costing 9 bits; a tie keeps the path recorded
// first.
std::vector<GammaLzToken> gamma_lz_optimal_parse(std::span<const std::uint8_t> input, GammaLzOffsetBits offset_bits);

}  // namespace vq::pack
