// The pairing scheduler on blocks assembled by GNU as, and the graph
// operations it is made of.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "assemble.hpp"
#include "schedule/list_schedule.hpp"
#include "vq/m68k/model.hpp"
#include "vq/m68k/schedule.hpp"
#include "vq/testing/support.hpp"

namespace vq::m68k {
namespace {

using M = CpuModel;
using Order = std::vector<std::size_t>;

// The lines are assembled as one run, so index i in an order means lines[i]. EXPECT is used
// because ASSERT needs a function returning void; a wrong count is reported here and the block
// still goes back to the caller.
std::vector<DecodedInstruction> block_of(const std::vector<std::string>& lines) {
  const auto insns = testing::decode_sequence(testing::assemble(lines, "m68000"), M::M68000);
  EXPECT_EQ(insns.size(), lines.size()) << "the assembler or the decoder lost an instruction";
  return insns;
}

Order identity(std::size_t n) {
  Order o(n);
  std::iota(o.begin(), o.end(), std::size_t{0});
  return o;
}

TEST(ScheduleForPairing, ShortBlocksComeBackUnchanged) {
  // An empty block needs no assembler, so it is checked before the tools are asked for.
  EXPECT_EQ(schedule_for_pairing({}, M::M68000), Order{});
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  EXPECT_EQ(schedule_for_pairing(block_of({"lsl.w #2,d0"}), M::M68000), Order{0});
}

struct BlockCase {
  const char* why;
  std::vector<std::string> lines;
  Order expected;
};

TEST(ScheduleForPairing, ReordersOnlyWhatDependenciesAllowAndOnlyForMoreGain) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const BlockCase cases[] = {
      {"an independent indexed MOVE moves up behind the shift",
       {"lsl.w #2,d0", "move.w d1,d2", "move.w 2(a0,d3.w),d4"},
       {0, 2, 1}},
      {"a MOVE that needs D2 stays behind the one that sets it; the shift moves down instead",
       {"lsl.w #2,d0", "move.w d1,d2", "move.w 2(a0,d2.w),d4"},
       {1, 0, 2}},
      {"a read stays behind a write to memory",
       {"lsl.w #2,d0", "move.w d1,(a1)", "move.w 2(a0,d3.w),d4"},
       {1, 0, 2}},
      {"two reads of memory are free to swap",
       {"lsl.w #2,d0", "move.w (a1),d1", "move.w 2(a0,d3.w),d4"},
       {0, 2, 1}},
      {"a condition-code user pins its definer and keeps later definers behind it",
       {"lsl.w #2,d0", "move.w d1,d2", "st d7", "move.w 2(a0,d3.w),d4"},
       {0, 1, 2, 3}},
      {"an order that gains no more than block order is not taken",
       {"move.w d1,d2", "move.w d3,d4", "add.w d4,d5"},
       {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const auto block = block_of(c.lines);
    EXPECT_EQ(schedule_for_pairing(block, M::M68000), c.expected) << c.why;
    // Only the 68000 and 68010 pair; every later processor keeps block order.
    for (const M model : {M::M68020, M::M68030, M::M68040, M::M68060}) {
      EXPECT_EQ(schedule_for_pairing(block, model), identity(block.size())) << c.why;
    }
  }
}

// Height counts edges, not nodes: 0 -> 1 -> 3 -> 4 gives 3, and a node without successors has 0.
TEST(DagHeight, LongestPathToASinkComputedOnce) {
  // 0 -> 1 -> 3, 0 -> 2 -> 3 -> 4; 5 alone.
  const SuccessorLists graph = {{1, 2}, {3}, {3}, {4}, {}, {}};
  // The memo starts empty and dag_height brings it to the graph's size; the later calls share it.
  std::vector<std::optional<std::uint32_t>> memo;
  EXPECT_EQ(dag_height(0, graph, memo), 3u);
  ASSERT_EQ(memo.size(), graph.size());
  EXPECT_EQ(memo[2], 2u);  // measured on the way
  EXPECT_EQ(dag_height(5, graph, memo), 0u);

  // The true height of node 3 is 1, so an answer of 10 can come from the memo alone.
  memo[3] = 10;  // a kept height is read, not computed again
  EXPECT_EQ(dag_height(3, graph, memo), 10u);
  EXPECT_EQ(dag_height(4, graph, memo), 0u);
  // Node 99 is outside the graph and answers 0 instead of indexing past the lists.
  EXPECT_EQ(dag_height(99, graph, memo), 0u);
}

TEST(DagHeight, CyclesAndStrayEdgesEndTheWalk) {
  // The expected 2 counts 0 -> 1 -> 2; neither the edge back to 0 nor the one to the absent node 7
  // adds to it.
  const SuccessorLists cycle = {{1}, {2, 7}, {0}};
  std::vector<std::optional<std::uint32_t>> memo;
  EXPECT_EQ(dag_height(0, cycle, memo), 2u);

  // A chain far deeper than any call stack would take.
  constexpr std::size_t kLength = 300000;
  // Node i has the one successor i + 1 and the last has none, so 300000 nodes make a path of
  // 299999 edges.
  SuccessorLists chain(kLength);
  for (std::size_t i = 0; i + 1 < kLength; ++i) chain[i] = {i + 1};
  std::vector<std::optional<std::uint32_t>> chain_memo;
  EXPECT_EQ(dag_height(0, chain, chain_memo), kLength - 1);
}

// The lists and the in-degrees must stay in step: a repeated edge that raised the in-degree alone
// would leave node 2 waiting for a predecessor that does not exist.
TEST(AddDependencyEdge, CountsEachEdgeOnce) {
  SuccessorLists succ(3);
  InDegrees in(3, 0);
  add_dependency_edge(succ, in, 0, 2);
  add_dependency_edge(succ, in, 0, 2);  // already there
  add_dependency_edge(succ, in, 1, 1);  // self edge
  add_dependency_edge(succ, in, 1, 3);  // outside the graph
  add_dependency_edge(succ, in, 5, 0);
  add_dependency_edge(succ, in, 1, 2);
  EXPECT_EQ(succ, (SuccessorLists{{2}, {2}, {}}));
  EXPECT_EQ(in, (InDegrees{0, 0, 2}));
}

TEST(ListSchedule, StopsWithAnErrorWhenNothingIsReady) {
  // Nodes 0 and 1 wait for each other while 2 is free, so the answer has to be an error even
  // though part of the block could be placed.
  const SuccessorLists cycle = {{1}, {0}, {}};
  const InDegrees in = {1, 1, 0};
  const std::vector<std::uint32_t> heights = {1, 1, 0};
  const auto order = list_schedule(cycle, in, heights, [](std::size_t, std::size_t) { return 0u; });
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().kind, M68kErrorKind::NoReadyInstruction);
  EXPECT_EQ(order.error().message(), "internal: an acyclic dependency DAG always has a ready node");
}

TEST(ListSchedule, PrefersGainThenHeightThenBlockOrder) {
  const SuccessorLists none(4);
  const InDegrees in(4, 0);
  const std::vector<std::uint32_t> heights = {0, 0, 1, 0};
  // Placing 3 right after 2 gains; every other pair gains nothing.
  const auto gain = [](std::size_t last, std::size_t next) { return last == 2 && next == 3 ? 4u : 0u; };
  // Nothing depends on anything, so all four are ready at once. Node 2 opens by its height of 1, 3
  // follows for its gain of 4, and 0 and 1 tie on both counts and keep block order.
  EXPECT_EQ(list_schedule(none, in, heights, gain), (Order{2, 3, 0, 1}));
}

}  // namespace
}  // namespace vq::m68k
