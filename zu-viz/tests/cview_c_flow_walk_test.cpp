// The flow walk of one routine: joins where paths meet, the fact-recording
// pass, exits and their values, stack balance, non-returning routines, the
// budgets, and the records that listings and JSON runs carry. Routines come
// from the project's own function discovery over real 68000 words
// (m68k-linux-gnu-objdump agrees on each), and from GCC's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "corpus_c_fixtures.hpp"
#include "cview/c_flow_walk.hpp"
#include "objects/object_code.hpp"
#include "objects/object_loaders.hpp"
#include "run_harness.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

namespace m68k = vq::m68k;
using json = nlohmann::json;

constexpr Register d(std::uint8_t n) { return {RegisterBank::Data, n}; }

SymbolicValue val(SymbolicValueKind kind, std::uint8_t bytes = 4, EvidenceList evidence = {}) {
  return SymbolicValue{std::move(kind), bytes, std::move(evidence)};
}

// Decodes `words` from `base` on and discovers the routines that start at
// `entries` (the first is the program's entry).
FunctionDiscovery unit_of(std::uint32_t base, const std::vector<std::uint16_t>& words,
                          std::initializer_list<std::uint32_t> entries) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes.push_back(static_cast<std::uint8_t>(w));
  }
  InstructionMap instructions;
  for (std::size_t offset = 0; offset < bytes.size();) {
    const auto at = static_cast<std::uint32_t>(base + offset);
    const auto insn = m68k::decode_instruction(std::span(bytes).subspan(offset), at, m68k::CpuModel::M68000,
                                               m68k::FpuKind::None);
    EXPECT_EQ(insn.status, m68k::kStatusComplete) << fmt::format("${:X}", at);
    instructions.emplace(at, insn);
    offset += std::max<std::size_t>(insn.length, 2);
  }
  std::vector<FunctionSeed> seeds;
  for (const std::uint32_t e : entries) {
    seeds.push_back(FunctionSeed{fmt::format("f{:x}", e), e,
                                 seeds.empty() ? FunctionEvidence::ProgramEntry : FunctionEvidence::GlobalSymbol});
  }
  return discover_functions(std::move(instructions), seeds, {}, {});
}

const RoutineRecord& routine_at(const FunctionDiscovery& unit, std::uint32_t address) {
  const auto it = std::ranges::find(unit.routines, address, &RoutineRecord::address);
  EXPECT_NE(it, unit.routines.end());
  return *it;
}

RoutineFlow flow_of(const FunctionDiscovery& unit, std::uint32_t address, const ContractsByAddress& contracts = {}) {
  return analyse_routine_flow(unit, routine_at(unit, address), contracts, {}, no_text_reader());
}

TEST(CFlowWalk, SingleReturnAndAConstantResult) {
  const auto rts = unit_of(0x100, {0x4E75}, {0x100});
  const RoutineFlow only = flow_of(rts, 0x100);
  EXPECT_EQ(only.iterations, 1u);
  EXPECT_EQ(only.peak_states, 1u);
  EXPECT_EQ(only.returns, std::vector<std::uint32_t>{0x100});
  EXPECT_TRUE(only.preserves_stack);
  EXPECT_FALSE(only.non_returning);
  EXPECT_TRUE(only.may_clobber.empty());
  EXPECT_TRUE(only.exits.empty());
  EXPECT_FALSE(only.incomplete);

  const auto zero = unit_of(0x100, {0x7000, 0x4E75}, {0x100});  // MOVEQ #0,D0 / RTS
  const RoutineFlow flow = flow_of(zero, 0x100);
  EXPECT_EQ(flow.exits, (std::vector<ExitValue>{{0x102, d(0), val(SymConstant{0}, 4, {0x100})}}));
  EXPECT_EQ(flow.may_clobber, std::vector<Register>{d(0)});
  EXPECT_TRUE(flow.preserves_stack);

  // A push without its pop leaves the stack unbalanced.
  const auto push = unit_of(0x100, {0x2F00, 0x4E75}, {0x100});  // MOVE.L D0,-(A7) / RTS
  const RoutineFlow unbalanced = flow_of(push, 0x100);
  EXPECT_FALSE(unbalanced.preserves_stack);
  EXPECT_EQ(unbalanced.may_clobber, std::vector<Register>{(Register{RegisterBank::Address, 7})});
}

TEST(CFlowWalk, TwoPathsJoinAndTheirValuesAreRecovered) {
  // TST.L D1 / BEQ.S $108 / MOVEQ #0,D0 / BRA.S $10A / MOVEQ #-1,D0 / RTS
  const auto unit = unit_of(0x100, {0x4A81, 0x6704, 0x7000, 0x6002, 0x70FF, 0x4E75}, {0x100});
  const RoutineFlow flow = flow_of(unit, 0x100);
  // In the order of the predecessors in the instruction list: the BRA,
  // then the fall-through of the second MOVEQ.
  EXPECT_EQ(flow.exits, (std::vector<ExitValue>{{0x10A, d(0), val(SymConstant{0}, 4, {0x104})},
                                                {0x10A, d(0), val(SymConstant{0xFFFFFFFFu}, 4, {0x108})}}));
  EXPECT_EQ(flow.returns, std::vector<std::uint32_t>{0x10A});
  EXPECT_EQ(flow.decisions.size(), 1u);  // the BEQ after the test
  EXPECT_EQ(flow.may_clobber, std::vector<Register>{d(0)});
  EXPECT_TRUE(flow.preserves_stack);
  EXPECT_EQ(flow.inputs, (std::vector<InputFact>{{0x100, val(SymEntryRegister{d(1)}), false}}));

  // Three different values give none.
  // TST.L D1 / BEQ.S $10C / TST.L D2 / BEQ.S $110 / MOVEQ #1,D0 / BRA.S $112 / MOVEQ #2,D0 / BRA.S $112 /
  // MOVEQ #3,D0 / RTS
  const auto three = unit_of(0x100, {0x4A81, 0x6708, 0x4A82, 0x6708, 0x7001, 0x6006, 0x7002, 0x6002, 0x7003, 0x4E75},
                             {0x100});
  const RoutineFlow none = flow_of(three, 0x100);
  EXPECT_TRUE(none.exits.empty());
  EXPECT_EQ(none.returns, std::vector<std::uint32_t>{0x112});
}

TEST(CFlowWalk, LoopsSettleAndCountEveryStep) {
  // MOVEQ #10,D0 / loop: SUBQ.L #1,D0 / BNE.S loop / RTS
  const auto unit = unit_of(0x100, {0x700A, 0x5380, 0x66FC, 0x4E75}, {0x100});
  const RoutineFlow flow = flow_of(unit, 0x100);
  // By hand, first in first out: $100; $102 (D0 = 9); $104 (the join at
  // $102 makes D0 unknown, $106 is new); $102 again (the join at $104 makes
  // D0 unknown there); $106; $104 again (no change at $102, the join at
  // $106 makes D0 unknown); $106 again.
  EXPECT_EQ(flow.iterations, 7u);
  EXPECT_EQ(flow.peak_states, 4u);
  EXPECT_TRUE(flow.exits.empty());  // D0 is unknown at the RTS, from a loop
  EXPECT_EQ(flow.may_clobber, std::vector<Register>{d(0)});
  // The counter is unknown once the loop head has joined both paths, so
  // the BNE is steered by no known comparison.
  EXPECT_TRUE(flow.decisions.empty());
  EXPECT_TRUE(flow.inputs.empty());  // the counter is the routine's own

  // TST.L D1 / BEQ.S $108 / MOVEQ #0,D0 / BRA.S $10A / MOVEQ #1,D0 / NOP / NOP / NOP / RTS.
  // First in first out, the BEQ's successors being the fall-through and
  // then the target: $100; $102; $104; $108 (stores $10A with D0 = 1); $106
  // (the join at $10A makes D0 unknown, $10A queued again); $10A; $10A
  // again (no change at $10C); $10C; $10E; $110: 10 steps, the tail walked
  // once after both paths arrived. Last in first out would walk it twice.
  const auto diamond =
      unit_of(0x100, {0x4A81, 0x6704, 0x7000, 0x6002, 0x7001, 0x4E71, 0x4E71, 0x4E71, 0x4E75}, {0x100});
  const RoutineFlow joined = flow_of(diamond, 0x100);
  EXPECT_EQ(joined.iterations, 10u);
  EXPECT_EQ(joined.peak_states, 9u);
}

ContractsByAddress contract_at(std::uint32_t address, bool non_returning, bool preserves_stack) {
  FunctionContract c;
  c.name = non_returning ? "stop" : "next";
  c.non_returning = non_returning;
  c.preserves_stack = preserves_stack;
  c.effects_known = true;
  c.clobbers = std::vector<Register>{d(0)};
  return ContractsByAddress{{address, c}};
}

TEST(CFlowWalk, NonReturningCallees) {
  // JSR $2000 / MOVEQ #1,D0 / RTS, with the callee at $2000 (BRA.S *).
  std::vector<std::uint16_t> code{0x4EB9, 0x0000, 0x2000, 0x7001, 0x4E75};
  code.resize((0x2000 - 0x100) / 2, 0x4E71);
  code.push_back(0x60FE);
  const auto unit = unit_of(0x100, code, {0x100, 0x2000});
  const RoutineFlow stops = flow_of(unit, 0x100, contract_at(0x2000, true, false));
  EXPECT_EQ(stops.iterations, 1u);  // nothing past the JSR
  EXPECT_TRUE(stops.returns.empty());
  EXPECT_TRUE(stops.non_returning);
  EXPECT_FALSE(stops.preserves_stack);
  ASSERT_EQ(stops.calls.size(), 1u);
  EXPECT_TRUE(stops.calls[0].non_returning);
  // A callee that returns lets the walk go on.
  const RoutineFlow goes_on = flow_of(unit, 0x100, contract_at(0x2000, false, true));
  EXPECT_FALSE(goes_on.non_returning);
  EXPECT_EQ(goes_on.returns, std::vector<std::uint32_t>{0x108});

  // TST.L D0 / BEQ.W $2000 / MOVEQ #1,D0 / RTS: the conditional call keeps
  // its fall-through path.
  std::vector<std::uint16_t> branch{0x4A80, 0x6700, 0x2000 - 0x104, 0x7001, 0x4E75};
  branch.resize((0x2000 - 0x100) / 2, 0x4E71);
  branch.push_back(0x60FE);
  const auto cond = unit_of(0x100, branch, {0x100, 0x2000});
  const RoutineFlow maybe = flow_of(cond, 0x100, contract_at(0x2000, true, false));
  EXPECT_FALSE(maybe.non_returning);
  EXPECT_EQ(maybe.returns, std::vector<std::uint32_t>{0x108});
  ASSERT_EQ(maybe.calls.size(), 1u);
  EXPECT_TRUE(maybe.calls[0].conditional);
}

TEST(CFlowWalk, TailJumpsAreExits) {
  // MOVEQ #1,D0 / BRA.W $2000, the routine at $2000 keeping the stack.
  std::vector<std::uint16_t> code{0x7001, 0x6000, 0x2000 - 0x104};
  code.resize((0x2000 - 0x100) / 2, 0x4E71);
  code.push_back(0x4E75);
  const auto unit = unit_of(0x100, code, {0x100, 0x2000});
  const RoutineRecord& routine = routine_at(unit, 0x100);
  ASSERT_EQ(routine.calls.size(), 1u);
  ASSERT_TRUE(routine.calls[0].tail);
  const RoutineFlow flow = flow_of(unit, 0x100, contract_at(0x2000, false, true));
  EXPECT_EQ(flow.returns, std::vector<std::uint32_t>{0x102});
  EXPECT_TRUE(flow.preserves_stack);
  EXPECT_FALSE(flow.incomplete);
  // The exit state is the callee's: D0 is clobbered there.
  EXPECT_EQ(flow.may_clobber, std::vector<Register>{d(0)});
  EXPECT_TRUE(flow.exits.empty());
  // TST.L D1 / BEQ.W $2000 / RTS: the conditional jump is an exit too, and
  // its exit state is the one the jump leaves when it is taken (D0
  // clobbered by the callee), not the unchanged state of the branch.
  std::vector<std::uint16_t> branch{0x4A81, 0x6700, 0x2000 - 0x104, 0x4E75};
  branch.resize((0x2000 - 0x100) / 2, 0x4E71);
  branch.push_back(0x4E75);
  const auto cond = unit_of(0x100, branch, {0x100, 0x2000});
  ASSERT_EQ(routine_at(cond, 0x100).calls.size(), 1u);
  EXPECT_TRUE(routine_at(cond, 0x100).calls[0].tail);
  const RoutineFlow both = flow_of(cond, 0x100, contract_at(0x2000, false, true));
  EXPECT_EQ(both.returns, (std::vector<std::uint32_t>{0x102, 0x106}));
  EXPECT_EQ(both.may_clobber, std::vector<Register>{d(0)});
  EXPECT_TRUE(both.preserves_stack);

  // Without a contract the jump is no exit, and the unknown callee leaves
  // the walk incomplete.
  const RoutineFlow unknown = flow_of(unit, 0x100);
  EXPECT_TRUE(unknown.returns.empty());
  EXPECT_TRUE(unknown.incomplete);
  EXPECT_FALSE(unknown.preserves_stack);
}

TEST(CFlowWalk, MissingInstructionsAndIncompleteRoutines) {
  // BEQ.S $104 / (a hole) / RTS: the hole's address is in the routine but
  // holds no instruction.
  FunctionDiscovery unit = unit_of(0x100, {0x6702, 0x4E71, 0x4E75}, {0x100});
  unit.instructions.erase(0x102);
  const RoutineFlow holed = flow_of(unit, 0x100);
  EXPECT_TRUE(holed.incomplete);
  EXPECT_TRUE(holed.preserves_stack);
  EXPECT_EQ(holed.returns, std::vector<std::uint32_t>{0x104});

  FunctionDiscovery marked = unit_of(0x100, {0x4E75}, {0x100});
  marked.routines[0].incomplete = true;
  const RoutineFlow flow = flow_of(marked, 0x100);
  EXPECT_TRUE(flow.incomplete);
  EXPECT_FALSE(flow.preserves_stack);
  EXPECT_FALSE(flow.non_returning);

  FunctionDiscovery empty = unit_of(0x100, {0x4E75}, {0x100});
  empty.instructions.clear();
  const RoutineFlow nothing = flow_of(empty, 0x100);
  EXPECT_EQ(nothing.iterations, 1u);
  EXPECT_TRUE(nothing.incomplete);
  EXPECT_TRUE(nothing.returns.empty());
  EXPECT_TRUE(nothing.inputs.empty());
  EXPECT_TRUE(nothing.calls.empty());
}

TEST(CFlowWalk, BudgetStopsTheWalk) {
  // 4200 pushes of D0 and an RTS: the state table passes 4096.
  std::vector<std::uint16_t> code(4200, 0x2F00);
  code.push_back(0x4E75);
  const auto unit = unit_of(0x1000, code, {0x1000});
  const RoutineFlow flow = flow_of(unit, 0x1000);
  EXPECT_TRUE(flow.incomplete);
  EXPECT_EQ(flow.iterations, 4096u);
  EXPECT_EQ(flow.peak_states, 4097u);
  EXPECT_TRUE(flow.exits.empty());
  EXPECT_TRUE(flow.may_clobber.empty());
  EXPECT_FALSE(flow.preserves_stack);
  EXPECT_TRUE(flow.returns.empty());  // the RTS was never reached
  // The facts of every state reached are kept.
  EXPECT_TRUE(flow.inputs.empty());  // pushes of an entry register are saves
  EXPECT_TRUE(flow.writes.empty());
}

TEST(CFlowWalk, StepBudgetStopsALoopThatSettlesSlowly) {
  // D0-D7 cleared, then a loop that shifts each register into the one below
  // and counts D7 up, followed by 3000 NOPs and a BRA.W back to the head.
  // Each pass makes one more register unknown at the head, so the body is
  // walked again eight times: over 20000 steps while fewer than 4096 states
  // are stored, and the loop never returns.
  std::vector<std::uint16_t> code{0x7000, 0x7200, 0x7400, 0x7600, 0x7800, 0x7A00, 0x7C00, 0x7E00,
                                  0x2001, 0x2202, 0x2403, 0x2604, 0x2805, 0x2A06, 0x2C07, 0x5287};
  code.insert(code.end(), 3000, 0x4E71);
  const auto bra_at = static_cast<std::uint32_t>(0x1000 + 2 * code.size());
  code.push_back(0x6000);
  code.push_back(static_cast<std::uint16_t>(0x1010 - (bra_at + 2)));
  const auto unit = unit_of(0x1000, code, {0x1000});
  const RoutineFlow flow = flow_of(unit, 0x1000);
  EXPECT_TRUE(flow.incomplete);
  EXPECT_EQ(flow.iterations, kFlowStepBudget);
  EXPECT_LT(flow.peak_states, kFlowStateBudget);
  EXPECT_TRUE(flow.exits.empty());
  EXPECT_TRUE(flow.may_clobber.empty());
  EXPECT_TRUE(flow.returns.empty());
}

TEST(CFlowWalk, JoinsForgetWhatThePathsDisagreeOn) {
  // TST.L D3 / BEQ.S $108 / MOVE.L D0,-4(A7) / BRA.S $10C / MOVE.L D0,-8(A7) /
  // MOVE.L 4(A7),D1 / RTS: the stack maps differ at the join, so the read
  // of the incoming slot 4 no longer shows an input.
  const auto unit = unit_of(0x100, {0x4A83, 0x6706, 0x2F40, 0xFFFC, 0x6004, 0x2F40, 0xFFF8, 0x222F, 0x0004, 0x4E75},
                            {0x100});
  const RoutineFlow flow = flow_of(unit, 0x100);
  const auto read = std::ranges::find(flow.inputs, 0x10Eu, &InputFact::at);
  EXPECT_EQ(read, flow.inputs.end());
  // With equal stores on both paths the slot stays known and the read is
  // an input.
  const auto same = unit_of(0x100, {0x4A83, 0x6706, 0x2F40, 0xFFFC, 0x6004, 0x2F40, 0xFFFC, 0x222F, 0x0004, 0x4E75},
                            {0x100});
  const RoutineFlow kept = flow_of(same, 0x100);
  EXPECT_NE(std::ranges::find(kept.inputs, 0x10Eu, &InputFact::at), kept.inputs.end());

  // TST.L D3 / BEQ.S $108 / CMP.L D1,D0 / BRA.S $10A / CMP.L D2,D0 / BEQ.S $10E / MOVEQ #1,D0 / RTS:
  // the BEQ at the join sees no comparison.
  const auto compares = unit_of(0x100, {0x4A83, 0x6704, 0xB081, 0x6002, 0xB082, 0x6702, 0x7001, 0x4E75}, {0x100});
  const RoutineFlow decided = flow_of(compares, 0x100);
  ASSERT_EQ(decided.decisions.size(), 1u);
  EXPECT_EQ(decided.decisions[0].at, 0x102u);
}

TEST(CFlowWalk, EachJoinOfTheStackJoinsItsOwnPaths) {
  // Two diamonds, one after the other, each storing into -4(A7) on both
  // paths: TST.L D3 / BEQ.S $10A / MOVE.L D0,-4(A7) / BRA.S $10E /
  // MOVE.L D0,-4(A7) / TST.L D4 / BEQ.S $118 / MOVE.L D1,-4(A7) / BRA.S $11C /
  // MOVE.L D1,-4(A7) / MOVE.L -4(A7),D0 / ADDQ.L #1,D0 / RTS. The second
  // join must see the second diamond's slots, not what the first join was
  // handed.
  const auto unit = unit_of(0x100,
                            {0x4A83, 0x6706, 0x2F40, 0xFFFC, 0x6004, 0x2F40, 0xFFFC, 0x4A84, 0x6706, 0x2F41, 0xFFFC,
                             0x6004, 0x2F41, 0xFFFC, 0x202F, 0xFFFC, 0x5280, 0x4E75},
                            {0x100});
  const RoutineFlow flow = flow_of(unit, 0x100);
  ASSERT_EQ(flow.exits.size(), 1u);
  EXPECT_EQ(flow.exits[0].at, 0x122u);
  EXPECT_EQ(flow.exits[0].reg, d(0));
  const auto* sum = std::get_if<SymArithmetic>(&flow.exits[0].value.kind);
  ASSERT_NE(sum, nullptr);
  // The slot holds D1 after the second join, with both paths' stores as
  // its evidence, in ascending order.
  EXPECT_EQ(sum->left->kind, SymbolicValueKind{SymEntryRegister{d(1)}});
  EXPECT_EQ(sum->left->evidence.to_vector(), (std::vector<std::uint32_t>{0x112, 0x118, 0x11C}));
  EXPECT_FALSE(flow.incomplete);

  // Paths that agree still leave the evidence in ascending order: D1 is
  // made from the code below it (BRA.S $10E / MOVE.L D0,D1 / TST.L D3 /
  // BEQ.S $10A / MOVEQ #0,D2 / RTS / NOP / MOVEQ #5,D0 / BRA.S $102), so
  // both paths bring it to the join with the evidence $10E, $102.
  const auto back = unit_of(0x100, {0x600C, 0x2200, 0x4A83, 0x6702, 0x7400, 0x4E75, 0x4E71, 0x7005, 0x60F0}, {0x100});
  const RoutineFlow agreed = flow_of(back, 0x100);
  const auto d1 = std::ranges::find(agreed.exits, d(1), &ExitValue::reg);
  ASSERT_NE(d1, agreed.exits.end());
  EXPECT_EQ(d1->value, val(SymConstant{5}, 4, {0x102, 0x10E}));
}

// GCC's add (int a, int b): movel %sp@(4),%d0; addl %sp@(8),%d0; rts.
TEST(CFlowWalk, GccAdd) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string source = "int add(int a, int b) { return a + b; }\n";
  const auto c_file = scratch / "add.c";
  ASSERT_TRUE(vq::testing::write_file(
      c_file, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  const auto object_file = scratch / "add.o";
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc -m68000 -O2 -c -o {} {}",
                                                 vq::testing::shell_quote(object_file.string()),
                                                 vq::testing::shell_quote(c_file.string()))));
  const auto bytes = vq::testing::read_file(object_file);
  ASSERT_TRUE(bytes);
  const auto object = load_elf_object(*bytes);
  ASSERT_TRUE(object);
  const auto analysis = analyse_object_code(*object, m68k::CpuModel::M68030, m68k::FpuKind::M68882);
  ASSERT_EQ(analysis.size(), 1u);
  const auto flows = analyse_unit_flows(analysis[0], {}, {});
  ASSERT_EQ(flows.size(), analysis[0].routines.size());
  ASSERT_EQ(flows.size(), 1u);
  const RoutineFlow& flow = flows[0];
  const std::uint32_t e = analysis[0].routines[0].address;
  const SymbolicValue a = val(SymEntryStack{4}, 4, {e});
  const SymbolicValue b = val(SymEntryStack{8}, 4, {e + 4});
  // The ADD reads its destination D0 (holding a) and its source b.
  EXPECT_EQ(flow.inputs, (std::vector<InputFact>{{e, a, false}, {e + 4, a, false}, {e + 4, b, false}}));
  EXPECT_EQ(flow.exits, (std::vector<ExitValue>{{e + 8, d(0), val(SymArithmetic{"add", a, b}, 4, {e + 4})}}));
  EXPECT_TRUE(flow.preserves_stack);
  EXPECT_EQ(flow.may_clobber, std::vector<Register>{d(0)});
  EXPECT_FALSE(flow.incomplete);
}

// Checks what every flow of a JSON run must satisfy; the count of records.
std::size_t check_flow_records(const json& doc, const std::string& what) {
  std::size_t count = 0;
  const auto evidence_ok = [&](const json& value, const auto& self) -> void {
    if (value.is_object()) {
      if (value.contains("evidence") && value["evidence"].is_array()) {
        std::vector<std::uint32_t> seen = value["evidence"].get<std::vector<std::uint32_t>>();
        EXPECT_LE(seen.size(), 8u) << what;
        std::ranges::sort(seen);
        EXPECT_EQ(std::ranges::adjacent_find(seen), seen.end()) << what;
      }
      for (const auto& [key, inner] : value.items()) self(inner, self);
    } else if (value.is_array()) {
      for (const auto& inner : value) self(inner, self);
    }
  };
  for (const json& summary : doc["summaries"]) {
    if (!summary.contains("function_details")) continue;
    for (const json& routine : summary["function_details"]) {
      EXPECT_TRUE(routine.contains("c_facts")) << what << ": " << routine["address"];
      if (!routine.contains("c_facts")) continue;
      const json& facts = routine["c_facts"];
      ++count;
      const auto strings = facts["strings"].get<std::vector<std::array<std::uint32_t, 2>>>();
      EXPECT_TRUE(std::ranges::is_sorted(strings)) << what;
      EXPECT_EQ(std::ranges::adjacent_find(strings), strings.end()) << what;
      EXPECT_LE(facts["iterations"].get<std::uint64_t>(), kFlowStepBudget) << what;
      if (facts["iterations"].get<std::uint64_t>() == kFlowStepBudget ||
          facts["peak_states"].get<std::uint64_t>() > kFlowStateBudget) {
        EXPECT_TRUE(facts["exits"].empty()) << what;
        EXPECT_TRUE(facts["may_clobber"].empty()) << what;
      }
      evidence_ok(facts, evidence_ok);
    }
  }
  return count;
}

TEST(CFlowWalk, JsonRunsCarryTheFlows) {
  const std::string program = (vq::testing::corpus_dir() / "hatari-tests/cpu/int_test.tos").string();
  VQ_LOAD_CORPUS(bytes, "hatari-tests/cpu/int_test.tos");
  {
    cli::testing::RunHarness h;
    ASSERT_EQ(h.run({"--json", program}), 0) << h.err();
    const json doc = vq::testing::parse_json(h.out());
    EXPECT_GT(check_flow_records(doc, "int_test.tos"), 0u);
  }
  {
    cli::testing::RunHarness h;
    ASSERT_EQ(h.run({"--json", "--no-annotate-stdlib", program}), 0) << h.err();
    const json doc = vq::testing::parse_json(h.out());
    std::size_t routines = 0;
    for (const json& summary : doc["summaries"]) {
      for (const json& routine : summary.value("function_details", json::array())) {
        ++routines;
        EXPECT_FALSE(routine.contains("c_facts"));
      }
    }
    EXPECT_GT(routines, 0u);
  }
}

TEST(CFlowWalk, JsonRunOfAnObject) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string source =
      "int g(int *);\n"
      "int lk(int a, int b) { int t[2]; t[0] = a; t[1] = b; return g(t); }\n"
      "int sum(const int *p, int n) { int s = 0; while (n-- > 0) s += *p++; return s; }\n"
      "int pick(int x) { switch (x) { case 0: return 3; case 1: return 7; case 2: return 9; case 3: return 1; "
      "default: return -1; } }\n";
  const auto c_file = scratch / "o.c";
  ASSERT_TRUE(vq::testing::write_file(
      c_file, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  for (const char* flags : {"-m68000 -O2", "-m68000 -O1", "-m68020 -O2"}) {
    const auto object_file = scratch / "o.o";
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc {} -c -o {} {}", flags,
                                                   vq::testing::shell_quote(object_file.string()),
                                                   vq::testing::shell_quote(c_file.string()))));
    cli::testing::RunHarness h;
    ASSERT_EQ(h.run({std::string("--json"), object_file.string()}), 0) << h.err();
    EXPECT_GE(check_flow_records(vq::testing::parse_json(h.out()), flags), 3u) << flags;
  }
}

// The C corpus (switch statements, loops, calls, pointer arguments) for two
// processors at two levels, as objects and as one linked raw image: every
// routine of each JSON run carries a flow that keeps the invariants.
TEST(CFlowWalk, CCorpusObjectsAndImages) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  std::string files;
  for (const auto& source : sources) files += " " + vq::testing::shell_quote(source.string());
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::size_t runs = 0;
  for (const char* cpu : {"68000", "68020"}) {
    for (const char* level : {"1", "2"}) {
      for (const auto& source : sources) {
        const std::string where = fmt::format("{} -m{} -O{}", source.filename().string(), cpu, level);
        const auto object = corpus_c::build_object(scratch.path(), source, cpu, level);
        ASSERT_TRUE(object) << where;
        cli::testing::RunHarness h;
        ASSERT_EQ(h.run({std::string("--json"), object->string()}), 0) << where << h.err();
        EXPECT_GT(check_flow_records(vq::testing::parse_json(h.out()), where), 0u) << where;
        ++runs;
      }
      const std::string where = fmt::format("C corpus image -m{} -O{}", cpu, level);
      const auto elf = scratch.path() / "corpus.elf";
      const auto image = scratch.path() / "corpus.bin";
      ASSERT_TRUE(vq::testing::run_shell(fmt::format(
          "m68k-linux-gnu-gcc -m{} -O{} -ffreestanding -fno-builtin -fno-pic -fno-asynchronous-unwind-tables "
          "-nostdlib -static -no-pie -T {} -Wl,--build-id=none -Wl,--no-warn-rwx-segments -o {}{} -lgcc",
          cpu, level, vq::testing::shell_quote((corpus_c::folder() / "link.ld").string()),
          vq::testing::shell_quote(elf.string()), files)))
          << where;
      ASSERT_TRUE(vq::testing::run_shell(
          fmt::format("m68k-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data {} {}",
                      vq::testing::shell_quote(elf.string()), vq::testing::shell_quote(image.string()))))
          << where;
      cli::testing::RunHarness h;
      ASSERT_EQ(h.run({"--json", "--input-format", "raw", "--org", "0", image.string()}), 0) << where << h.err();
      EXPECT_GT(check_flow_records(vq::testing::parse_json(h.out()), where), 10u) << where;
      ++runs;
    }
  }
  EXPECT_EQ(runs, 24u);
}

// Programs nobody here wrote: every walk ends and its record keeps the
// invariants.
TEST(CFlowWalk, CorpusFlowsKeepTheirInvariants) {
  const char* programs[] = {"hatari-tests/autostart/4s_sleep.prg", "hatari-tests/gemdos/gmdostst.tos",
                            "hatari-tests/natfeats/nf_ahcc.tos",   "hatari-tests/cpu/int_test.tos",
                            "hatari-tests/blitter/blitemu.ttp",    "hatari-tests/tosboot/disk/MINIMAL.PRG",
                            "hatari-tests/tosboot/disk/GEMDOS.PRG"};
  std::size_t found = 0;
  for (const char* name : programs) {
    VQ_LOAD_CORPUS(bytes, name);
    ++found;
    cli::testing::RunHarness h;
    ASSERT_EQ(h.run({"--json", (vq::testing::corpus_dir() / name).string()}), 0) << h.err();
    EXPECT_GT(check_flow_records(vq::testing::parse_json(h.out()), name), 0u) << name;
  }
  EXPECT_EQ(found, std::size(programs));

  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  cli::testing::RunHarness h;
  ASSERT_EQ(h.run({"--json", "--input-format", "raw", "--org", "$FC0000",
                   (vq::testing::corpus_dir() / "emutos/etos192uk.img").string()}),
            0)
      << h.err();
  EXPECT_GT(check_flow_records(vq::testing::parse_json(h.out()), "etos192uk.img"), 100u);
}

}  // namespace
}  // namespace zuviz
