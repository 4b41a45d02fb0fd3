// The two halves of the scheduler: the dependency graph of a block, and the
// pick loop, which takes, among the ready instructions, the one that pairs
// best with the last one placed, then the one with the longest path still
// behind it, then the earliest in block order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vq/m68k/error.hpp"
#include "vq/m68k/schedule.hpp"

namespace vq::m68k {

struct DecodedInstruction;

struct DependencyGraph {
  SuccessorLists successors;
  InDegrees in_degrees;
};

// Edges from earlier to later instructions of `block`: for registers and
// memory (condition codes aside), and for the condition codes, which tie each
// user to the nearest definer before it and keep every other definer out of
// the span between them.
DependencyGraph dependency_graph(std::span<const DecodedInstruction> block);

// `gain(last, candidate)` weighs placing `candidate` right after `last`.
// Stops with an error, instead of looping, when instructions are left but
// none is ready (a graph with a cycle).
template <typename Gain>
std::expected<std::vector<std::size_t>, M68kError> list_schedule(const SuccessorLists& successors,
                                                                 InDegrees in_degrees,
                                                                 std::span<const std::uint32_t> heights,
                                                                 Gain&& gain) {
  const std::size_t n = successors.size();
  in_degrees.resize(n, 0);
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<bool> placed(n, false);
  for (std::size_t pick = 0; pick < n; ++pick) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t best = kNone;
    std::uint32_t best_gain = 0;
    std::uint32_t best_height = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (placed[i] || in_degrees[i] != 0) continue;
      const std::uint32_t g = order.empty() ? 0u : gain(order.back(), i);
      const std::uint32_t h = i < heights.size() ? heights[i] : 0u;
      if (best == kNone || g > best_gain || (g == best_gain && h > best_height)) {
        best = i;
        best_gain = g;
        best_height = h;
      }
    }
    if (best == kNone) return std::unexpected(M68kError{M68kErrorKind::NoReadyInstruction});
    order.push_back(best);
    placed[best] = true;
    for (const std::size_t s : successors[best]) {
      if (s < n && in_degrees[s] > 0) --in_degrees[s];
    }
  }
  return order;
}

}  // namespace vq::m68k
