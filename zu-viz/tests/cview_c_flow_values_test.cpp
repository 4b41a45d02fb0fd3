// Symbolic values of the C flow analysis: evidence bookkeeping, narrower and
// wider views, nesting depth, the routine's entry state and how pending
// comparisons compare.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cview/c_flow_state.hpp"
#include "cview/c_flow_values.hpp"

namespace zuviz {
namespace {

// Checks the symbolic values and the path state by building expected values by hand and comparing
// them whole. The small builders below nest into larger expressions, and most tests walk a table
// of inputs and expected results. Equality takes in the kind, the width and the evidence, so an
// expected value has to state all three. The value tests come first, since the state tests reuse
// the same builders for register contents, stack slots and compare operands.
constexpr Register d(std::uint8_t n) { return {RegisterBank::Data, n}; }
constexpr Register a(std::uint8_t n) { return {RegisterBank::Address, n}; }
constexpr Register fp(std::uint8_t n) { return {RegisterBank::Float, n}; }

// Defaults to a longword without evidence. A case whose input carries evidence must repeat it in
// the expected value wherever the operation keeps it.
SymbolicValue val(SymbolicValueKind kind, std::uint8_t bytes = 4, EvidenceList evidence = {}) {
  return SymbolicValue{std::move(kind), bytes, std::move(evidence)};
}
// The new outer node has width 4 and empty evidence; the pointer inside keeps its own.
SymbolicValue deref(SymbolicValue pointer) { return val(SymDereference{std::move(pointer)}); }
SymbolicValue sum(SymbolicValue l, SymbolicValue r) { return val(SymArithmetic{"add", std::move(l), std::move(r)}); }

TEST(CFlowValues, KindsStandInTheirTagOrder) {
  // index() follows the order in which the alternatives are declared, so inserting a kind anywhere
  // but at the end shifts the tags after it.
  const std::pair<SymbolicValueKind, std::size_t> cases[] = {
      {SymUnknown{}, 0},          {SymSymbolicAddress{}, 1}, {SymConstant{}, 2},   {SymAddress{}, 3},
      {SymEntryRegister{}, 4},    {SymEntryStack{}, 5},      {SymStackAddress{}, 6}, {SymMemory{}, 7},
      {SymDereference{}, 8},      {SymCallResult{}, 9},      {SymArithmetic{}, 10},
  };
  for (const auto& [kind, tag] : cases) EXPECT_EQ(kind.index(), tag);
}

TEST(CFlowValues, TrackedValueStartsWithItsOneAddress) {
  const SymbolicValue v = tracked_value(SymConstant{5}, 2, 0x1234);
  EXPECT_EQ(v, val(SymConstant{5}, 2, {0x1234}));
}

TEST(CFlowValues, AddEvidenceMovesDuplicatesAndDropsTheOldest) {
  struct Case {
    EvidenceList before;
    std::uint32_t at;
    EvidenceList after;
  };
  // The front is the oldest entry and the back the latest added. Re-adding 4 to a full list first
  // takes it out, leaving seven, so there is room to append it without losing 1.
  const Case cases[] = {
      {{}, 0x10, {0x10}},
      {{0x10, 0x20, 0x30}, 0x10, {0x20, 0x30, 0x10}},  // moved to the end, not duplicated
      {{0x10, 0x20, 0x30}, 0x30, {0x10, 0x20, 0x30}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 9, {2, 3, 4, 5, 6, 7, 8, 9}},  // full: the first entry gives way
      {{1, 2, 3, 4, 5, 6, 7, 8}, 4, {1, 2, 3, 5, 6, 7, 8, 4}},  // full but already present: nothing dropped
      {{1, 2, 3, 4, 5, 6, 7}, 9, {1, 2, 3, 4, 5, 6, 7, 9}},
  };
  for (const auto& c : cases) {
    const SymbolicValue out = add_evidence(val(SymConstant{1}, 4, c.before), c.at);
    EXPECT_EQ(out.evidence, c.after) << "adding " << c.at;
    EXPECT_EQ(out.kind, SymbolicValueKind{SymConstant{1}});
  }
}

TEST(CFlowValues, EvidenceListComparesOnlyWhatItHolds) {
  // Removing and dropping leave old addresses in the unused places; a list
  // made that way is still the list of what it holds.
  EvidenceList worked{1, 2, 3, 4, 5, 6, 7, 8};
  // The argument is an address, not a position: 5 goes, leaving 1, 2, 3, 4, 6, 7, 8, and dropping
  // the oldest then takes 1. Removal by position would have taken 6.
  worked.remove(5);
  worked.drop_oldest();
  EXPECT_EQ(worked, (EvidenceList{2, 3, 4, 6, 7, 8}));
  // A matching prefix is not enough, the lengths must agree too.
  EXPECT_NE(worked, (EvidenceList{2, 3, 4, 6, 7}));
  EXPECT_EQ(worked.to_vector(), (std::vector<std::uint32_t>{2, 3, 4, 6, 7, 8}));

  // A full list refuses a ninth address instead of losing one.
  EvidenceList full{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(full.size(), kMaxEvidence);
  EXPECT_THROW(full.push_back(9), std::length_error);
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_THROW((EvidenceList{1, 2, 3, 4, 5, 6, 7, 8, 9}), std::length_error);
  // The refused push must leave the contents as they were.
  EXPECT_EQ(full, (EvidenceList{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(CFlowValues, ValueAtWidth) {
  const SymbolicValue unknown4 = val(SymUnknown{}, 4);
  const SymbolicValue leaf = val(SymEntryRegister{a(0)}, 4, {0x10});
  struct Case {
    SymbolicValue in;
    std::uint8_t bytes;
    SymbolicValue out;
  };
  // Memory is big-endian, so the low part of a value sits at the higher address: one byte of the
  // longword at $1000 is at $1000 + 4 - 1 = $1003, and $FFFFFFFE + 3 wraps to 1. A narrowed
  // address is no longer an address and becomes the constant of its low bits. Results that turn
  // unknown also lose their evidence.
  const Case cases[] = {
      {val(SymMemory{0x1000}, 4, {0x40}), 1, val(SymMemory{0x1003}, 1, {0x40})},
      {val(SymMemory{0x1000}, 4, {0x40}), 2, val(SymMemory{0x1002}, 2, {0x40})},
      {val(SymMemory{0xFFFFFFFE}, 4), 1, val(SymMemory{0x00000001}, 1)},  // 32-bit address arithmetic
      {val(SymEntryStack{4}, 4, {0x40}), 2, val(SymEntryStack{6}, 2, {0x40})},
      {val(SymAddress{0x12345678}, 4, {0x40}), 2, val(SymConstant{0x5678}, 2, {0x40})},
      {val(SymConstant{0x12345678}, 4, {0x40}), 1, val(SymConstant{0x78}, 1, {0x40})},
      {val(SymConstant{0x1234}, 2, {0x40}), 4, unknown4},  // wider view of a narrower value
      {val(SymStackAddress{-8}, 4, {0x40}), 2, val(SymUnknown{}, 2)},
      {val(SymSymbolicAddress{{"buf", std::nullopt, 0}}, 4, {0x40}), 1, val(SymUnknown{}, 1)},
      {val(SymCallResult{0x50, d(0)}, 4, {0x40}), 2, val(SymCallResult{0x50, d(0)}, 2, {0x40})},
      {deref(leaf), 1, val(SymDereference{leaf}, 1)},
      // Same width: a constant is masked, anything else is returned unchanged.
      {val(SymConstant{0x12345}, 2, {0x40}), 2, val(SymConstant{0x2345}, 2, {0x40})},
      {val(SymStackAddress{-8}, 2, {0x40}), 2, val(SymStackAddress{-8}, 2, {0x40})},
      {val(SymAddress{0x12345678}, 4, {0x40}), 4, val(SymAddress{0x12345678}, 4, {0x40})},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(value_at_width(cases[i].in, cases[i].bytes), cases[i].out) << "case " << i;
  }
}

TEST(CFlowValues, ExpressionDepthCountsDereferenceAndArithmeticLevels) {
  const SymbolicValue reg = val(SymEntryRegister{a(0)});
  const SymbolicValue four = val(SymConstant{4});
  // A leaf counts 0 and each dereference or arithmetic node adds 1 to its deepest operand: adding
  // 4 to a double dereference gives max(0, 2) + 1 = 3.
  const std::pair<SymbolicValue, std::size_t> cases[] = {
      {reg, 0},
      {four, 0},
      {deref(reg), 1},
      {deref(sum(reg, four)), 2},
      {sum(reg, four), 1},
      {sum(four, deref(deref(reg))), 3},  // the deeper operand counts, on either side
      {sum(deref(deref(reg)), four), 3},
      {deref(deref(deref(sum(reg, four)))), 4},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(expression_depth(cases[i].first), cases[i].second) << "case " << i;
  }
}

TEST(CFlowValues, ExpressionDepthOfALongChainNeedsNoDeepRecursion) {
  // The walker is iterative; a chain far deeper than any the analysis builds
  // still measures (and destroys) without trouble under the sanitizers.
  SymbolicValue v = val(SymEntryRegister{a(0)});
  // Moving hands the chain on; since copies are deep, copying it at each step would duplicate
  // about two million nodes in all.
  for (int i = 0; i < 2000; ++i) v = deref(std::move(v));
  EXPECT_EQ(expression_depth(v), 2000u);
}

TEST(CFlowState, EntryState) {
  const PathState s = initial_state();
  // Slots 0-7 are data, 8-15 address and 16-23 float registers. A7, at 15, starts as stack offset
  // 0 instead of an entry register, so later stack addresses are relative to the entry stack
  // pointer. Float registers are 12 bytes wide.
  const std::pair<std::size_t, SymbolicValue> cases[] = {
      {0, val(SymEntryRegister{d(0)}, 4)},
      {7, val(SymEntryRegister{d(7)}, 4)},
      {8, val(SymEntryRegister{a(0)}, 4)},
      {14, val(SymEntryRegister{a(6)}, 4)},
      {15, val(SymStackAddress{0}, 4)},
      {16, val(SymEntryRegister{fp(0)}, 12)},
      {23, val(SymEntryRegister{fp(7)}, 12)},
  };
  for (const auto& [index, expected] : cases) EXPECT_EQ(s.registers[index], expected) << "register " << index;
  EXPECT_FALSE(s.compare.has_value());
  EXPECT_TRUE(s.stack.empty());
  EXPECT_FALSE(s.stack_unknown);
}

TEST(CFlowState, RegisterIndexClampsTheNumber) {
  // Clamping happens within the bank, before its base is added: A200 becomes 8 + 7 = 15. Without
  // it D9 would land on slot 9, which belongs to A1.
  const std::pair<Register, std::size_t> cases[] = {
      {d(0), 0}, {d(7), 7}, {a(0), 8}, {a(7), 15}, {fp(0), 16}, {fp(7), 23}, {d(9), 7}, {a(200), 15}, {fp(8), 23},
  };
  for (const auto& [reg, index] : cases) EXPECT_EQ(register_index(reg), index);
}

TEST(CFlowState, PendingComparesCompareWholeValues) {
  const PendingCompare base{val(SymEntryRegister{d(0)}, 4, {0x10}), val(SymConstant{0}, 4, {0x12}), 0x12,
                            true, false, 4};
  // Each variant differs from the base in one field, so an inequality below can come only from
  // that field.
  PendingCompare other_evidence = base;
  other_evidence.left.evidence = {0x14};
  PendingCompare other_width = base;
  other_width.bytes = 2;
  PendingCompare other_flag = base;
  other_flag.equality_only = true;
  EXPECT_EQ(base, PendingCompare(base));
  EXPECT_NE(base, other_evidence);
  EXPECT_NE(base, other_width);
  EXPECT_NE(base, other_flag);
}

TEST(CFlowState, CopiesAreDeep) {
  PathState s = initial_state();
  s.stack[-4] = deref(val(SymEntryRegister{a(0)}, 4, {0x10}));
  PathState copy = s;
  // Changes the evidence behind the copy's pointer. If the two states shared that node, the
  // original's slot would show $20 as well.
  std::get<SymDereference>(copy.stack[-4].kind).pointer->evidence.push_back(0x20);
  EXPECT_EQ(std::get<SymDereference>(s.stack[-4].kind).pointer->evidence, EvidenceList{0x10});
}

}  // namespace
}  // namespace zuviz
