// The token parses of the Exomizer packer, kept apart from the bit writer so
// that the tests can hold the fast length scan of the optimal parse against
// the scan of every length.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack {

struct ExomizerToken {
  std::uint32_t length = 1;
  std::uint32_t offset = 0;  // 0: a literal
  friend bool operator==(const ExomizerToken&, const ExomizerToken&) = default;
};

// Which lengths a candidate offers the optimal parse: every length from 2
// to its match's, or only those past the longest match of a nearer
// candidate (the packer's scan; it gives the same tokens).
enum class ExomizerLengthScan : std::uint8_t { past_nearer, every };

// Which chain the optimal parse walks past the nearest candidate: the
// chain of three bytes, counting the budget in entries of the pair chain
// (the packer's), or the pair chain itself, every entry up to the budget
// (the plain walk; it gives the same tokens).
enum class ExomizerWalk : std::uint8_t { triples, pairs };

std::vector<ExomizerToken> exomizer_greedy_parse(ByteSpan input);
std::vector<ExomizerToken> exomizer_optimal_parse(ByteSpan input, unsigned level,
                                                  ExomizerLengthScan scan = ExomizerLengthScan::past_nearer,
                                                  ExomizerWalk walk = ExomizerWalk::triples);

}  // namespace vq::pack
