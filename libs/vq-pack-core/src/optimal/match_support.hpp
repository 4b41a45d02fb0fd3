// The small structures under the optimal parses and the match finders: a
// range-minimum table over node costs, two-byte chains of match sources and
// the measure of a match.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

// Callers bound every index, length and chain entry they pass; a breach is
// a fault of the calling code that no input can cause, and it stops the
// program rather than reading or writing out of bounds.
[[noreturn]] void optimal_invariant_broken();

// Costs of n entries (all ones until set) with, for every level lev and
// position i, the position of the least cost in [i, i + 2^lev). Filled from
// the last entry backwards, every query over entries already set is exact;
// an entry never set loses against any set one. Levels stop at the widest
// query the caller makes: a parse asks only for stretches of match lengths,
// so a table for short matches sets a few levels a position, not one for
// every doubling of the input.
struct MinCostTable {
  std::vector<std::uint64_t> costs;
  std::vector<std::uint32_t> index;  // levels rows of n positions
  std::uint64_t stride = 0;
  unsigned levels = 1;
};

// `widest`: the most entries one query spans.
MinCostTable min_cost_table_new(std::uint64_t n, std::uint64_t widest = ~std::uint64_t{0});
void min_cost_table_set(MinCostTable& table, std::uint64_t index, std::uint64_t cost);
// The position in [lo, hi] of the least cost, the highest among equals.
std::uint64_t min_cost_table_argmin(const MinCostTable& table, std::uint64_t lo, std::uint64_t hi);

// For every position, the next later one whose two bytes equal its own, or
// -1. Positions are signed 32-bit: the data must stay below 2^31 bytes,
// which `check_pair_chain_input` tells a packer before it builds them.
std::vector<std::int32_t> build_pair_chains(std::span<const std::uint8_t> data);
inline constexpr std::uint64_t kPairChainInputLimit = std::uint64_t{1} << 31;
PackResult<void> check_pair_chain_input(std::uint64_t size, std::string_view family);

// The number of leading equal bytes of data[a..] and data[b..], at most
// `max`; a + max and b + max stay within the data, and the two ranges may
// overlap.
std::uint64_t match_length_at(std::span<const std::uint8_t> data, std::uint64_t a, std::uint64_t b, std::uint64_t max);

// The length, at most `cap`, of a repetition of period `period` from `pos`
// whose first period bytes are known to repeat.
std::uint64_t period_match_length(std::span<const std::uint8_t> data, std::uint64_t pos, std::uint64_t period,
                                  std::uint64_t cap);

// Adds a pair to an array-based min-heap ordered by first, then second.
using MinHeap = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
void min_heap_push(MinHeap& heap, std::uint64_t first, std::uint64_t second);

}  // namespace vq::pack
