#include "core/address_set.hpp"
#include "render/blank_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <unordered_set>
#include <vector>

#include "input/decode_front.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;
using Words = std::initializer_list<std::uint16_t>;

constexpr std::uint32_t kBlankBase = 0x1000;

Bytes code(Words words) {
  Bytes out;
  for (const std::uint16_t w : words) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  return out;
}

// The instruction starts of a straight sweep through the code.
std::vector<std::uint32_t> sweep(const Bytes& bytes) {
  std::vector<std::uint32_t> starts;
  std::size_t off = 0;
  while (off < bytes.size()) {
    starts.push_back(kBlankBase + static_cast<std::uint32_t>(off));
    const auto insn = decode_insn_at(std::span(bytes).subspan(off), kBlankBase + static_cast<std::uint32_t>(off),
                                     m::CpuModel::M68030, m::FpuKind::None);
    off += std::max<std::size_t>(2, insn.length);
  }
  return starts;
}

std::set<std::uint32_t> sorted(const AddressSet& s) { return {s.begin(), s.end()}; }

struct Plan {
  std::set<std::uint32_t> before;
  std::set<std::uint32_t> after;
};

Plan plan(const Bytes& bytes, std::vector<std::uint32_t> stack_sites,
          std::vector<FlaggedCallSite> flagged = {},
          const AddressSet* targets = nullptr) {
  const auto starts = sweep(bytes);
  const BlankLinePlan p = plan_blank_lines(bytes, kBlankBase, m::CpuModel::M68030, m::FpuKind::None,
                                           starts, stack_sites, flagged, targets);
  return {sorted(p.blank_before), sorted(p.blank_after)};
}

// Instruction words used below.
constexpr std::uint16_t kNop = 0x4E71;
constexpr std::uint16_t kRts = 0x4E75;
constexpr std::uint16_t kTrap1 = 0x4E41;
constexpr std::uint16_t kTrap2 = 0x4E42;
constexpr std::uint16_t kLineA = 0xA000;
constexpr std::uint16_t kPushA0 = 0x2F08;     // MOVE.L A0,-(SP)
constexpr std::uint16_t kPushImm = 0x3F3C;    // MOVE.W #imm,-(SP)
constexpr std::uint16_t kAddq6Sp = 0x5C8F;    // ADDQ.L #6,SP
constexpr std::uint16_t kTstD0 = 0x4A80;      // TST.L D0
constexpr std::uint16_t kMoveImmD0 = 0x303C;  // MOVE.W #imm,D0
constexpr std::uint16_t kMoveImmD1 = 0x223C;  // MOVE.L #imm,D1
constexpr std::uint16_t kMoveA0D2 = 0x2408;   // MOVE.L A0,D2

TEST(BlankLines, ReturnsGetALineAfter) {
  for (const Words words : {Words{kRts}, Words{0x4E73}, Words{0x4E77}, Words{0x4E74, 0x0004}}) {
    const Plan p = plan(code(words), {});
    EXPECT_EQ(p.after, (std::set<std::uint32_t>{kBlankBase})) << std::hex << *words.begin();
    EXPECT_TRUE(p.before.empty());
  }
  EXPECT_TRUE(plan(code({kNop, kTrap1}), {}).after.empty());
}

TEST(BlankLines, StackArgumentCall) {
  // Two pushes, the trap, the stack released, the result tested.
  const Bytes b = code({kNop, kPushImm, 0x0001, kPushA0, kTrap1, kAddq6Sp, kTstD0, kNop});
  const Plan p = plan(b, {kBlankBase + 8});
  EXPECT_EQ(p.before, (std::set<std::uint32_t>{kBlankBase + 2}));
  EXPECT_EQ(p.after, (std::set<std::uint32_t>{kBlankBase + 12}));
}

TEST(BlankLines, SetUpWalkBack) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t anchor;
    std::uint32_t start;
  };
  const Case cases[] = {
      {"a neutral instruction between the pushes and the call",
       code({kPushA0, kNop, kTrap1}), kBlankBase + 4, kBlankBase},
      {"a neutral instruction before the pushes",
       code({kNop, kPushA0, kPushA0, kTrap1}), kBlankBase + 6, kBlankBase + 2},
      {"a stack release ends the walk", code({kPushA0, kAddq6Sp, kTrap1}), kBlankBase + 4, kBlankBase + 4},
      {"a flow change ends the walk", code({kPushA0, kRts, kTrap1}), kBlankBase + 4, kBlankBase + 4},
      {"no pushes", code({kNop, kNop, kTrap1}), kBlankBase + 4, kBlankBase + 4},
      {"an anchor at the first instruction", code({kTrap1, kAddq6Sp}), kBlankBase, kBlankBase},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(c.bytes, {c.anchor}).before, (std::set<std::uint32_t>{c.start})) << c.what;
  }
  // Sixteen pushes at most.
  Bytes many;
  for (int i = 0; i < 20; ++i) {
    const Bytes push = code({kPushA0});
    many.insert(many.end(), push.begin(), push.end());
  }
  const Bytes trap = code({kTrap1});
  many.insert(many.end(), trap.begin(), trap.end());
  EXPECT_EQ(plan(many, {kBlankBase + 40}).before, (std::set<std::uint32_t>{kBlankBase + 8}));
}

TEST(BlankLines, StackCallCleanUp) {
  struct Case {
    const char* what;
    Bytes after_call;
    std::uint32_t end;  // offset from the trap
  };
  const Case cases[] = {
      {"MOVEM from the stack continues", code({0x4CDF, 0x0006, kNop}), 2},
      {"MOVEM to the stack stops", code({0x48E7, 0xC000}), 0},
      {"LEA up the stack continues", code({0x4FEF, 0x000C, kNop}), 2},
      {"LEA down the stack stops", code({0x4FEF, 0xFFF4}), 0},
      {"MOVE from the stack continues", code({0x201F, kNop}), 2},
      {"the result kept in a register", code({0x3600, kNop}), 2},
      {"the result pushed stops", code({0x2F00}), 0},
      {"the result compared", code({0xB0BC, 0x0000, 0x0001, kNop}), 2},
      {"a flow change stops", code({0x4ED0}), 0},  // JMP (A0)
      {"MOVE from A0 does not continue a stack call", code({kMoveA0D2}), 0},
  };
  for (const Case& c : cases) {
    Bytes b = code({kPushA0, kTrap1});
    b.insert(b.end(), c.after_call.begin(), c.after_call.end());
    EXPECT_EQ(plan(b, {kBlankBase + 2}).after, (std::set<std::uint32_t>{kBlankBase + 2 + c.end}))
        << c.what;
  }
}

TEST(BlankLines, RegisterArgumentCall) {
  // The first of the two loads into D0 and D1 starts the block.
  const Bytes b = code({kNop, kMoveImmD0, 0x00C8, kMoveImmD1, 0x0001, 0x2345, kTrap2, kNop});
  const Plan p = plan(b, {}, {{.first_flag = 0, .second_flag = 1, .address = kBlankBase + 12}});
  EXPECT_EQ(p.before, (std::set<std::uint32_t>{kBlankBase + 2}));
  EXPECT_EQ(p.after, (std::set<std::uint32_t>{kBlankBase + 12}));
}

TEST(BlankLines, CallWithoutSetUp) {
  // The call itself starts the block, and a MOVE from A0 extends it.
  const Bytes b = code({kPushA0, kLineA, kMoveA0D2, kNop});
  const Plan p = plan(b, {}, {{.first_flag = 1, .second_flag = 0, .address = kBlankBase + 2}});
  EXPECT_EQ(p.before, (std::set<std::uint32_t>{kBlankBase + 2}));
  EXPECT_EQ(p.after, (std::set<std::uint32_t>{kBlankBase + 4}));
  // Both flags set: no anchor at all.
  const Plan q = plan(b, {}, {{.first_flag = 1, .second_flag = 1, .address = kBlankBase + 2}});
  EXPECT_TRUE(q.before.empty());
  EXPECT_TRUE(q.after.empty());
}

TEST(BlankLines, BranchTargetEndsTheBlock) {
  // BRA.S to the ADDQ after the trap.
  const Bytes b = code({0x6004, kPushA0, kTrap1, kAddq6Sp, kTstD0});
  const Plan computed = plan(b, {kBlankBase + 4});
  EXPECT_EQ(computed.before, (std::set<std::uint32_t>{kBlankBase + 2}));
  EXPECT_EQ(computed.after, (std::set<std::uint32_t>{kBlankBase + 4}));
  // Given targets replace the computed ones.
  const AddressSet targets = {kBlankBase + 8};
  EXPECT_EQ(plan(b, {kBlankBase + 4}, {}, &targets).after, (std::set<std::uint32_t>{kBlankBase + 6}));
}

TEST(BlankLines, BackToBackAnchors) {
  const Bytes b = code({kPushA0, kTrap1, kTrap1, kAddq6Sp});
  const Plan p = plan(b, {kBlankBase + 2, kBlankBase + 4});
  EXPECT_EQ(p.before, (std::set<std::uint32_t>{kBlankBase, kBlankBase + 4}));
  EXPECT_EQ(p.after, (std::set<std::uint32_t>{kBlankBase + 2, kBlankBase + 6}));
}

// Runs of TRAP words, as code discovery hands a fill of them on: the blank
// lines owed at a run's ends, and what stops the blocks there.
TEST(BlankLines, RunsOfStackCalls) {
  constexpr std::uint16_t T = kTrap1;
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<StackCallRun> runs;
    std::vector<FlaggedCallSite> flagged;
    std::vector<std::uint32_t> labels;  // offsets; none: the computed targets
    std::set<std::uint32_t> before;     // offsets
    std::set<std::uint32_t> after;
  };
  const Case cases[] = {
      {"the pushes before the run and the clean-up after it",
       code({kPushA0, T, T, T, T, kAddq6Sp, kTstD0, kNop}), {{kBlankBase + 2, 4}}, {}, {}, {0, 4, 6, 8}, {2, 4, 6, 12}},
      {"a run filling the image", code({T, T, T}), {{kBlankBase, 3}}, {}, {}, {0, 2, 4}, {0, 2, 4}},
      {"a label just after the run ends its last block", code({T, T, T, kAddq6Sp, kTstD0}), {{kBlankBase, 3}}, {},
       {6}, {0, 2, 4}, {0, 2, 4}},
      {"the same without the label", code({T, T, T, kAddq6Sp, kTstD0}), {{kBlankBase, 3}}, {}, {10}, {0, 2, 4},
       {0, 2, 8}},
      {"a label inside the run", code({kPushA0, T, T, T, kAddq6Sp}), {{kBlankBase + 2, 3}}, {}, {4}, {0, 4, 6},
       {2, 4, 8}},
      {"two runs apart by a neutral instruction", code({T, T, kNop, T, T, kAddq6Sp}),
       {{kBlankBase + 6, 2}, {kBlankBase, 2}}, {}, {}, {0, 2, 6, 8}, {0, 2, 6, 10}},
      {"a push between two runs starts the second's block", code({T, T, kPushA0, T, kAddq6Sp}),
       {{kBlankBase, 2}, {kBlankBase + 6, 1}}, {}, {}, {0, 2, 4}, {0, 2, 8}},
      {"a register call just after the run", code({kPushA0, T, T, kTrap2, kNop}), {{kBlankBase + 2, 2}},
       {{.first_flag = 0, .second_flag = 1, .address = kBlankBase + 6}}, {}, {0, 4, 6}, {2, 4, 6}},
      {"another call's site where the clean-up would go on", code({T, T, kAddq6Sp, kTstD0, kNop}), {{kBlankBase, 2}},
       {{.first_flag = 1, .second_flag = 0, .address = kBlankBase + 6}}, {}, {0, 2, 6}, {0, 4, 6}},
      {"overlapping runs", code({kPushA0, T, T, T, kAddq6Sp}), {{kBlankBase + 2, 3}, {kBlankBase + 4, 1}}, {}, {}, {0, 4, 6},
       {2, 4, 8}},
      {"a run reaching past the instructions", code({kPushA0, T, T}), {{kBlankBase + 2, 5}}, {}, {}, {0, 4}, {2, 4}},
  };
  const auto offsets = [](const AddressSet& set) {
    std::set<std::uint32_t> out;
    for (const std::uint32_t a : set) out.insert(a - kBlankBase);
    return out;
  };
  for (const Case& c : cases) {
    const auto starts = sweep(c.bytes);
    AddressSet labels;
    for (const std::uint32_t l : c.labels) labels.insert(kBlankBase + l);
    const BlankLinePlan p = plan_blank_lines(c.bytes, kBlankBase, m::CpuModel::M68030, m::FpuKind::None, starts,
                                             std::span<const StackCallRun>(c.runs), c.flagged,
                                             c.labels.empty() ? nullptr : &labels);
    EXPECT_EQ(offsets(p.blank_before), c.before) << c.what;
    EXPECT_EQ(offsets(p.blank_after), c.after) << c.what;
  }
}

// The sites one by one, in any order and some twice, plan as their runs.
TEST(BlankLines, SitesInAnyOrderPlanAsTheirRuns) {
  const Bytes b = code({kPushA0, kTrap1, kTrap1, kTrap1, kTrap1, kAddq6Sp, kTstD0, kNop, kTrap1, kAddq6Sp});
  const Plan p = plan(b, {kBlankBase + 8, kBlankBase + 2, kBlankBase + 16, kBlankBase + 6, kBlankBase + 4,
                          kBlankBase + 4});
  EXPECT_EQ(p.before, (std::set<std::uint32_t>{kBlankBase, kBlankBase + 4, kBlankBase + 6, kBlankBase + 8,
                                               kBlankBase + 16}));
  EXPECT_EQ(p.after, (std::set<std::uint32_t>{kBlankBase + 2, kBlankBase + 4, kBlankBase + 6, kBlankBase + 12,
                                              kBlankBase + 18}));
}

TEST(BlankLines, AnchorsOutsideTheInstructionsAreSkipped) {
  const Bytes b = code({kPushA0, kTrap1});
  const Plan p = plan(b, {kBlankBase + 1, kBlankBase + 40});
  EXPECT_TRUE(p.before.empty());
  EXPECT_TRUE(p.after.empty());
}

TEST(BlankLines, StackPushes) {
  struct Case {
    Words words;
    bool push;
  };
  const Case cases[] = {
      {{0x2E80}, true},                 // MOVE.L D0,(SP)
      {{0x2F00}, true},                 // MOVE.L D0,-(SP)
      {{0x3F40, 0x0004}, true},         // MOVE.W D0,4(SP)
      {{0x2F80, 0x1000}, true},         // MOVE.L D0,0(SP,D1.W)
      {{0x48E7, 0xC000}, true},         // MOVEM.L D0-D1,-(SP)
      {{0x4FEF, 0xFFF8}, true},         // LEA -8(SP),SP
      {{0x4FEF, 0x0008}, false},        // LEA 8(SP),SP
      {{0x4850}, true},                 // PEA (A0)
      {{0x598F}, true},                 // SUBQ.L #4,SP
      {{0x42A7}, true},                 // CLR.L -(SP)
      {{0x4280}, false},                // CLR.L D0
      {{0x201F}, false},                // MOVE.L (SP)+,D0
      {{0x2F48, 0x0004}, true},         // MOVE.L A0,4(SP)
      {{0x2D40, 0x0004}, false},        // MOVE.L D0,4(A6)
  };
  for (const Case& c : cases) {
    const Bytes b = code(c.words);
    const auto insn = decode_insn_at(b, kBlankBase, m::CpuModel::M68030, m::FpuKind::None);
    ASSERT_EQ(insn.status, m::kStatusComplete) << std::hex << *c.words.begin();
    EXPECT_EQ(is_stack_push(insn), c.push) << std::hex << *c.words.begin();
  }
}

}  // namespace
}  // namespace zuviz
