// The C flow analysis's value helpers: input facts from read values, value
// addition, and folding the C library's integer arithmetic helpers (against
// the host's 32-bit arithmetic as well as the hand-picked cases).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cview/c_flow_helpers.hpp"
#include "cview/c_view.hpp"

namespace zuviz {
namespace {

constexpr Register d(std::uint8_t n) { return {RegisterBank::Data, n}; }
constexpr Register a(std::uint8_t n) { return {RegisterBank::Address, n}; }

// Defaults to a 4-byte value with an empty evidence list, so a case spells out the width or the
// evidence addresses only where they matter.
SymbolicValue val(SymbolicValueKind kind, std::uint8_t bytes = 4, EvidenceList evidence = {}) {
  return SymbolicValue{std::move(kind), bytes, std::move(evidence)};
}
SymbolicValue deref(SymbolicValue pointer) { return val(SymDereference{std::move(pointer)}); }
// Builds the "add" node directly instead of calling add_or_subtract_values, so nothing is folded
// and the tree has exactly the shape written in the case.
SymbolicValue sum(SymbolicValue l, SymbolicValue r) { return val(SymArithmetic{"add", std::move(l), std::move(r)}); }

// An entry register or entry stack slot yields one fact per occurrence, while constants, memory,
// stack addresses, call results and unknowns yield none. The flag in a fact is true when the leaf
// sits below a dereference: in deref(a0 + 4), a0 is flagged and the 4 adds nothing. A second
// dereference around it still gives a single fact.
TEST(CFlowHelpers, RecordInputsWalksLeavesLeftToRight) {
  const SymbolicValue a0 = val(SymEntryRegister{a(0)}, 4, {0x10});
  const SymbolicValue d0 = val(SymEntryRegister{d(0)}, 4, {0x12});
  const SymbolicValue slot4 = val(SymEntryStack{4}, 4, {0x14});
  struct Case {
    SymbolicValue value;
    std::vector<InputFact> facts;
  };
  const Case cases[] = {
      {deref(sum(a0, val(SymConstant{4}))), {{0x40, a0, true}}},
      {sum(d0, deref(slot4)), {{0x40, d0, false}, {0x40, slot4, true}}},
      {sum(deref(slot4), d0), {{0x40, slot4, true}, {0x40, d0, false}}},
      {sum(d0, d0), {{0x40, d0, false}, {0x40, d0, false}}},  // a leaf twice gives two facts
      {deref(deref(a0)), {{0x40, a0, true}}},
      {a0, {{0x40, a0, false}}},  // a value that is one leaf
      {slot4, {{0x40, slot4, false}}},
      {val(SymConstant{1}), {}},
      {val(SymMemory{0x1000}), {}},
      {val(SymStackAddress{-4}), {}},
      {val(SymCallResult{0x20, d(0)}), {}},
      {val(SymUnknown{}), {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<InputFact> facts{{0x8, slot4, false}};  // facts already there stay untouched
    record_inputs(cases[i].value, 0x40, facts);
    // The earlier fact is expected first, so the new ones must be appended after it, in the order
    // of the walk.
    std::vector<InputFact> expected{{0x8, slot4, false}};
    expected.insert(expected.end(), cases[i].facts.begin(), cases[i].facts.end());
    EXPECT_EQ(facts, expected) << "case " << i;
  }
}

TEST(CFlowHelpers, SymbolicAddressValueCopiesTheWholeReference) {
  // The result is 4 bytes wide, and its evidence is just the address passed as the second
  // argument.
  const SymbolicAddress ref{"_buf", std::string("bss"), -6};
  EXPECT_EQ(symbolic_address_value(ref, 0x30), val(SymSymbolicAddress{ref}, 4, {0x30}));
}

TEST(CFlowHelpers, AddOrSubtractValues) {
  // The evidence 0x2 differs from the 0x50 passed to the call, which shows where evidence goes: a
  // folded result lists only 0x50, while an unfolded "add" or "subtract" node lists 0x50 and keeps
  // its operands with their own evidence.
  const auto c = [](std::uint32_t v, std::uint8_t w = 4) { return val(SymConstant{v}, w, {0x2}); };
  const SymbolicValue reg = val(SymEntryRegister{d(1)}, 4, {0x4});
  // Counting a leaf as 0, this is two levels deep: a dereference over an add. Adding a register to
  // it gives a three-level tree, which is kept; the same step on depth3 would give four levels,
  // and the expected result is unknown.
  const SymbolicValue depth2 = deref(sum(val(SymEntryRegister{a(0)}), val(SymConstant{4})));
  const SymbolicValue depth3 = deref(depth2);
  struct Case {
    SymbolicValue left, right;
    bool subtract;
    std::uint8_t bytes;
    SymbolicValue out;
  };
  // Constants wrap at the requested width: 0xFF + 1 is 0 in one byte but 0x100 in two. Addresses
  // wrap at 32 bits, so 0xFFFFFFFE + 4 is 2. Stack offsets are signed 64-bit, and the constant
  // acts as a signed 32-bit step: 8 + 0xFFFFFFFC is 4. For subtraction the step is negated in 32
  // bits first, so 0x80000000 stays itself and 8 moves down by 2^31. A stack address folds at
  // width 4 but stays a "subtract" node at width 2. An unknown operand gives an unknown of the
  // requested width without evidence.
  const Case cases[] = {
      {c(0xFF), c(1), false, 1, val(SymConstant{0}, 1, {0x50})},
      {c(0xFF), c(1), false, 2, val(SymConstant{0x100}, 2, {0x50})},
      {c(0), c(1), true, 4, val(SymConstant{0xFFFFFFFF}, 4, {0x50})},
      {val(SymStackAddress{0}), c(4), true, 4, val(SymStackAddress{-4}, 4, {0x50})},
      {val(SymStackAddress{0}), c(4), true, 2,
       val(SymArithmetic{"subtract", val(SymStackAddress{0}), c(4)}, 2, {0x50})},
      {val(SymStackAddress{8}), c(0xFFFFFFFC), false, 4, val(SymStackAddress{4}, 4, {0x50})},
      {val(SymStackAddress{8}), c(0x80000000), true, 4, val(SymStackAddress{8 - 0x80000000LL}, 4, {0x50})},
      {val(SymStackAddress{INT64_MIN + 2}), c(4), true, 4, val(SymUnknown{}, 4)},  // overflows
      {val(SymAddress{0xFFFFFFFE}), c(4), false, 4, val(SymAddress{2}, 4, {0x50})},
      {val(SymAddress{0x10}), c(0x20), true, 4, val(SymAddress{0xFFFFFFF0}, 4, {0x50})},
      {reg, c(1), false, 4, val(SymArithmetic{"add", reg, c(1)}, 4, {0x50})},
      {c(1), reg, true, 4, val(SymArithmetic{"subtract", c(1), reg}, 4, {0x50})},
      {reg, depth2, false, 4, val(SymArithmetic{"add", reg, depth2}, 4, {0x50})},
      {depth3, c(1), false, 4, val(SymUnknown{}, 4)},
      {reg, depth3, false, 4, val(SymUnknown{}, 4)},
      {val(SymUnknown{}, 4, {0x8}), c(1), false, 4, val(SymUnknown{}, 4)},
      {reg, val(SymUnknown{}), true, 2, val(SymUnknown{}, 2)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    EXPECT_EQ(add_or_subtract_values(k.left, k.right, k.subtract, k.bytes, 0x50), k.out) << "case " << i;
  }
}

CallArgument argument(std::uint32_t value, std::uint8_t bytes = 4) {
  return CallArgument{"x", ParameterDirection::In, CType{}, ValueLocation{}, val(SymConstant{value}, bytes)};
}

// Leading underscores don't affect the match, but a name made only of them matches nothing. Both
// arguments must be 4-byte constants. Signed division truncates toward zero, so 7 / -2 is -3 with
// remainder 1.
TEST(CFlowHelpers, ArithmeticHelperCases) {
  struct Case {
    std::string name;
    std::vector<CallArgument> arguments;
    // 64 bits hold both readings of a 32-bit result: unsigned helpers give 4294967295 for
    // 0xFFFFFFFF, the others give negative numbers. An empty optional means the call is not
    // folded.
    std::optional<std::int64_t> result;
  };
  const Case cases[] = {
      {"_ldiv", {argument(7), argument(0xFFFFFFFE)}, -3},
      {"_lmod", {argument(7), argument(0xFFFFFFFE)}, 1},
      {"__udivsi3", {argument(0xFFFFFFFF), argument(1)}, 4294967295},
      {"udivsi3", {argument(0xFFFFFFFF), argument(1)}, 4294967295},
      {"lmul", {argument(0x10000), argument(0x10000)}, 0},
      {"CXM33", {argument(0xFFFFFFFF), argument(3)}, -3},
      {"ladd", {argument(0x7FFFFFFF), argument(1)}, -2147483648},
      {"ulmod", {argument(0xFFFFFFFF), argument(10)}, 5},
      {"_modsi3", {argument(static_cast<std::uint32_t>(-7)), argument(2)}, -1},  // sign of a
      {"divs", {argument(0x80000000), argument(1)}, -2147483648},
      {"ldiv", {argument(0x80000000), argument(0xFFFFFFFF)}, std::nullopt},
      {"lmod", {argument(0x80000000), argument(0xFFFFFFFF)}, std::nullopt},
      {"ldiv", {argument(5), argument(0)}, std::nullopt},
      {"umodsi3", {argument(5), argument(0)}, std::nullopt},
      {"LMUL", {argument(2), argument(3)}, std::nullopt},  // letter case counts
      {"lsub", {argument(2), argument(3)}, std::nullopt},  // no subtraction helper
      {"lmul", {argument(2, 2), argument(3)}, std::nullopt},
      {"lmul", {argument(2), argument(3, 2)}, std::nullopt},
      {"lmul", {argument(2)}, std::nullopt},
      {"____", {argument(2), argument(3)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate_arithmetic_helper(c.name, c.arguments), c.result) << c.name;
  // As constants, 2 and 3 would fold to 6; turning the second into an address of the same number
  // must stop the folding.
  std::vector<CallArgument> pointers{argument(2), argument(3)};
  pointers[1].value = val(SymAddress{3});
  EXPECT_EQ(evaluate_arithmetic_helper("lmul", pointers), std::nullopt);
}

TEST(CFlowHelpers, ArithmeticHelpersAgreeWithHostArithmetic) {
  // The fixed seed gives the same operands on every run, so a failure can be reproduced.
  std::mt19937 random(291);
  for (int i = 0; i < 2000; ++i) {
    const auto x = static_cast<std::uint32_t>(random());
    // Small divisors too, where the quotient is large.
    const std::uint32_t y = i % 3 == 0 ? static_cast<std::uint32_t>(random() % 16) : static_cast<std::uint32_t>(random());
    const std::vector<CallArgument> args{argument(x), argument(y)};
    const auto sx = static_cast<std::int32_t>(x);
    const auto sy = static_cast<std::int32_t>(y);
    // The product is taken on unsigned operands, where overflow wraps, and only then read as
    // signed; multiplying sx by sy could overflow, which is undefined in C++.
    EXPECT_EQ(evaluate_arithmetic_helper("mulsi3", args), static_cast<std::int32_t>(x * y));
    EXPECT_EQ(evaluate_arithmetic_helper("ladd", args), static_cast<std::int32_t>(x + y));
    // The small divisors include zero, and dividing by it on the host is undefined. The table
    // above covers the helper's answer for that input.
    if (y == 0) continue;
    EXPECT_EQ(evaluate_arithmetic_helper("uldiv", args), std::int64_t{x / y});
    EXPECT_EQ(evaluate_arithmetic_helper("modu", args), std::int64_t{x % y});
    // -2147483648 / -1 does not fit in 32 bits, so both / and % are undefined on the host for this
    // pair; the unsigned checks above still run for it.
    if (x == 0x80000000u && y == 0xFFFFFFFFu) continue;
    EXPECT_EQ(evaluate_arithmetic_helper("divsi3", args), sx / sy);
    EXPECT_EQ(evaluate_arithmetic_helper("mods", args), sx % sy);
  }
}

TEST(CFlowHelpers, DefaultReaderHasNoText) {
  for (const std::uint32_t address : {0u, 0x1000u, 0xFFFFFFFFu}) EXPECT_EQ(no_text_reader()(address), std::nullopt);
}

}  // namespace
}  // namespace zuviz
