// A list scheduler for straight-line blocks: it reorders the instructions of
// a block, keeping every register, condition-code and memory dependency, so
// that more consecutive pairs pair on the 68000 and 68010. Which blocks are
// passed, and whether a listing shows the new order, is the caller's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vq/m68k/error.hpp"

namespace vq::m68k {

struct DecodedInstruction;
enum class CpuModel : std::uint8_t;

// A dependency graph over the instructions of a block, by index: the
// successors of each node (no duplicates) and the number of edges into it.
using SuccessorLists = std::vector<std::vector<std::size_t>>;
using InDegrees = std::vector<std::uint32_t>;

// The order in which to emit `instructions` (a permutation of 0..n-1). A
// reordering is answered only when it pairs strictly more than block order
// does; otherwise, and on every processor that does not pair, block order.
// Fails only when the dependency graph has no ready instruction left, which
// the graph it builds (edges from earlier to later instructions) rules out.
std::expected<std::vector<std::size_t>, M68kError> schedule_for_pairing(
    std::span<const DecodedInstruction> instructions, CpuModel model);

// The number of edges on the longest path from `node` to a node without
// successors. Each node's height is computed once and kept in `memo` (grown
// to the graph's size). A successor outside the graph, or an edge that closes
// a cycle, adds nothing.
std::uint32_t dag_height(std::size_t node, const SuccessorLists& successors,
                         std::vector<std::optional<std::uint32_t>>& memo);

// Adds the edge from -> to and counts it in to's in-degree; does nothing for
// a self edge, an edge already present or a node outside the graph.
void add_dependency_edge(SuccessorLists& successors, InDegrees& in_degrees, std::size_t from, std::size_t to);

}  // namespace vq::m68k
