// The generic backward pass of the optimal parses and the cost-class
// candidates of one match; the packers reach it through their entry points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "optimal/cost_models.hpp"
#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"

namespace vq::pack {

// A node distance of all ones stands for the all-ones word (Fire's fill).
inline constexpr std::uint32_t kWideDistanceMark = 0xFFFFFFFF;

struct ParseNode {
  std::uint64_t cost = 0;
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  bool is_match = false;
};

// The backward pass over positions n - 1 to 0. A model supplies
//   literal_cost(p), collect(p, table, list), cost(length, distance),
//   clamp (the longest length evaluated) and shortest (the least length a
//   candidate may keep: 2, or 1 where a one-byte token exists).
template <class Model>
std::vector<ParseToken> optimal_parse(std::span<const std::uint8_t> data, Model& model) {
  const std::uint64_t n = data.size();
  if (n == 0) return {};
  std::vector<ParseNode> nodes(n + 1);
  // Every query spans the lengths of one match, at most the clamp.
  MinCostTable table = min_cost_table_new(n + 1, model.clamp);
  min_cost_table_set(table, n, 0);
  std::vector<MatchCandidate> list;
  const auto cost = [&model](std::uint64_t length, std::uint64_t distance) { return model.cost(length, distance); };
  for (std::uint64_t p = n; p-- > 0;) {
    list.clear();
    model.collect(p, table, list);
    std::uint64_t best = nodes[p + 1].cost + model.literal_cost(p);
    std::uint64_t best_length = 1;
    std::uint64_t best_distance = 0;
    bool best_match = false;
    const auto take = [&](std::uint64_t total, std::uint64_t length, std::uint64_t distance) {
      best = total;
      best_length = length;
      best_distance = distance;
      best_match = true;
    };
    // Pruning keeps the cheapest distance of each length, the smallest of
    // equals, and the pass over the pruned list the least total, the
    // longest of equals: together, the least (total, longer length, smaller
    // distance) of the whole list. While no candidate needs shortening, one
    // pass over the list as collected finds that one without sorting it.
    const std::uint64_t fits = std::min(n - p, model.clamp);
    if (std::all_of(list.begin(), list.end(), [fits](const MatchCandidate& c) { return c.length <= fits; })) {
      for (const MatchCandidate& c : list) {
        if (c.length < model.shortest) continue;
        const MatchCost bits = model.cost(c.length, c.distance);
        if (!bits) continue;
        const std::uint64_t total = *bits + nodes[p + c.length].cost;
        if (total < best ||
            (total == best && (c.length > best_length || (c.length == best_length && c.distance < best_distance)))) {
          take(total, c.length, c.distance);
        }
      }
    } else {
      prune_match_candidates_by(list, cost);
      for (const MatchCandidate& c : list) {
        std::uint64_t length = std::min(c.length, n - p);
        if (length < model.shortest) continue;
        length = std::min(length, model.clamp);
        const MatchCost bits = model.cost(length, c.distance);
        if (!bits) continue;
        const std::uint64_t total = *bits + nodes[p + length].cost;
        if (total < best || (total == best && length > best_length)) take(total, length, c.distance);
      }
    }
    ParseNode& node = nodes[p];
    node.cost = best;
    node.length = static_cast<std::uint32_t>(best_length);
    if (best_distance == ~std::uint64_t{0}) {
      node.distance = kWideDistanceMark;
    } else if (best_distance >= kWideDistanceMark) {
      optimal_invariant_broken();  // no model has a window that wide
    } else {
      node.distance = static_cast<std::uint32_t>(best_distance);
    }
    node.is_match = best_match;
    min_cost_table_set(table, p, best);
  }
  std::vector<ParseToken> tokens;
  for (std::uint64_t pos = 0; pos < n;) {
    const ParseNode& node = nodes[pos];
    if (node.is_match) {
      const std::uint64_t distance = node.distance == kWideDistanceMark ? ~std::uint64_t{0} : node.distance;
      tokens.push_back({true, 0, pos, node.length, distance});
      pos += node.length;
    } else {
      tokens.push_back({false, data[pos], pos, 1, 0});
      ++pos;
    }
  }
  return tokens;
}

// Lengths lowest to highest of one distance, cut into runs of one cost; each
// run is offered once, at the end whose node costs least (the farthest of
// equals). Runs are found by galloping and bisection, so a long match costs
// a few cost queries per run rather than one per length.
template <class Cost>
void add_cost_class_candidates(std::uint64_t p, std::uint64_t d, std::uint64_t lowest, std::uint64_t highest,
                               Cost&& cost, const MinCostTable& table, std::vector<MatchCandidate>& list) {
  std::uint64_t length = lowest;
  std::optional<MatchCost> known;
  while (length <= highest) {
    const MatchCost c = known ? *known : cost(length, d);
    known.reset();
    if (!c) {
      ++length;
      continue;
    }
    std::uint64_t end = highest;
    if (length < highest) {
      std::uint64_t previous = length;
      std::uint64_t probe = length + 1;
      std::uint64_t step = 2;
      MatchCost probe_cost = cost(probe, d);
      bool reached_highest = false;
      while (probe_cost == c) {
        previous = probe;
        const std::uint64_t next = std::min(probe + step, highest);
        step *= 2;
        if (next == previous) {
          reached_highest = true;
          break;
        }
        probe = next;
        probe_cost = cost(probe, d);
      }
      if (!reached_highest) {
        while (probe - previous > 1) {
          const std::uint64_t mid = previous + (probe - previous) / 2;
          const MatchCost mid_cost = cost(mid, d);
          if (mid_cost == c) {
            previous = mid;
          } else {
            probe = mid;
            probe_cost = mid_cost;
          }
        }
        end = previous;
        known = probe_cost;  // the cost of end + 1
      }
    }
    const std::uint64_t q = min_cost_table_argmin(table, p + length, p + end);
    list.push_back({q - p, d});
    length = end + 1;
  }
}

}  // namespace vq::pack
