// Cranker: the "CRNK" container (also read as "CRAN") of an LZO1X byte
// token stream, bare or as the data segment of a packed program behind the
// 622-byte loader.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vq/pack/families/cranker.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint64_t kCrankerHeaderLen = 12;
// The loader's TEXT (code and the two patch slots) and where its stored
// template puts the patches and the two magics the loader compares.
inline constexpr std::uint64_t kCrankerLoaderText = 622;
inline constexpr std::uint64_t kCrankerTemplateLen = 28 + kCrankerLoaderText;
inline constexpr std::uint64_t kCrankerBssAt = 642;
inline constexpr std::uint64_t kCrankerLengthAt = 646;
inline constexpr std::uint64_t kCrankerMagicAt = 248;
inline constexpr std::uint64_t kCrankerAltMagicAt = 256;

// What the decoder expects of a token t below 16: a literal run (S0), a
// 3-byte match from 2049 on (S1) or a 2-byte match (S2).
enum class CrankerState : std::uint8_t { s0, s1, s2 };

// With `exact`, `expected_len` caps the output and the end marker must
// confirm it; without, the output is capped at `limit`.
PackResult<ByteVec> depack_cranker(ByteSpan stream, bool exact, std::uint64_t expected_len,
                                   std::uint64_t limit = kDefaultDepackLimit);
// `HeaderTooShort` below 12 bytes, `MagicMismatch` for another magic.
PackResult<ByteVec> depack_cranker_container(ByteSpan container, std::uint64_t limit = kDefaultDepackLimit);
bool is_cranker_container(ByteSpan input);

// The best earlier match at `pos` over the chains (`links[p]`: the position
// entered before p with the same first two bytes, 0xFFFFFFFF at the end):
// length 0 when none reaches `min_len`.
struct CrankerMatch {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  friend bool operator==(const CrankerMatch&, const CrankerMatch&) = default;
};
CrankerMatch find_cranker_match(std::span<const std::uint32_t> links, std::uint64_t pos, ByteSpan input,
                                std::uint32_t min_len, std::uint32_t depth);
// The chain depth of a level: 16 at 1, doubling to 256 at 5, 512 above.
std::uint32_t cranker_chain_depth(std::uint8_t level);

// The stream's writers.
CrankerState emit_cranker_first_literals(ByteVec& stream, ByteSpan literals);
// Four literals or more.
void emit_cranker_literals(ByteVec& stream, ByteSpan literals);
// A match of 2 to 2048 bytes at 1 to 49151 back, with 0 to 3 trailing literals.
void emit_cranker_match(ByteVec& stream, std::uint32_t distance, std::uint32_t length, ByteSpan trailing,
                        CrankerState state);

PackResult<ByteVec> pack_cranker(ByteSpan input, const CrankerOptions& options);

// The 650 bytes: a 28-byte header (0x601A, then zeros) and the loader.
PackResult<ByteVec> cranker_prg_template();
PackResult<ByteVec> pack_cranker_prg(ByteSpan input, const CrankerOptions& options);
bool is_cranker_prg(ByteSpan input);
// Another input: `PackFailed` "not a Cranker PRG executable" without a
// limit, `UnknownFormat` with one.
PackResult<ByteVec> depack_cranker_prg(ByteSpan input);
PackResult<ByteVec> depack_cranker_prg(ByteSpan input, std::uint64_t limit);
PackResult<PackMetadata> identify_cranker_prg(ByteSpan input);

std::vector<DetectHit> detect_cranker(ByteSpan input);

}  // namespace vq::pack
