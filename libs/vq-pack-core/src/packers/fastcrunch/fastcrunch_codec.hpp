// What the Fast Cruncher modules share: the magic test, and the encoder's
// choices, kept apart from its bit coding so that tests can hold the hash
// chains against a plain backward scan.
#pragma once

#include <cstdint>
#include <vector>

#include "packers/single/frame_support.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack::fastcrunch {

// The container's header is 16 bytes; either magic opens it.
inline constexpr std::uint64_t kHeaderLen = 16;
inline bool has_magic(ByteSpan input) { return has_magic_at(input, 0, "FC2!") || has_magic_at(input, 0, "FST2"); }

// The farthest a match reaches back, the candidates one search tries and
// the longest match it measures.
inline constexpr std::uint32_t kWindow = 8192;
inline constexpr std::uint32_t kChainCandidates = 64;
inline constexpr std::uint32_t kMaxMatch = 260;
// The longest run one token codes.
inline constexpr std::uint32_t kMaxRun = 65;

enum class TokenKind : std::uint8_t { literal, match, long_match, run, arbitrary_match };

// A literal has length 1 and distance 0; a run has its count as length
// and distance 0.
struct Token {
  TokenKind kind = TokenKind::literal;
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  friend bool operator==(const Token&, const Token&) = default;
};

// The most frequent byte, the lowest value among equally frequent ones.
std::uint8_t run_byte(ByteSpan input);

// The class whose limits a match of `length` bytes at `distance` fits
// first: match, long match, arbitrary match; literal when none does.
TokenKind match_class(std::uint32_t length, std::uint32_t distance);

// The tokens that cover the input, in order. The input is at most
// 0xFFFFFFFF bytes long.
std::vector<Token> greedy_parse(ByteSpan input, std::uint8_t run);

}  // namespace vq::pack::fastcrunch
