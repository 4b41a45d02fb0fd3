// The encoder's greedy parse, for the tests that look at the matches it
// chooses.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

// A literal has length 0 and its byte in `value`; a match its length 3 to
// 258 and its distance 1 to 32768 in `value`.
struct LpackerToken {
  std::uint16_t length = 0;
  std::uint16_t value = 0;
  friend bool operator==(const LpackerToken&, const LpackerToken&) = default;
};

std::vector<LpackerToken> lpacker_greedy_parse(ByteSpan input, std::uint8_t level);

}  // namespace vq::pack
