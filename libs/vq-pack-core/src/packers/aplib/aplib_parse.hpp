// The aPLib encoder's parses and their tokens, for the packer and for the
// tests that hold them against a plain search over every distance.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

enum class AplibTokenKind : std::uint8_t {
  literal,      // 0, the byte
  zero,         // 111 0000
  nibble,       // 111, 4 bits: one byte from `distance` 1..15
  short_match,  // 110, a byte: `length` 2 or 3 from `distance` 1..127
  repeat,       // 10, gamma 2, gamma length: from the last offset
  normal,       // 10, gamma high part, low byte, gamma length - band
};

struct AplibToken {
  AplibTokenKind kind = AplibTokenKind::literal;
  std::uint32_t length = 1;
  std::uint32_t distance = 0;  // 0 for literals and zero bytes
  friend bool operator==(const AplibToken&, const AplibToken&) = default;
};

// The amount added to a normal match's stored length, by its offset.
constexpr std::uint32_t aplib_length_adjust(std::uint64_t offset) {
  return offset < 128 ? 2 : offset < 1280 ? 0 : offset < 32000 ? 1 : 2;
}
// The shortest normal match at an offset.
constexpr std::uint32_t aplib_shortest_normal(std::uint64_t offset) { return aplib_length_adjust(offset) + 2; }
// What a gamma code of `value` (at least 2) costs.
constexpr std::uint32_t aplib_gamma_bits(std::uint64_t value) {
  return value < 2 ? 0 : 2 * (static_cast<std::uint32_t>(std::bit_width(value)) - 1);
}

// The start of every suffix of `data`, in the order of the suffixes (one
// that is a prefix of another first): the index both parses search.
std::vector<std::int32_t> aplib_suffix_array(ByteSpan data);

// The tokens after the first byte, from position 1 to the end, for inputs
// of at most 16 MiB; `window` (1 to 65,536) bounds the match distances.
std::vector<AplibToken> aplib_parse_fast(ByteSpan data, std::uint32_t window);
std::vector<AplibToken> aplib_parse_optimal(ByteSpan data, std::uint32_t window);

// The stream: the first byte, the tokens, the end token; empty for an empty
// input. The tokens must cover the input after its first byte.
ByteVec aplib_emit_stream(ByteSpan data, std::span<const AplibToken> tokens);

}  // namespace vq::pack
