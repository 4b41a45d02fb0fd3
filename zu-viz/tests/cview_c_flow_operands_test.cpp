// Operand access of the C flow analysis: stack slots in big-endian layout,
// incoming arguments, address-register stepping, reads through pointers and
// stores that lose the stack. Instructions are real 68000 words decoded by
// the project's decoder (m68k-linux-gnu-objdump agrees on each).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "cview/c_flow_helpers.hpp"
#include "cview/c_flow_operands.hpp"
#include "cview/c_flow_values.hpp"
#include "vq/m68k/decode.hpp"

#include "c_flow_fixtures.hpp"

namespace zuviz {
namespace {

namespace m68k = vq::m68k;

using namespace c_flow_testing;

constexpr std::uint32_t kAt = 0x1000;

m68k::DecodedInstruction decode(std::initializer_list<std::uint16_t> words) { return decode_words(kAt, words); }

TEST(CFlowOperands, EntryStackReads) {
  struct Case {
    std::int64_t offset;
    std::uint8_t bytes;
    SymbolicValue out;
  };
  const Case cases[] = {
      {4, 4, val(SymEntryStack{4}, 4, {kAt})},
      {6, 2, val(SymEntryStack{6}, 2, {kAt})},
      {0, 4, unknown(4)},  // the return address
      {3, 1, unknown(1)},
      {-4, 4, unknown(4)},
  };
  const PathState s = initial_state();
  for (const Case& c : cases) EXPECT_EQ(read_stack_slot(s, c.offset, c.bytes, kAt), c.out) << c.offset;

  // MOVE.W 6(A7),D0 at entry reads the same slot through the operand.
  PathState state = initial_state();
  const auto insn = decode({0x302F, 0x0006});
  EXPECT_EQ(read_operand(state, insn.operands[0], 2, kAt), val(SymEntryStack{6}, 2, {kAt}));

  PathState lost = initial_state();
  lost.stack_unknown = true;
  EXPECT_EQ(read_stack_slot(lost, 8, 4, kAt), unknown(4));
}

TEST(CFlowOperands, NarrowReadsOfAWideSlot) {
  PathState s = initial_state();
  const SymbolicValue v = val(SymConstant{0x12345678}, 4, {0x20});
  write_stack_slot(s, -8, v);
  struct Case {
    std::int64_t offset;
    std::uint8_t bytes;
    SymbolicValue out;
  };
  const Case cases[] = {
      {-8, 4, v},
      {-6, 2, val(SymConstant{0x5678}, 2, {0x20})},  // the low-order half lies higher
      {-5, 1, val(SymConstant{0x78}, 1, {0x20})},
      {-8, 2, unknown(2)},  // the high-order half
      {-6, 4, unknown(4)},  // runs past the slot
      {-9, 2, unknown(2)},  // shares one byte
      {-4, 4, unknown(4)},  // beside the slot, below the arguments
  };
  for (const Case& c : cases) EXPECT_EQ(read_stack_slot(s, c.offset, c.bytes, kAt), c.out) << c.offset;
}

TEST(CFlowOperands, StoresReplaceEverySlotTheyTouch) {
  PathState s = initial_state();
  write_stack_slot(s, -8, val(SymConstant{0x12345678}));
  write_stack_slot(s, -12, val(SymConstant{1}));
  write_stack_slot(s, -4, val(SymConstant{2}));
  const SymbolicValue w = val(SymConstant{0xBEEF}, 2, {0x30});
  write_stack_slot(s, -6, w);
  EXPECT_EQ(read_stack_slot(s, -8, 4, kAt), unknown(4));
  EXPECT_EQ(read_stack_slot(s, -6, 2, kAt), w);
  // Neighbours that share no byte survive.
  EXPECT_EQ(read_stack_slot(s, -12, 4, kAt), val(SymConstant{1}));
  EXPECT_EQ(read_stack_slot(s, -4, 4, kAt), val(SymConstant{2}));
  EXPECT_EQ(s.stack.size(), 3u);

  write_stack_slot(s, -13, val(SymConstant{3}, 12));  // covers -13 .. -2
  EXPECT_EQ(s.stack.size(), 1u);
}

TEST(CFlowOperands, PushAndPopStepTheAddressRegister) {
  RoutineFlow flow;
  PathState s = initial_state();
  // MOVE.B D0,-(A7): a byte push moves A7 by 2.
  const auto pushb = decode({0x1F00});
  write_operand(s, pushb.operands[1], read_operand(s, pushb.operands[0], 1, kAt), kAt, flow);
  EXPECT_EQ(s.registers[15], val(SymStackAddress{-2}, 4, {kAt}));
  EXPECT_EQ(read_stack_slot(s, -2, 1, kAt), val(SymEntryRegister{d(0)}, 1, {kAt}));
  // MOVE.L D0,-(A7) then.
  const auto pushl = decode({0x2F00});
  write_operand(s, pushl.operands[1], read_operand(s, pushl.operands[0], 4, kAt), kAt, flow);
  EXPECT_EQ(s.registers[15], val(SymStackAddress{-6}, 4, {kAt}));
  EXPECT_TRUE(flow.writes.empty());

  // (A0)+ with A0 at its entry value: the old A0, and A0 stepped by 4.
  PathState p = initial_state();
  const auto post = decode({0x20D8});  // MOVE.L (A0)+,(A0)+
  EXPECT_EQ(effective_address(p, post.operands[0], 4, kAt), val(SymEntryRegister{a(0)}));
  EXPECT_EQ(p.registers[8], add_or_subtract_values(val(SymEntryRegister{a(0)}), val(SymConstant{4}, 4, {kAt}), false,
                                                   4, kAt));
  // A byte through A0 steps by 1 only.
  PathState q = initial_state();
  effective_address(q, post.operands[0], 1, kAt);
  EXPECT_EQ(q.registers[8],
            val(SymArithmetic{"add", val(SymEntryRegister{a(0)}), val(SymConstant{1}, 4, {kAt})}, 4, {kAt}));
}

TEST(CFlowOperands, ReadsThroughPointersNestTwoDeep) {
  const auto load = decode({0x2010});  // MOVE.L (A0),D0
  PathState s = initial_state();
  const SymbolicValue a0 = val(SymEntryRegister{a(0)});
  const SymbolicValue once = val(SymDereference{a0}, 4, {kAt});
  EXPECT_EQ(read_operand(s, load.operands[0], 4, kAt), once);
  s.registers[8] = once;
  const SymbolicValue twice = val(SymDereference{once}, 4, {kAt});
  EXPECT_EQ(read_operand(s, load.operands[0], 4, kAt), twice);
  s.registers[8] = twice;
  EXPECT_EQ(read_operand(s, load.operands[0], 4, kAt), unknown(4));

  // An absolute address reads memory; an immediate reads a masked constant.
  const auto abs = decode({0x23C0, 0x0000, 0x1000});  // MOVE.L D0,$1000
  EXPECT_EQ(read_operand(s, abs.operands[1], 2, kAt), val(SymMemory{0x1000}, 2, {kAt}));
  EXPECT_EQ(read_operand(s, m68k::Operand{m68k::Immediate{0x12345}}, 2, kAt), val(SymConstant{0x2345}, 2, {kAt}));
  // A 1-byte register holds no 4-byte value.
  s.registers[0] = val(SymConstant{7}, 1);
  EXPECT_EQ(read_operand(s, m68k::Operand{m68k::DataReg{0}}, 4, kAt), unknown(4));
}

TEST(CFlowOperands, StoresThroughPointersAndToAbsoluteAddresses) {
  const SymbolicValue v = val(SymConstant{9}, 4, {0x20});
  {
    RoutineFlow flow;
    PathState s = initial_state();
    write_stack_slot(s, -4, val(SymConstant{1}));
    write_operand(s, decode({0x2080}).operands[1], v, kAt, flow);  // MOVE.L D0,(A0)
    ASSERT_EQ(flow.inputs.size(), 1u);
    EXPECT_EQ(flow.inputs[0], (InputFact{kAt, val(SymEntryRegister{a(0)}), false}));
    ASSERT_EQ(flow.writes.size(), 1u);
    EXPECT_EQ(flow.writes[0], (MemoryWrite{kAt, val(SymEntryRegister{a(0)}), 4, std::nullopt, true,
                                           val(SymConstant{9}, 4, {0x20, kAt}), std::nullopt}));
    EXPECT_TRUE(s.stack.empty());
    EXPECT_TRUE(s.stack_unknown);
  }
  {
    RoutineFlow flow;
    PathState s = initial_state();
    write_stack_slot(s, -4, val(SymConstant{1}));
    write_operand(s, decode({0x23C0, 0x0000, 0x1000}).operands[1], v, kAt, flow);  // MOVE.L D0,$1000
    ASSERT_EQ(flow.writes.size(), 1u);
    EXPECT_EQ(flow.writes[0].destination, val(SymAddress{0x1000}, 4, {kAt}));
    EXPECT_TRUE(flow.inputs.empty());
    EXPECT_EQ(s.stack.size(), 1u);
    EXPECT_FALSE(s.stack_unknown);
  }
  {
    // A register store takes the value's width and its new evidence.
    RoutineFlow flow;
    PathState s = initial_state();
    write_operand(s, m68k::Operand{m68k::DataReg{3}}, val(SymConstant{5}, 1), kAt, flow);
    EXPECT_EQ(s.registers[3], val(SymConstant{5}, 1, {kAt}));
  }
}

TEST(CFlowOperands, LeaAndPea) {
  PathState s = initial_state();
  const auto lea = decode({0x41F8, 0xFFFE});  // LEA $FFFE.W,A0
  const auto pea = decode({0x4878, 0xFFFE});  // PEA $FFFE.W
  EXPECT_EQ(pea_value(std::nullopt, s, pea.operands[0], kAt), val(SymConstant{0xFFFFFFFE}, 4, {kAt}));
  EXPECT_EQ(lea_value(std::nullopt, s, lea.operands[0], kAt), effective_address(s, lea.operands[0], 4, kAt));
  EXPECT_EQ(lea_value(std::nullopt, s, lea.operands[0], kAt), val(SymAddress{0xFFFFFFFE}, 4, {kAt}));
  const SymbolicAddress ref{"_msg", std::nullopt, 2};
  EXPECT_EQ(pea_value(ref, s, pea.operands[0], kAt), val(SymSymbolicAddress{ref}, 4, {kAt}));
  EXPECT_EQ(lea_value(ref, s, lea.operands[0], kAt), val(SymSymbolicAddress{ref}, 4, {kAt}));
  // PEA 4(A7): a stack address, not a number.
  const auto pea_sp = decode({0x486F, 0x0004});
  EXPECT_EQ(pea_value(std::nullopt, s, pea_sp.operands[0], kAt), val(SymStackAddress{4}, 4, {kAt}));
}

TEST(CFlowOperands, StackPointerAdjustment) {
  PathState s = initial_state();
  adjust_stack_pointer(s, -16, kAt);
  EXPECT_EQ(s.registers[15], val(SymStackAddress{-16}, 4, {kAt}));
  s.registers[15] = val(SymStackAddress{INT64_MIN + 4});
  adjust_stack_pointer(s, -8, kAt);
  EXPECT_EQ(s.registers[15], unknown(4));
  s.registers[15] = val(SymEntryRegister{a(7)});
  adjust_stack_pointer(s, 4, kAt);
  EXPECT_EQ(s.registers[15], unknown(4));
}

TEST(CFlowOperands, StackSlotOfProfile) {
  const auto profile = [](std::optional<std::uint8_t> alignment, std::optional<std::uint8_t> minimum) {
    AbiProfile p;
    p.stack_alignment = alignment;
    p.minimum_stack_slot = minimum;
    return p;
  };
  using Slot = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    AbiProfile p;
    std::uint32_t size;
    Slot slot;
  };
  const Case cases[] = {
      {profile(2, std::nullopt), 1, Slot{{2, 1}}},  {profile(2, std::nullopt), 3, Slot{{4, 1}}},
      {profile(4, 4), 2, Slot{{4, 2}}},             {profile(2, 4), 8, Slot{{8, 0}}},
      {profile(1, std::nullopt), 3, Slot{{3, 0}}},  {profile(3, std::nullopt), 2, std::nullopt},
      {profile(std::nullopt, 4), 2, std::nullopt},  {profile(2, std::nullopt), 0, std::nullopt},
      {profile(2, std::nullopt), 17, std::nullopt}, {profile(4, std::nullopt), 16, Slot{{16, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(stack_slot_of(c.p, c.size), c.slot) << c.size;
}

TEST(CFlowOperands, ValuesAtContractLocations) {
  PathState s = initial_state();
  // After MOVE.L D0,-(A7) the callee's first argument (offset 4 at its
  // entry) is the pushed value.
  RoutineFlow flow;
  const auto push = decode({0x2F00});
  write_operand(s, push.operands[1], val(SymConstant{5}), kAt, flow);
  const ValueLocation first{LocationStack{4, 4, 4}};
  EXPECT_EQ(value_at_contract_location(s, first, 4, 0x1002), val(SymConstant{5}, 4, {kAt}));
  const ValueLocation second{LocationStack{8, 4, 4}};
  EXPECT_EQ(value_at_contract_location(s, second, 4, 0x1002), unknown(4));  // the caller's return address
  const ValueLocation third{LocationStack{12, 2, 4}};
  EXPECT_EQ(value_at_contract_location(s, third, 4, 0x1002), val(SymEntryStack{4}, 2, {0x1002}));
  const ValueLocation d0{LocationRegister{d(0)}};
  EXPECT_EQ(value_at_contract_location(s, d0, 2, 0x1002), val(SymEntryRegister{d(0)}, 2));
  EXPECT_EQ(value_at_contract_location(s, ValueLocation{}, 2, 0x1002), unknown(2));
  s.registers[15] = unknown(4);
  EXPECT_EQ(value_at_contract_location(s, first, 4, 0x1002), unknown(4));
}

}  // namespace
}  // namespace zuviz
