// The Pampuk parses and the stream writer, for the tests that hold the
// parses to the rules they stand for, and the program builder for the tests
// that lay a program out around a loader-sized block of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/packers/short_header_families.hpp"

namespace vq::pack {

// A literal has length 1 and distance 0; a match length 2 or more and a
// distance of 1 to 65,536.
struct PampukToken {
  std::uint32_t length = 1;
  std::uint32_t distance = 0;
  std::uint8_t byte = 0;
  friend bool operator==(const PampukToken&, const PampukToken&) = default;
};

std::vector<PampukToken> pampuk_greedy_parse(ByteSpan input);
std::vector<PampukToken> pampuk_optimal_parse(ByteSpan input);
// The tokens as one stream of flag bytes and data bytes.
ByteVec pampuk_encode_tokens(const std::vector<PampukToken>& tokens);

// The packed program around `loader` (360 bytes, the footprint written at
// 356) for the input program.
PackResult<ByteVec> build_pampuk_prg(ByteSpan loader, ByteSpan input, const PampukOptions& options);

}  // namespace vq::pack
