// The dependency graph of a straight-line block and the reordering that
// raises its pairing gain.
#include "vq/m68k/schedule.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "schedule/list_schedule.hpp"
#include "timing/pairing_facts.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k {
namespace {

// One instruction's effects with the condition codes taken apart: they are
// ordered by their own rule, so the register test must not see them.
struct Node {
  InstructionEffects effects;
  bool uses_cc = false;
  bool defines_cc = false;
};

Node node_of(const DecodedInstruction& insn) {
  Node node{instruction_effects(insn)};
  node.uses_cc = node.effects.uses.contains(RegSet::ccr());
  node.defines_cc = node.effects.defs.contains(RegSet::ccr());
  node.effects.uses.bits &= ~RegSet::ccr().bits;
  node.effects.defs.bits &= ~RegSet::ccr().bits;
  return node;
}

bool meet(RegSet a, RegSet b) { return !(a & b).empty(); }

// Whether `later` must stay behind `earlier` for registers or memory.
bool depends(const InstructionEffects& earlier, const InstructionEffects& later) {
  if (meet(earlier.defs, later.uses)) return true;
  if (meet(earlier.uses | earlier.defs, later.defs)) return true;
  if (earlier.writes_memory) return later.reads_memory || later.writes_memory;
  return earlier.reads_memory && later.writes_memory;
}

// A condition-code user stays behind the nearest definer before it; every
// other definer stays out of the span between the two.
void add_condition_code_edges(const std::vector<Node>& nodes, SuccessorLists& successors, InDegrees& in_degrees) {
  std::vector<std::size_t> definers;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].defines_cc) definers.push_back(i);
  }
  for (std::size_t p = 0; p < nodes.size(); ++p) {
    if (!nodes[p].uses_cc) continue;
    const auto after = std::lower_bound(definers.begin(), definers.end(), p);
    if (after == definers.begin()) {
      for (const std::size_t c : definers) add_dependency_edge(successors, in_degrees, p, c);
      continue;
    }
    const std::size_t d = *(after - 1);
    add_dependency_edge(successors, in_degrees, d, p);
    for (const std::size_t c : definers) {
      if (c == d) continue;
      if (c < p) {
        add_dependency_edge(successors, in_degrees, c, d);
      } else if (c > p) {
        add_dependency_edge(successors, in_degrees, p, c);
      }
    }
  }
}

}  // namespace

DependencyGraph dependency_graph(std::span<const DecodedInstruction> block) {
  const std::size_t n = block.size();
  std::vector<Node> nodes;
  nodes.reserve(n);
  for (const auto& insn : block) nodes.push_back(node_of(insn));

  DependencyGraph graph{SuccessorLists(n), InDegrees(n, 0)};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (depends(nodes[i].effects, nodes[j].effects)) {
        add_dependency_edge(graph.successors, graph.in_degrees, i, j);
      }
    }
  }
  add_condition_code_edges(nodes, graph.successors, graph.in_degrees);
  return graph;
}

void add_dependency_edge(SuccessorLists& successors, InDegrees& in_degrees, std::size_t from, std::size_t to) {
  if (from == to || from >= successors.size() || to >= successors.size() || to >= in_degrees.size()) return;
  auto& list = successors[from];
  if (std::find(list.begin(), list.end(), to) != list.end()) return;
  list.push_back(to);
  ++in_degrees[to];
}

std::uint32_t dag_height(std::size_t node, const SuccessorLists& successors,
                         std::vector<std::optional<std::uint32_t>>& memo) {
  const std::size_t n = successors.size();
  if (memo.size() < n) memo.resize(n);
  if (node >= n) return 0;
  if (memo[node]) return *memo[node];

  // Depth-first without recursion, so that a long chain cannot exhaust the
  // stack; `on_path` holds the nodes being measured, and an edge back to one
  // of them (a cycle) is not followed.
  struct Frame {
    std::size_t node;
    std::size_t next = 0;
    std::uint32_t height = 0;
  };
  std::vector<Frame> stack{{node}};
  std::unordered_set<std::size_t> on_path{node};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto& succ = successors[top.node];
    if (top.next < succ.size()) {
      const std::size_t s = succ[top.next++];
      if (s >= n || on_path.contains(s)) continue;
      if (memo[s]) {
        top.height = std::max(top.height, *memo[s] + 1);
        continue;
      }
      on_path.insert(s);
      stack.push_back({s});
      continue;
    }
    const Frame done = top;
    memo[done.node] = done.height;
    on_path.erase(done.node);
    stack.pop_back();
    if (!stack.empty()) stack.back().height = std::max(stack.back().height, done.height + 1);
  }
  return *memo[node];
}

std::expected<std::vector<std::size_t>, M68kError> schedule_for_pairing(
    std::span<const DecodedInstruction> instructions, CpuModel model) {
  const std::size_t n = instructions.size();
  std::vector<std::size_t> identity(n);
  std::iota(identity.begin(), identity.end(), std::size_t{0});
  // Nothing pairs elsewhere, so no order can gain.
  if (n < 2 || !model_pairs(model)) return identity;

  std::vector<PairingFacts> facts;
  facts.reserve(n);
  for (const auto& insn : instructions) facts.push_back(pairing_facts(insn, model));
  auto [successors, in_degrees] = dependency_graph(instructions);

  // Every edge runs forward, so measuring from the end finds each node's
  // successors already measured.
  std::vector<std::optional<std::uint32_t>> memo(n);
  std::vector<std::uint32_t> heights(n);
  for (std::size_t i = n; i-- > 0;) heights[i] = dag_height(i, successors, memo);

  const auto gain = [&facts](std::size_t a, std::size_t b) { return pairing_gain_of(facts[a], facts[b]); };
  auto order = list_schedule(successors, std::move(in_degrees), heights, gain);
  if (!order) return order;

  const auto total_gain = [&gain](const std::vector<std::size_t>& o) {
    std::uint64_t sum = 0;
    for (std::size_t k = 1; k < o.size(); ++k) sum += gain(o[k - 1], o[k]);
    return sum;
  };
  if (total_gain(*order) > total_gain(identity)) return order;
  return identity;
}

}  // namespace vq::m68k
