// The token parses of the F-Packer 2 packer, apart from the stream writer so
// that the tests can hold the optimal parse's shortened candidate scan
// against the scan that relaxes every length of every candidate.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct FtlpToken {
  std::uint32_t length = 1;
  std::uint32_t distance = 0;  // 0: a literal
  friend bool operator==(const FtlpToken&, const FtlpToken&) = default;
};

// Which lengths a candidate offers the optimal parse: only those past the
// longest match of a nearer candidate (the packer's scan), or every length
// from 2 to its match's (the reference, for the tests).
enum class FtlpLengthScan : std::uint8_t { past_nearer, every };

std::vector<FtlpToken> ftlp_greedy_parse(ByteSpan input);
std::vector<FtlpToken> ftlp_optimal_parse(ByteSpan input, FtlpLengthScan scan = FtlpLengthScan::past_nearer);

}  // namespace vq::pack
