// The C view's texts: the plain descriptions of tracked values, the
// expression text with parameter, label and callee names and folded
// constants, argument and fill-byte texts, decision operands, the
// one-sentence descriptions of run-time helper calls built from them, and
// the findings on single instructions (frame slots, calls with their
// arguments, conditions, exit registers); and the list tests the C view
// borrows from the STOS code.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "c_flow_fixtures.hpp"
#include "corpus_c_fixtures.hpp"
#include "cview/c_expression.hpp"
#include "cview/c_flow_walk.hpp"
#include "cview/c_instruction_findings.hpp"
#include "cview/runtime_helpers.hpp"
#include "objects/object_code.hpp"
#include "objects/object_loaders.hpp"
#include "stos/text_utilities.hpp"

namespace zuviz {
namespace {

using c_flow_testing::a;
using c_flow_testing::d;
using c_flow_testing::decode_words;
using c_flow_testing::val;

}  // namespace

// Readable failures.
void PrintTo(const CTerm& term, std::ostream* out) {
  // The three lookups exclude each other, since a variant holds one alternative at a time, so at
  // most one of these lines writes. gtest finds this overload through the namespace of the term
  // types; inside the unnamed namespace below it would be out of reach and a failure would print
  // raw bytes.
  if (const auto* c = std::get_if<CTermConst>(&term)) *out << "Const " << c->value;
  if (const auto* t = std::get_if<CTermText>(&term)) *out << "Text \"" << t->text << "\"";
  if (const auto* o = std::get_if<CTermOffset>(&term)) *out << "Offset \"" << o->base << "\" " << o->displacement;
}

namespace {

// The constant is stored as given, not cut to `bytes`, so a test can build one that does not fit
// its width, such as $12345 in two bytes. The default of four bytes is a full register.
SymbolicValue cx_const(std::uint32_t v, std::uint8_t bytes = 4) { return val(SymConstant{v}, bytes); }
// The width belongs to the operation itself and is not worked out from the operands, which are
// moved in. The operation is a free string, so a case can use a name such as "rotate" that has no
// operator sign.
SymbolicValue cx_op(const char* op, SymbolicValue l, SymbolicValue r, std::uint8_t bytes = 4) {
  return val(SymArithmetic{op, std::move(l), std::move(r)}, bytes);
}

// The tests vary name, type and location; the direction is fixed to In because the texts checked
// with these parameters depend on which input matches, not on the way data flows.
ContractParameter cx_parameter(std::string name, CType type, ValueLocation location) {
  return ContractParameter{std::move(name), std::move(type), ParameterDirection::In, std::move(location), false};
}
ValueLocation cx_in(Register reg) { return ValueLocation{LocationRegister{reg}}; }
ValueLocation cx_stack(std::uint16_t offset, std::uint8_t bytes = 4) {
  return ValueLocation{LocationStack{offset, bytes, 4}};
}

// A call result in the tests names its call by this address, so each call put into one flow needs
// an address of its own. The result register matters too: a value taken from another register of
// the same call gets a different text.
CallFact cx_call(std::uint32_t address, std::optional<std::string> name, Register result = d(0)) {
  CallFact call;
  call.address = address;
  call.name = std::move(name);
  call.result = cx_in(result);
  call.result_type = CTypeInteger{4, true};
  return call;
}

// The value is the only input here. There is no unit, flow or contract to take names from, so
// addresses stay numbers, registers stay "incoming" and a call result is just "callee" with its
// register.
TEST(CExpression, PlainTexts) {
  // Constants turn on two limits. Decimal is used up to 9999 on either side of zero: $FFFFD8F1 is
  // -9999, while its neighbour $FFFFD8F0 would be -10000 and is written in hex, as is 10000.
  // Narrow constants are not read as negative, so $FF in one byte is 255 and $FFFF in two bytes is
  // $FFFF. Hex takes the digits of the width, but $12345 in two bytes gets eight digits because
  // four would lose part of it.
  const std::vector<std::pair<SymbolicValue, std::string>> cases = {
      {val(SymUnknown{}), "?"},
      {val(SymSymbolicAddress{{"table", std::nullopt, 0}}), "table"},
      {val(SymSymbolicAddress{{"table", ".data", 8}}), "table+8"},
      {val(SymSymbolicAddress{{"table", std::nullopt, -4}}), "table-4"},
      {cx_const(0xFFFFFFFFu), "-1"},
      {cx_const(0xFFFFD8F1u), "-9999"},
      {cx_const(0xFFFFD8F0u), "$FFFFD8F0"},
      {cx_const(0xFFFF, 2), "$FFFF"},
      {cx_const(0xFFFF), "$0000FFFF"},
      {cx_const(9999), "9999"},
      {cx_const(9999, 1), "9999"},
      {cx_const(10000), "$00002710"},
      {cx_const(0xFF, 1), "255"},
      {cx_const(0x12345, 2), "$00012345"},
      {val(SymAddress{0xFF8240}), "$00FF8240"},
      {val(SymEntryRegister{a(7)}), "incoming SP"},
      {val(SymEntryRegister{d(2)}), "incoming D2"},
      {val(SymEntryStack{4}), "entry SP+4"},
      {val(SymStackAddress{0}), "local SP+0"},
      {val(SymStackAddress{-8}), "local SP-8"},
      {val(SymStackAddress{12}), "local SP+12"},
      {val(SymMemory{0x4BA}), "contents of $000004BA"},
      {val(SymDereference{val(SymEntryRegister{a(0)})}), "contents of incoming A0"},
      {val(SymCallResult{0x100, d(1)}), "callee D1"},
      {cx_op("add", val(SymEntryRegister{d(0)}), cx_const(1)), "(incoming D0 + 1)"},
      {cx_op("subtract", cx_const(1), val(SymEntryRegister{d(0)})), "(1 - incoming D0)"},
      {cx_op("and", val(SymEntryRegister{d(0)}), cx_const(255)), "(incoming D0 & 255)"},
      {cx_op("or", val(SymEntryRegister{d(0)}), cx_const(1)), "(incoming D0 | 1)"},
      {cx_op("eor", val(SymEntryRegister{d(0)}), cx_const(1)), "(incoming D0 ^ 1)"},
      {cx_op("xor", val(SymEntryRegister{d(0)}), cx_const(1)), "(incoming D0 ^ 1)"},
      {cx_op("rotate", val(SymEntryRegister{d(0)}), cx_const(1)), "(incoming D0 rotate 1)"},
  };
  // The expected text doubles as the failure message, which tells the rows of the table apart.
  for (const auto& [value, expected] : cases) EXPECT_EQ(plain_value_text(value), expected) << expected;

  // Far deeper than any record nests: the text stops, the stack holds.
  SymbolicValue deep = val(SymEntryRegister{a(0)});
  // Each round wraps the whole chain built so far in one more dereference, moving it instead of
  // copying it. Four times the nesting limit makes sure that the cut is reached.
  for (std::size_t i = 0; i < 4 * kMaxSymbolicNesting; ++i) deep = val(SymDereference{std::move(deep)});
  // Only the end of the text is compared, so the test holds whatever the limit is: the innermost
  // A0 must have been replaced by "?" before it was reached.
  EXPECT_TRUE(plain_value_text(deep).ends_with("contents of ?"));
}

// Each value is rendered in two ways: as a term to be built into a larger expression, where
// constants fold and calls look like C calls, and as a text that stands alone. The two differ for
// narrow constants and for call results, so both are stated for each case.
TEST(CExpression, TermsAndTheirFolding) {
  FunctionDiscovery unit;
  // Names are looked up by exact address. $404 and $4BE lie four bytes past the named ones and
  // must stay numbers, not become a name plus an offset.
  unit.symbol_names = {{0x400, "etv_timer"}, {0x4BA, "hz_200"}};
  RoutineRecord helper;
  helper.address = 0x2000;
  unit.routines.push_back(helper);
  RoutineFlow flow;
  // The three calls cover a callee with a name, one whose result is already worked out and one
  // without a name. They are told apart by address, and no call lies at $200, which one case below
  // uses on purpose.
  flow.calls.push_back(cx_call(0x100, "getval"));
  CallFact answered = cx_call(0x106, "seven");
  // A known result replaces the call inside an expression, so adding 1 to it folds to 8. Standing
  // alone, the same value still says where it came from: "seven result".
  answered.evaluated_result = 7;
  flow.calls.push_back(answered);
  flow.calls.push_back(cx_call(0x10C, std::nullopt));

  const SymbolicValue a0 = val(SymEntryRegister{a(0)});
  const SymbolicValue a0_plus_4 = cx_op("add", a0, cx_const(4));
  // The address ties this value to the first call of the flow, and D0 is that call's result
  // register. The same address with D1 gives "getval D1 result" instead.
  const SymbolicValue getval = val(SymCallResult{0x100, d(0)});
  struct Case {
    const char* what;
    SymbolicValue value;
    // The type of the term is checked along with its text. A constant or an offset can take part
    // in further folding, so a text that merely looks the same would not do.
    CTerm inline_term;
    std::string alone;
  };
  // Inside an expression a narrow constant is sign-extended: $FF in one byte is -1 and $FFF6 in
  // two bytes is -10, though alone they read 255 and $FFF6. Adding a constant to a text gives an
  // offset, and offsets collect: (A0 + 4) + 8 becomes 12 on A0, and (A0 + 4) - 8 becomes -4.
  // Subtracting from a plain text, as in A0 - 4, stays a text, and so does 4 - (A0 + 4), because a
  // negated base has no place in a base with a displacement.
  const std::vector<Case> cases = {
      {"width-1 $FF", cx_const(0xFF, 1), CTermConst{-1}, "255"},
      {"width-2 $FFF6", cx_const(0xFFF6, 2), CTermConst{-10}, "$FFF6"},
      {"-9999", cx_const(0xFFFFD8F1u), CTermConst{-9999}, "-9999"},
      {"10000", cx_const(10000), CTermText{"$00002710"}, "$00002710"},
      {"a named address", val(SymAddress{0x400}), CTermText{"etv_timer"}, "etv_timer"},
      {"an address without a name", val(SymAddress{0x404}), CTermText{"$00000404"}, "$00000404"},
      {"named memory", val(SymMemory{0x4BA}), CTermText{"contents of hz_200"}, "contents of hz_200"},
      {"memory without a name", val(SymMemory{0x4BE}), CTermText{"contents of $000004BE"}, "contents of $000004BE"},
      {"A0 + 4", a0_plus_4, CTermOffset{"incoming A0", 4}, "(4 + incoming A0)"},
      {"4 + A0", cx_op("add", cx_const(4), a0), CTermOffset{"incoming A0", 4}, "(4 + incoming A0)"},
      {"A0 - 4", cx_op("subtract", a0, cx_const(4)), CTermText{"(incoming A0 - 4)"}, "(incoming A0 - 4)"},
      {"(A0 + 4) + 8", cx_op("add", a0_plus_4, cx_const(8)), CTermOffset{"incoming A0", 12}, "(12 + incoming A0)"},
      {"8 + (A0 + 4)", cx_op("add", cx_const(8), a0_plus_4), CTermOffset{"incoming A0", 12}, "(12 + incoming A0)"},
      {"(A0 + 4) - 4", cx_op("subtract", a0_plus_4, cx_const(4)), CTermOffset{"incoming A0", 0}, "incoming A0"},
      {"(A0 + 4) - 8", cx_op("subtract", a0_plus_4, cx_const(8)), CTermOffset{"incoming A0", -4}, "(-4 + incoming A0)"},
      {"4 - (A0 + 4)", cx_op("subtract", cx_const(4), a0_plus_4), CTermText{"(4 - (4 + incoming A0))"},
       "(4 - (4 + incoming A0))"},
      {"4 + 8", cx_op("add", cx_const(4), cx_const(8)), CTermConst{12}, "12"},
      {"4 - 8", cx_op("subtract", cx_const(4), cx_const(8)), CTermConst{-4}, "-4"},
      {"A0 + D0", cx_op("add", a0, val(SymEntryRegister{d(0)})), CTermText{"(incoming A0 + incoming D0)"},
       "(incoming A0 + incoming D0)"},
      {"255 & getval", cx_op("and", cx_const(255), getval), CTermText{"(getval() & 255)"}, "(getval() & 255)"},
      {"getval & 255", cx_op("and", getval, cx_const(255)), CTermText{"(getval() & 255)"}, "(getval() & 255)"},
      {"12 | 3", cx_op("or", cx_const(12), cx_const(3)), CTermConst{15}, "15"},
      {"12 & 6", cx_op("and", cx_const(12), cx_const(6)), CTermConst{4}, "4"},
      {"12 eor 6", cx_op("eor", cx_const(12), cx_const(6)), CTermConst{10}, "10"},
      {"12 xor 6", cx_op("xor", cx_const(12), cx_const(6)), CTermConst{10}, "10"},
      {"-1 & 255", cx_op("and", cx_const(0xFF, 1), cx_const(255)), CTermConst{255}, "255"},
      {"255 ^ (A0 + 4)", cx_op("xor", cx_const(255), a0_plus_4), CTermText{"(255 ^ (4 + incoming A0))"},
       "(255 ^ (4 + incoming A0))"},
      {"an operation of its own", cx_op("rotate", a0, cx_const(1)), CTermText{"(incoming A0 rotate 1)"},
       "(incoming A0 rotate 1)"},
      {"a named call", getval, CTermText{"getval()"}, "getval result"},
      {"another register of it", val(SymCallResult{0x100, d(1)}), CTermText{"getval D1 result"},
       "getval D1 result"},
      {"an answered call", val(SymCallResult{0x106, d(0)}), CTermConst{7}, "seven result"},
      {"7 + 1", cx_op("add", val(SymCallResult{0x106, d(0)}), cx_const(1)), CTermConst{8}, "8"},
      {"an unnamed call", val(SymCallResult{0x10C, d(0)}), CTermText{"callee D0"}, "callee D0"},
      {"no call there", val(SymCallResult{0x200, d(0)}), CTermText{"callee D0"}, "callee D0"},
      {"a dereference", val(SymDereference{a0_plus_4}), CTermText{"contents of (4 + incoming A0)"},
       "contents of (4 + incoming A0)"},
      {"a frame address", val(SymStackAddress{-8}), CTermText{"local SP-8"}, "local SP-8"},
      {"unknown", val(SymUnknown{}), CTermText{"?"}, "?"},
  };
  // The bit operations fold on whole constants: 12 | 3 is 1100 | 0011 = 15, 12 & 6 is 4 and 12 eor
  // 6 is 10. In "-1 & 255" the one-byte $FF is first extended to all ones, so the result is 255.
  // For "and" with a call the constant comes last from either side, while the "xor" case keeps the
  // order it was given in.
  for (const Case& c : cases) {
    // The flag asks for the form used inside a larger expression. The next check takes the
    // standing-alone text of the same value, so a change to one form cannot slip past through the
    // other.
    EXPECT_EQ(render_c_expression(unit, flow, c.value, true), c.inline_term) << c.what;
    EXPECT_EQ(c_expression_text(unit, flow, c.value), c.alone) << c.what;
  }
}

// The displacement is written before the base with its own sign, hence "(-6 + p)" and not "(p -
// 6)". A displacement of zero drops the brackets as well as the number.
TEST(CExpression, RenderedTerms) {
  EXPECT_EQ(render_c_value(CTermConst{-42}), "-42");
  EXPECT_EQ(render_c_value(CTermText{"x"}), "x");
  EXPECT_EQ(render_c_value(CTermOffset{"p", 0}), "p");
  EXPECT_EQ(render_c_value(CTermOffset{"p", 6}), "(6 + p)");
  EXPECT_EQ(render_c_value(CTermOffset{"p", -6}), "(-6 + p)");
}

// An input takes a parameter's name when location and width both agree and the name says more than
// the location does. The parameters below each meet or break one of these conditions.
TEST(CExpression, InputsByTheirParameters) {
  const FunctionDiscovery unit;
  RoutineFlow flow;
  // The contract is optional and so is its parameter list. Both must be filled before the list can
  // be searched, and the end of the test covers the states in which one of them is absent.
  flow.contract = FunctionContract{};
  // D5 appears twice, first with two bytes and then with four, to show that the search goes on
  // past a parameter in the right place with the wrong width. The names "D2", "stack+0" and
  // "stack+1" only repeat a location or stand in for a name, and must not replace the plain text.
  // The integer of open width and the void type have no width to compare and so never match.
  flow.contract->parameters = std::vector{
      cx_parameter("count", CTypeInteger{4, true}, cx_in(d(1))),
      cx_parameter("D2", CTypeInteger{4, true}, cx_in(d(2))),
      cx_parameter("stack+0", CTypeInteger{4, true}, cx_in(d(3))),
      cx_parameter("open", CTypeInteger{std::nullopt, true}, cx_in(d(4))),
      cx_parameter("flags", CTypeInteger{2, false}, cx_in(d(5))),
      cx_parameter("later", CTypeInteger{4, false}, cx_in(d(5))),
      cx_parameter("buf", CTypePointer{PointerRole::Buffer}, cx_in(a(0))),
      cx_parameter("big", CTypeAggregate{300}, cx_in(a(1))),
      cx_parameter("rec", CTypeAggregate{8}, cx_in(a(2))),
      cx_parameter("real", CTypeFloat{8}, cx_in(d(6))),
      cx_parameter("none", CTypeVoid{}, cx_in(d(7))),
      cx_parameter("len", CTypeInteger{4, true}, cx_stack(8)),
      cx_parameter("low", CTypeInteger{4, true}, cx_stack(2)),
      cx_parameter("stack+1", CTypeInteger{4, true}, cx_stack(1)),
  };
  // Offsets 2 and 8 on the entry stack show that a parameter with a real name is used even below
  // offset 4, where the return address normally lies. Offset 1 has only a placeholder name and
  // offset 0 has no parameter, so both fall back to the plain text.
  const std::vector<std::pair<SymbolicValue, std::string>> cases = {
      {val(SymEntryRegister{d(1)}), "count"},
      {val(SymEntryRegister{d(1)}, 2), "incoming D1"},  // another width
      {val(SymEntryRegister{d(2)}), "incoming D2"},     // named like its register
      {val(SymEntryRegister{d(3)}), "incoming D3"},     // a placeholder name
      {val(SymEntryRegister{d(4)}), "incoming D4"},     // an integer of open width
      {val(SymEntryRegister{d(5)}, 2), "flags"},
      {val(SymEntryRegister{d(5)}), "later"},
      {val(SymEntryRegister{a(0)}), "buf"},
      // 300 bytes never match, not even a width of 300 - 256.
      {val(SymEntryRegister{a(1)}, 44), "incoming A1"},
      {val(SymEntryRegister{a(2)}, 8), "rec"},
      {val(SymEntryRegister{d(6)}, 8), "real"},
      {val(SymEntryRegister{d(7)}), "incoming D7"},
      {val(SymEntryStack{8}), "len"},
      {val(SymEntryStack{2}), "low"},
      {val(SymEntryStack{1}), "entry SP+1"},
      {val(SymEntryStack{0}), "entry SP+0"},
  };
  for (const auto& [value, expected] : cases) {
    // The plain text of the value is the failure message because expected texts alone would not
    // say which width or register was asked for.
    EXPECT_EQ(c_expression_text(unit, flow, value), expected) << plain_value_text(value);
  }

  // Without a contract, or with no parameter list: offsets above 3 take
  // their incoming names, register inputs stay plain.
  RoutineFlow bare;
  // The flow has no recorded inputs yet, so there is no slot to number and the text is just
  // "input".
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryStack{4})), "input");
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryStack{0})), "entry SP+0");
  // Incoming names count the slots that were seen and do not divide the offset by four. With
  // offset 8 as the only recorded input it becomes arg_0, although it would be the second long
  // argument.
  bare.inputs.push_back(InputFact{0x10, val(SymEntryStack{8}), false});
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryStack{8})), "arg_0");
  // A contract without a parameter list has to behave like no contract at all: the optional list
  // must be tested before it is read.
  bare.contract = FunctionContract{};
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryRegister{d(1)})), "incoming D1");
}

TEST(CExpression, ArgumentFillAndDecisionTexts) {
  const FunctionDiscovery unit;
  const RoutineFlow flow;
  // Parameter name, type and location are the same for all arguments made here, so differences
  // between the texts can come from the value alone.
  const auto argument = [](SymbolicValue value) {
    return CallArgument{"c", ParameterDirection::In, CTypeInteger{4, true}, cx_stack(8), std::move(value)};
  };
  // A fill value counts by its low byte: $141 is cut to $41, which is 65 or 'A'. Characters from
  // 32 to 126 are shown with their number, and the two quotes and the backslash are escaped.
  // Values outside that range, here 31 and 127 on either side of it, give the number only. A value
  // that is not constant is described by its text with "low byte of" in front.
  const std::vector<std::pair<SymbolicValue, std::string>> fills = {
      {cx_const(65), "'A' (65)"},
      {cx_const(39), "'\\'' (39)"},
      {cx_const(34), "'\\\"' (34)"},
      {cx_const(92), "'\\\\' (92)"},
      {cx_const(32), "' ' (32)"},
      {cx_const(126), "'~' (126)"},
      {cx_const(127), "byte 127"},
      {cx_const(31), "byte 31"},
      {cx_const(200), "byte 200"},
      {cx_const(0), "byte 0"},
      {cx_const(0x141), "'A' (65)"},
      {val(SymEntryRegister{d(1)}), "low byte of incoming D1"},
  };
  for (const auto& [value, expected] : fills) {
    EXPECT_EQ(fill_value_text(unit, flow, argument(value)), expected) << expected;
  }

  CallFact call = cx_call(0x100, "f");
  // The second argument is there but unknown, and index 2 lies past the end of the list. Both give
  // no text, so a caller needs to test just one condition and may ask for an index the call does
  // not have.
  call.arguments = {argument(val(SymEntryRegister{d(1)})), argument(val(SymUnknown{}))};
  EXPECT_EQ(call_argument_text(unit, flow, call, 0), "incoming D1");
  EXPECT_EQ(call_argument_text(unit, flow, call, 1), std::nullopt);
  EXPECT_EQ(call_argument_text(unit, flow, call, 2), std::nullopt);

  // The operand text depends on the width and the signedness of the comparison, so the other
  // fields keep their defaults.
  const auto decision = [](std::uint8_t bytes, std::optional<bool> is_signed) {
    BranchDecision b;
    b.bytes = bytes;
    b.is_signed = is_signed;
    return b;
  };
  struct Case {
    BranchDecision decision;
    SymbolicValue operand;
    std::string expected;
  };
  // The operand is cut to the width of the comparison first and then read by its signedness: $1FF
  // compared as a byte is $FF, or -1 when signed. Signed operands are written in decimal at any
  // size, so $80000000 gives -2147483648 and the limit of 9999 does not apply. Open signedness
  // gives the same text as unsigned, because nothing shows that $FFFF means -1.
  const std::vector<Case> operands = {
      {decision(2, true), cx_const(0xFFFF, 2), "-1"},
      {decision(2, false), cx_const(0xFFFF, 2), "$FFFF"},
      {decision(2, std::nullopt), cx_const(0xFFFF, 2), "$FFFF"},
      {decision(1, true), cx_const(0x80, 1), "-128"},
      {decision(4, true), cx_const(0xFFFFFFFEu), "-2"},
      {decision(4, true), cx_const(0x80000000u), "-2147483648"},
      // The comparison's width decides, not the operand's.
      {decision(1, true), cx_const(0x1FF), "-1"},
      {decision(4, true), val(SymEntryRegister{d(0)}), "incoming D0"},
  };
  for (const Case& c : operands) {
    EXPECT_EQ(decision_operand_text(unit, flow, c.decision, c.operand), c.expected) << c.expected;
  }
}

// The caller at $1000 names its stack arguments dst, src and n.
RoutineFlow rh_caller() {
  // The offsets start at 4 because the return address takes the four bytes at the entry stack
  // pointer. A fourth argument, x at offset 16, serves the arithmetic cases, so that their
  // operands read as names.
  RoutineFlow flow;
  flow.address = 0x1000;
  flow.contract = FunctionContract{};
  flow.contract->parameters = std::vector{cx_parameter("dst", CTypePointer{PointerRole::Buffer}, cx_stack(4)),
                                          cx_parameter("src", CTypePointer{PointerRole::Buffer}, cx_stack(8)),
                                          cx_parameter("n", CTypeInteger{4, false}, cx_stack(12)),
                                          cx_parameter("x", CTypeInteger{4, true}, cx_stack(16))};
  return flow;
}

// The result type is a parameter of its own because the descriptions take the width and the
// signedness of the operation from it.
CallFact rh_call(const char* name, std::vector<SymbolicValue> arguments, CType result = CTypeInteger{4, true}) {
  CallFact call = cx_call(0x1010, name);
  call.result_type = std::move(result);
  for (SymbolicValue& v : arguments) {
    // All arguments get the same parameter name and location. A description that comes out right
    // can therefore rest only on the order of the arguments and on their values.
    call.arguments.push_back(CallArgument{"p", ParameterDirection::In, CTypeInteger{4, true}, cx_stack(4), std::move(v)});
  }
  return call;
}

// The name of the callee selects the operator, and the result type supplies the words in brackets.
// "_lmul" shows the split: with an unsigned result type it is described as unsigned, although
// nothing in its name says so.
TEST(RuntimeHelperDescriptions, ArithmeticHelpers) {
  const FunctionDiscovery unit;
  const RoutineFlow flow = rh_caller();
  const SymbolicValue x = val(SymEntryStack{16});
  const SymbolicValue n = val(SymEntryStack{12});
  const SymbolicValue ten = cx_const(10);
  struct Case {
    CallFact call;
    std::optional<std::string> expected;
  };
  // Leading underscores and "@" do not count when names are compared, but case and a trailing
  // underscore do, so "LMUL" and "lmul_" are no helpers. The result must be a four-byte integer of
  // known signedness, otherwise there is no description. An unknown left operand is still written
  // as "?", while an unknown or absent right operand suppresses the sentence. Operands are
  // rendered as inline terms, which is why x + 1 appears as "(1 + x)".
  const std::vector<Case> cases = {
      {rh_call("__divsi3", {x, ten}), "Computes x / 10 (signed 32-bit)."},
      {rh_call("_lmul", {x, n}, CTypeInteger{4, false}), "Computes x * n (unsigned 32-bit)."},
      {rh_call("ladd", {x, ten}), "Computes x + 10 (signed 32-bit)."},
      {rh_call("ulmod", {x, ten}, CTypeInteger{4, false}), "Computes x % 10 (unsigned 32-bit)."},
      {rh_call("CXD22", {x, ten}, CTypeInteger{4, false}), "Computes x / 10 (unsigned 32-bit)."},
      {rh_call("CXM33", {x, ten}), "Computes x * 10 (signed 32-bit)."},
      {rh_call("@_lmod", {x, ten}), "Computes x % 10 (signed 32-bit)."},
      {rh_call("__umodsi3", {x, ten}, CTypeInteger{4, false}), "Computes x % 10 (unsigned 32-bit)."},
      {rh_call("__mulsi3", {cx_op("add", x, cx_const(1)), ten}), "Computes (1 + x) * 10 (signed 32-bit)."},
      // The left operand is always written, an unknown one as "?".
      {rh_call("_ldiv", {val(SymUnknown{}), ten}), "Computes ? / 10 (signed 32-bit)."},
      {rh_call("_ldiv", {x, val(SymUnknown{})}), std::nullopt},
      {rh_call("_ldiv", {x}), std::nullopt},
      {rh_call("_ldiv", {}), std::nullopt},
      {rh_call("__divsi3", {x, ten}, CTypeInteger{2, true}), std::nullopt},
      {rh_call("__divsi3", {x, ten}, CTypeInteger{4, std::nullopt}), std::nullopt},
      {rh_call("__divsi3", {x, ten}, CTypeInteger{std::nullopt, true}), std::nullopt},
      {rh_call("__divsi3", {x, ten}, CTypePointer{}), std::nullopt},
      {rh_call("LMUL", {x, ten}), std::nullopt},
      {rh_call("muls", {x, ten}), std::nullopt},
      {rh_call("lmul_", {x, ten}), std::nullopt},
  };
  for (const Case& c : cases) {
    // Reading the name without a test is sound here because each case was built with one.
    EXPECT_EQ(describe_runtime_helper_call(unit, flow, c.call), c.expected) << *c.call.name;
  }
}

// Argument positions follow the C library: the destination comes first, then the fill byte or the
// source, then the count. The sentences for copies turn the order round, to "from src to dst", so
// a mix-up of the two would show.
TEST(RuntimeHelperDescriptions, MemoryAndStringRoutines) {
  const FunctionDiscovery unit;
  const RoutineFlow flow = rh_caller();
  const SymbolicValue dst = val(SymEntryStack{4});
  const SymbolicValue src = val(SymEntryStack{8});
  const SymbolicValue n = val(SymEntryStack{12});
  const SymbolicValue unknown = val(SymUnknown{});
  struct Case {
    CallFact call;
    std::optional<std::string> expected;
  };
  // A sentence is given only if each part it names is known. For memset that is destination, fill
  // and count, for the block copies destination, source and count, and for strcpy two pointers.
  // "Overlap safe" belongs to memmove alone, as memcpy makes no such promise. strncpy and memcmp
  // get no description even with a full set of arguments.
  const std::vector<Case> cases = {
      {rh_call("memset", {dst, cx_const(0), cx_const(16)}), "Fills dst with byte 0; 16 bytes."},
      {rh_call("_memset", {dst, cx_const(65), n}), "Fills dst with 'A' (65); n bytes."},
      {rh_call("memset", {dst, src, n}), "Fills dst with low byte of src; n bytes."},
      {rh_call("memset", {dst, cx_const(0)}), std::nullopt},
      {rh_call("memset", {dst, cx_const(0), unknown}), std::nullopt},
      {rh_call("memset", {unknown, cx_const(0), n}), std::nullopt},
      {rh_call("memcpy", {dst, src, n}), "Copies n bytes from src to dst."},
      {rh_call("_memmove", {dst, src, cx_const(32)}), "Copies 32 bytes from src to dst; overlap safe."},
      {rh_call("memcpy", {dst, unknown, n}), std::nullopt},
      {rh_call("memcpy", {unknown, src, n}), std::nullopt},
      {rh_call("memcpy", {dst, src}), std::nullopt},
      {rh_call("strcpy", {dst, src}), "Copies NUL-terminated text from src to dst."},
      {rh_call("strcpy", {dst}), std::nullopt},
      {rh_call("strcpy", {unknown, src}), std::nullopt},
      {rh_call("strncpy", {dst, src, n}), std::nullopt},
      {rh_call("memcmp", {dst, src, n}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_runtime_helper_call(unit, flow, c.call), c.expected) << *c.call.name;
  }

  // Both calls below have the arguments of the memcpy case that is described above, so the one
  // changed field explains the missing text. A callee the user declared may share its name with a
  // library routine, so the built-in sentence does not apply to it.
  CallFact user = rh_call("memcpy", {dst, src, n});
  user.user_declared = true;
  EXPECT_EQ(describe_runtime_helper_call(unit, flow, user), std::nullopt);
  // The name is removed after the call is built, since the helper above takes a plain string and
  // always sets one.
  CallFact unnamed = rh_call("memcpy", {dst, src, n});
  unnamed.name.reset();
  EXPECT_EQ(describe_runtime_helper_call(unit, flow, unnamed), std::nullopt);
}


// (address, kind, certainty, text) of each finding; function and evidence
// are checked where they matter.
using IfxFinding = std::tuple<std::uint32_t, CAnnotationKind, Certainty, std::string>;

// The order of the findings is kept, so comparing two summaries also checks the order in which
// findings were appended.
std::vector<IfxFinding> ifx_summary(const std::vector<CAnnotation>& out) {
  std::vector<IfxFinding> s;
  for (const CAnnotation& f : out) s.emplace_back(f.address, f.kind, f.certainty, f.text);
  return s;
}

using K = CAnnotationKind;
using C = Certainty;

// One object holds all that the finding functions look at, so a test can change the unit, the
// routine or the flow and run them again.
struct IfxRoutine {
  FunctionDiscovery unit;
  RoutineRecord routine;
  RoutineFlow flow;
  // By default no address holds a text, so constants and addresses stay numbers. A test that needs
  // strings puts its own reader here before it asks for the view.
  CStringReader reader = no_text_reader();
  // The view is made afresh from the members on each call. Set the fields first and take the view
  // last.
  CRoutineView view() const { return CRoutineView{unit, reader, routine, flow}; }
};

// Routine and flow must carry the same entry address: the findings are filed under it, and some
// are placed at it.
IfxRoutine ifx_routine(std::uint32_t entry = 0x100) {
  IfxRoutine r;
  r.routine.address = entry;
  r.flow.address = entry;
  return r;
}

// The displacement counts from the base register, the entry offset from the stack pointer at
// entry, and either may be open. After LINK A6 the register holds the entry SP minus 4, so 8(A6)
// has the displacement 8 and the entry offset 4.
FrameAccess ifx_frame(std::uint32_t at, Register base, std::optional<std::int32_t> displacement,
                      std::optional<std::int64_t> entry_offset, std::uint32_t bytes) {
  return FrameAccess{at, base, displacement, entry_offset, bytes, false, false};
}

// The same slot reached again at the same width is told once. The table mixes first accesses with
// repeats, other widths and bases that lead to no slot name.
TEST(InstructionFindings, FrameSlots) {
  IfxRoutine r = ifx_routine();
  const Register a6 = a(6);
  const Register sp = a(7);
  // A frame of 0 bytes at $104 is not worth a finding, A5 at $130 is not taken as a frame base,
  // and the access at $138 has no entry offset to name it by. Offset 2 at $134 lies inside the
  // return address and gets no name either.
  r.flow.frames = {
      ifx_frame(0x100, a6, std::nullopt, std::nullopt, 16),  // LINK A6,#-16
      ifx_frame(0x104, sp, std::nullopt, std::nullopt, 0),
      ifx_frame(0x108, a6, 8, 4, 4),
      ifx_frame(0x10C, a6, 8, 4, 4),  // the same slot again
      ifx_frame(0x110, a6, 8, 4, 2),  // the same offset at another width
      ifx_frame(0x114, a6, 4, 0, 4),
      ifx_frame(0x118, sp, 0, 0, 4),
      ifx_frame(0x11C, sp, 2, 0, 2),
      ifx_frame(0x120, a6, 0, -4, 4),
      ifx_frame(0x124, sp, 0, -4, 4),
      ifx_frame(0x128, a6, -8, -12, 4),
      ifx_frame(0x12C, sp, 4, -8, 4),
      ifx_frame(0x130, a(5), 4, -8, 4),
      ifx_frame(0x134, a6, 2, 2, 2),
      ifx_frame(0x138, a6, 12, std::nullopt, 4),
      ifx_frame(0x13C, a6, 12, 16, 4),  // the slot of the access before: already seen
      ifx_frame(0x140, a6, 16, 20, 4),
      // Through SP the slot is known by its entry offset whatever the
      // displacement: this is the slot of $124.
      ifx_frame(0x144, sp, 8, -4, 4),
      // An offset far beyond 32 bits is negated without overflow.
      ifx_frame(0x148, sp, 4, -(std::int64_t{1} << 40), 1),
  };
  std::vector<CAnnotation> out;
  // Two counts are in use below the frame. Through A6 a local is named by its displacement, so
  // -8(A6) is var_8 though it lies 12 below the entry SP. Through SP it is named by its entry
  // offset, so 4(SP) with offset -8 is local_8. The prefixes keep these two different slots apart.
  // The last access gives 2 to the power of 40, which is 1099511627776, and so needs 64-bit
  // arithmetic throughout.
  append_frame_findings(out, r.view());
  // Slots seen: 4, 16 and 20 give arg_0, arg_1, arg_2.
  EXPECT_EQ(ifx_summary(out), (std::vector<IfxFinding>{
                                  {0x100, K::Frame, C::Observed, "stack frame: 16 bytes"},
                                  {0x108, K::Frame, C::Observed, "arg_0"},
                                  {0x110, K::Frame, C::Observed, "arg_0"},
                                  {0x114, K::Frame, C::Observed, "return address"},
                                  {0x118, K::Frame, C::Observed, "return address"},
                                  {0x120, K::Frame, C::Observed, "saved A6"},
                                  {0x124, K::Frame, C::Observed, "local_4"},
                                  {0x128, K::Frame, C::Observed, "var_8"},
                                  {0x12C, K::Frame, C::Observed, "local_8"},
                                  {0x140, K::Frame, C::Observed, "arg_2"},
                                  {0x148, K::Frame, C::Observed, "local_1099511627776"},
                              }));
  // Frame findings rest on one instruction, so the evidence is that instruction's address and
  // nothing more. The function is the routine's entry, not the place of the access.
  for (const CAnnotation& f : out) {
    EXPECT_EQ(f.function, 0x100u);
    EXPECT_EQ(f.evidence, std::vector<std::uint32_t>{f.address});
  }
}

// The call starts with a D0 result and no arguments, purpose or target. With a name alone it gives
// just "-> D0", so whatever else a test sees comes from a field it set itself.
CallFact ifx_call(std::uint32_t address, std::optional<std::string> name) {
  CallFact call;
  call.address = address;
  call.name = std::move(name);
  call.result = ValueLocation{LocationRegister{d(0)}};
  call.result_type = CTypeInteger{4, true};
  return call;
}

// A signed long passed in is the common case; type and direction come last so that only the string
// and [out] cases need to state them.
CallArgument ifx_argument(std::string parameter, SymbolicValue value, ValueLocation location,
                          CType type = CTypeInteger{4, true}, ParameterDirection direction = ParameterDirection::In) {
  return CallArgument{std::move(parameter), direction, std::move(type), std::move(location), std::move(value)};
}
ValueLocation ifx_stack(std::uint16_t offset, std::uint8_t bytes = 4) {
  return ValueLocation{LocationStack{offset, bytes, 4}};
}
ValueLocation ifx_in(Register reg) { return ValueLocation{LocationRegister{reg}}; }
SymbolicValue ifx_const(std::uint32_t v, std::uint32_t at = 0) {
  return val(SymConstant{v}, 4, at == 0 ? EvidenceList{} : EvidenceList{at});
}

// All calls of the flow are handled in one run, in their order. The forwarded map is empty unless
// the test is about a wrapper that hands on its own arguments.
std::vector<IfxFinding> ifx_call_findings(IfxRoutine& r, const ForwardedArguments& forwarded = {}) {
  std::vector<CAnnotation> out;
  append_call_findings(out, r.view(), forwarded);
  return ifx_summary(out);
}

// The text of a call is chosen from several sources: the user's declaration, an operation with a
// known result, the purpose, the one call a wrapper makes, and at last the result registers. Each
// case sets the fields for one source and leaves the weaker ones to show through or be hidden.
TEST(InstructionFindings, CallTexts) {
  struct Case {
    const char* what;
    CallFact call;
    std::vector<IfxFinding> expected;
  };
  // The user's own words are filed twice, once at the routine's entry as a Function finding and
  // once at the call, both with the certainty Declared. Without a purpose the entry finding is
  // left out.
  CallFact user = ifx_call(0x200, "draw");
  user.purpose = "Draws a box";
  user.user_declared = true;
  CallFact user_generic = ifx_call(0x200, "draw");
  user_generic.user_declared = true;
  // Two arguments, a helper name and a known result together allow the whole sum "3 * -1 = -3" to
  // be written. $FFFFFFFF reads as -1 because four-byte constants are shown signed.
  CallFact multiply = ifx_call(0x200, "_lmul");
  multiply.arguments = {ifx_argument("a", ifx_const(3), ifx_stack(4)),
                        ifx_argument("b", ifx_const(0xFFFFFFFFu), ifx_stack(8))};
  multiply.evaluated_result = -3;
  // The copy keeps the result and the first two arguments. One argument more and the call no
  // longer fits a two-sided operation, so just the result and its register are told.
  CallFact three = multiply;
  three.arguments.push_back(ifx_argument("z", ifx_const(0), ifx_stack(12)));
  // Calls at $202 meet an indirect JSR in the unit and calls at $200 a direct one. The address
  // chosen here thus decides whether "Indirect call" can appear at all.
  CallFact unresolved = ifx_call(0x202, std::nullopt);
  unresolved.target_value = val(SymUnknown{});
  CallFact through = ifx_call(0x202, std::nullopt);
  through.target_value = val(SymEntryRegister{a(0)});
  CallFact vector = ifx_call(0x202, "vec");
  CallFact to_sub = ifx_call(0x200, "helper");
  // The target leads to a routine whose recorded flow makes a single call. Its callee's name says
  // more than "helper" does, so the finding repeats that name.
  to_sub.target = 0x400;
  CallFact to_generated = ifx_call(0x200, "wrap");
  // This target is also a wrapper of one call, but the name it would pass on, "sub_1A2B", is a
  // generated one and tells the reader nothing. The text falls back to the result register.
  to_generated.target = 0x500;
  CallFact no_result = ifx_call(0x200, "wrap");
  // An empty location means that no result register is known. With no purpose either, nothing is
  // left to say and the call gets no finding.
  no_result.result = ValueLocation{};
  CallFact exits = no_result;
  exits.non_returning = true;
  // A known target without a name gives no finding, while the next call, with neither name nor
  // target, is reported as unresolved.
  CallFact unnamed_target = ifx_call(0x200, std::nullopt);
  unnamed_target.target = 0x400;
  CallFact unnamed = ifx_call(0x200, std::nullopt);
  // This purpose would fit any routine of the library, so it is passed over in favour of the
  // result. The result lies in two registers, which are joined as "D0/D1".
  CallFact vbcc = ifx_call(0x200, "__vbcc_helper");
  vbcc.purpose = "VBCC runtime / library function";
  vbcc.result = ValueLocation{LocationRegisters{{d(0), d(1)}}};
  CallFact purposeful = ifx_call(0x200, "strlen");
  purposeful.purpose = "Length of a string";

  const std::vector<Case> cases = {
      {"user callee with a purpose", user,
       {{0x100, K::Function, C::Declared, "User callee draw: Draws a box"},
        {0x200, K::Call, C::Declared, "User: Draws a box"}}},
      {"user callee without purpose", user_generic, {{0x200, K::Call, C::Declared, "User: -> D0"}}},
      {"an operation", multiply,
       {{0x200, K::Call, C::Observed, "3 * -1 = -3"},
        {0x200, K::Argument, C::Observed, "_lmul a: 3"},
        {0x200, K::Argument, C::Observed, "_lmul b: -1"}}},
      {"three arguments", three,
       {{0x200, K::Call, C::Observed, "= -3 -> D0"},
        {0x200, K::Argument, C::Observed, "_lmul a: 3"},
        {0x200, K::Argument, C::Observed, "_lmul b: -1"},
        {0x200, K::Argument, C::Observed, "_lmul z: 0"}}},
      {"unknown target", unresolved, {{0x202, K::Call, C::Unresolved, "Indirect call; target unresolved."}}},
      {"target in A0", through,
       {{0x202, K::Call, C::Unresolved, "Indirect call through incoming A0; target unresolved."}}},
      {"indirect with a name", vector, {{0x202, K::Call, C::Observed, "Indirect call: vec"}}},
      {"a wrapper of one call", to_sub, {{0x200, K::Call, C::Observed, "calls memset"}}},
      {"a wrapper of a generated name", to_generated, {{0x200, K::Call, C::Observed, "-> D0"}}},
      {"nothing to say", no_result, {}},
      {"non-returning", exits, {{0x200, K::Call, C::Observed, "wrap; does not return"}}},
      {"unnamed with a target", unnamed_target, {}},
      {"unnamed", unnamed, {{0x200, K::Call, C::Unresolved, "unresolved callee"}}},
      {"the generic purpose", vbcc, {{0x200, K::Call, C::Observed, "-> D0/D1"}}},
      {"a purpose", purposeful, {{0x200, K::Call, C::Observed, "Length of a string"}}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh routine and unit, so that no finding or call is carried over from the
    // case before.
    IfxRoutine r = ifx_routine();
    r.unit.instructions.emplace(0x202, decode_words(0x202, {0x4E90}));  // JSR (A0)
    r.unit.instructions.emplace(0x200, decode_words(0x200, {0x4EB9, 0x0000, 0x0400}));  // JSR $400
    RoutineRecord wrapper;
    wrapper.address = 0x400;
    // The flow of a called routine is optional. It must be present, with exactly one call in it
    // here, for the wrapper text to be found.
    wrapper.c_facts = RoutineFlow{};
    wrapper.c_facts->calls = {ifx_call(0x404, "memset")};
    RoutineRecord generated;
    generated.address = 0x500;
    generated.c_facts = RoutineFlow{};
    generated.c_facts->calls = {ifx_call(0x504, "sub_1A2B")};
    r.unit.routines = {r.routine, wrapper, generated};
    r.flow.calls = {c.call};
    EXPECT_EQ(ifx_call_findings(r), c.expected) << c.what;
  }
}

TEST(InstructionFindings, ArgumentTexts) {
  // The text is longer than the 48 characters that are shown. Ten digits, 26 small letters and 12
  // capitals make 48, so the cut falls after "L", and the quote before "tail" never reaches the
  // output.
  const std::string long_text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP\"tail";
  struct Case {
    const char* what;
    CallArgument argument;
    std::optional<std::string> expected;  // the finding's text at the call
  };
  // The character in brackets depends on the parameter being called exactly "c" and on a printable
  // value. A plain constant is looked up as a string only if the parameter is a string pointer, so
  // $800 passed as an integer is 2048; a value known to be an address is looked up whatever the
  // type. No finding is made where the text would only repeat the name, as with D1 passed in D1 or
  // len passed as len.
  const std::vector<Case> cases = {
      {"c = 65", ifx_argument("c", ifx_const(65), ifx_stack(4)), "putc c: 65 ('A')"},
      {"c = 39", ifx_argument("c", ifx_const(39), ifx_stack(4)), "putc c: 39 ('\\'')"},
      {"c = 200", ifx_argument("c", ifx_const(200), ifx_stack(4)), "putc c: 200"},
      {"ch = 65", ifx_argument("ch", ifx_const(65), ifx_stack(4)), "putc ch: 65"},
      {"a string pointer", ifx_argument("s", ifx_const(0x800), ifx_stack(4), CTypePointer{PointerRole::String}),
       "putc s: \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL\"..."},
      {"an integer at a string's address", ifx_argument("n", ifx_const(0x800), ifx_stack(4)), "putc n: 2048"},
      {"an address", ifx_argument("s", val(SymAddress{0x900}), ifx_stack(4)), "putc s: \"tab\\there\\\\ \\u{e9}\""},
      {"an address without text", ifx_argument("s", val(SymAddress{0x904}), ifx_stack(4)), "putc s: $00000904"},
      {"a symbol's string", ifx_argument("s", val(SymSymbolicAddress{{"msg", std::nullopt, 0}}), ifx_stack(4)),
       "putc s: \"hi\\n\""},
      {"a symbol without string", ifx_argument("s", val(SymSymbolicAddress{{"buf", std::nullopt, 0}}), ifx_stack(4)),
       "putc s: buf"},
      {"D1 for D1", ifx_argument("D1", val(SymEntryRegister{d(1)}), ifx_in(d(1))), std::nullopt},
      {"D1 for D2", ifx_argument("D2", val(SymEntryRegister{d(1)}), ifx_in(d(2))), "putc D2: incoming D1"},
      {"a placeholder", ifx_argument("stack+8", ifx_const(7), ifx_stack(8)), "putc arg_1: 7"},
      {"the same text as the name", ifx_argument("len", val(SymEntryStack{4}), ifx_stack(4)), std::nullopt},
      {"out", ifx_argument("dst", ifx_const(0), ifx_stack(4), CTypeInteger{4, true}, ParameterDirection::Out),
       "putc [out] dst: 0"},
      {"in/out", ifx_argument("dst", ifx_const(0), ifx_stack(4), CTypeInteger{4, true}, ParameterDirection::InOut),
       "putc [in/out] dst: 0"},
      {"unknown", ifx_argument("x", val(SymUnknown{}), ifx_stack(4)), std::nullopt},
  };
  for (const Case& c : cases) {
    IfxRoutine r = ifx_routine();
    // Strings behind symbols come from the unit and are keyed by name, section and offset
    // together. Strings behind numeric addresses come from the reader that is set next.
    r.unit.referenced_strings.emplace(OperandReference{"msg", std::nullopt, 0}, "hi\n");
    // The reader keeps a reference to the long text, which is declared outside the loop and so
    // outlives each reader. An address without an entry yields no text, and the finding then shows
    // the address itself.
    r.reader = [&long_text](std::uint32_t address) -> std::optional<std::string> {
      if (address == 0x800) return long_text;
      if (address == 0x900) return std::string("tab\there\\ \u00e9");
      return std::nullopt;
    };
    // The contract gives the input at entry offset 4 the name "len". One case passes exactly that
    // input to a parameter of the same name.
    r.flow.contract = FunctionContract{};
    r.flow.contract->parameters = std::vector{
        ContractParameter{"len", CTypeInteger{4, true}, ParameterDirection::In, ifx_stack(4), false}};
    CallFact call = ifx_call(0x200, "putc");
    // Without a result location this named call has nothing to say about itself. The list can then
    // be compared with a single argument finding, or with an empty one.
    call.result = ValueLocation{};
    // The placeholder is the second of the stack arguments.
    call.arguments = {ifx_argument("first", val(SymUnknown{}), ifx_stack(4)), c.argument};
    // The first argument is unknown and stays silent, but it still takes the slot at offset 4.
    // That makes the placeholder "stack+8" the second stack argument, arg_1.
    r.flow.calls = {call};
    const auto found = ifx_call_findings(r);
    if (c.expected) {
      EXPECT_EQ(found, (std::vector<IfxFinding>{{0x200, K::Argument, C::Observed, *c.expected}})) << c.what;
    } else {
      EXPECT_TRUE(found.empty()) << c.what;
    }
  }
  // An empty string still gets its quotes. The next two checks stand on either side of the limit:
  // 48 characters are shown whole, while 49 lose the last one and gain dots outside the closing
  // quote.
  EXPECT_EQ(quoted_argument_string(""), "\"\"");
  EXPECT_EQ(quoted_argument_string(std::string(48, 'x')), "\"" + std::string(48, 'x') + "\"");
  EXPECT_EQ(quoted_argument_string(std::string(49, 'x')), "\"" + std::string(48, 'x') + "\"...");
  // Characters, not bytes, are counted; a stray byte is one of them.
  EXPECT_EQ(quoted_argument_string(std::string(47, 'x') + "\u00e9\u00e9"),
            "\"" + std::string(47, 'x') + "\\u{e9}\"...");
  // $FF cannot start a UTF-8 character, so it is taken as one character by itself and escaped by
  // its value, like the control character after it. The single quote is escaped too, although the
  // text is in double quotes.
  EXPECT_EQ(quoted_argument_string("\xff\x01'"), "\"\\u{ff}\\u{1}\\'\"");
}

TEST(InstructionFindings, ArgumentsGoWhereTheyWereSetUp) {
  // $200 MOVE.L D0,-(A7) / $202 MOVEQ #1,D1 / $204 JSR $400 | $20A PEA $10.W /
  // $20E JSR $400 / $214 MOVE.L D2,4(A6) / $218 JSR (A0), in two blocks
  IfxRoutine r = ifx_routine(0x200);
  // Only instructions that can set up an argument, or that get in the way of one, are needed. Each
  // address follows from the length before it: the six-byte JSR at $204 ends at $20A, where the
  // second block starts.
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> words = {
      {0x200, {0x2F00}},         {0x202, {0x7201}},         {0x204, {0x4EB9, 0x0000, 0x0400}},
      {0x20A, {0x4878, 0x0010}}, {0x20E, {0x4EB9, 0x0000, 0x0400}},
      {0x214, {0x2D42, 0x0004}}, {0x218, {0x4E90}},
  };
  for (const auto& [at, w] : words) {
    std::vector<std::uint8_t> bytes;
    // The processor stores the high byte of a word first, so the upper half has to be pushed
    // before the lower one.
    for (const std::uint16_t x : w) {
      bytes.push_back(static_cast<std::uint8_t>(x >> 8));
      bytes.push_back(static_cast<std::uint8_t>(x));
    }
    r.unit.instructions.emplace(at, vq::m68k::decode_instruction(bytes, at, vq::m68k::CpuModel::M68000,
                                                                 vq::m68k::FpuKind::None));
  }
  // A block's end is the address after its last instruction. $20A ends the first block and begins
  // the second, and belongs to the second alone.
  r.routine.blocks = {FunctionBlock{0x200, 0x20A, {}}, FunctionBlock{0x20A, 0x21A, {}}};
  // All values carry two pieces of evidence. $1F0 comes first and lies before both blocks, so a
  // finding can land on the right instruction only if the last piece is the one that is followed.
  const auto v = [](std::uint32_t evidence) { return val(SymEntryRegister{d(7)}, 4, {0x1F0, evidence}); };
  CallFact first = ifx_call(0x204, "f");
  // Stack arguments need an instruction that writes to memory, register arguments one that writes
  // that very register. MOVEQ to D1 therefore fits q, but neither r in D2 nor s in A1, which
  // shares only the number. When nothing fits, the finding stays at the call.
  first.arguments = {ifx_argument("p", v(0x200), ifx_stack(4)), ifx_argument("q", v(0x202), ifx_in(d(1))),
                     ifx_argument("r", v(0x202), ifx_in(d(2))), ifx_argument("s", v(0x202), ifx_in(a(1))),
                     ifx_argument("t", v(0x1F0), ifx_stack(8)), ifx_argument("u", val(SymEntryRegister{d(7)}),
                                                                            ifx_stack(12))};
  CallFact second = ifx_call(0x20E, "g");
  // The PEA starts the call's block; the MOVE lies in the block before.
  second.arguments = {ifx_argument("p", v(0x20A), ifx_stack(4)), ifx_argument("q", v(0x200), ifx_stack(8))};
  // The argument q was set up by the call at $20E and r by this call itself; neither is an
  // instruction to hang a finding on. For s the PEA is in the same block, but the call at $20E
  // lies between and may have used up what was pushed.
  CallFact third = ifx_call(0x218, "h");
  third.arguments = {ifx_argument("p", v(0x214), ifx_stack(4)), ifx_argument("q", v(0x20E), ifx_in(d(0))),
                     ifx_argument("r", v(0x218), ifx_stack(8)), ifx_argument("s", v(0x20A), ifx_stack(12))};
  r.flow.calls = {first, second, third};
  const auto found = ifx_call_findings(r);
  std::vector<std::pair<std::uint32_t, std::string>> arguments;
  for (const auto& [address, kind, certainty, text] : found) {
    // The calls also yield findings about their results. They are filtered out because only the
    // place of each argument matters here.
    if (kind == K::Argument) arguments.emplace_back(address, text);
  }
  EXPECT_EQ(arguments, (std::vector<std::pair<std::uint32_t, std::string>>{
                           {0x200, "f p: incoming D7"},  // MOVE.L D0,-(A7)
                           {0x202, "f q: incoming D7"},  // MOVEQ #1,D1
                           {0x204, "f r: incoming D7"},  // another register
                           {0x204, "f s: incoming D7"},  // another register kind
                           {0x204, "f t: incoming D7"},  // before the block
                           {0x204, "f u: incoming D7"},  // no evidence
                           {0x20A, "g p: incoming D7"},  // PEA
                           {0x20E, "g q: incoming D7"},  // another block
                           {0x214, "h p: incoming D7"},  // d16(A6)
                           {0x218, "h q: incoming D7"},  // a call set it up
                           {0x218, "h r: incoming D7"},
                           {0x218, "h s: incoming D7"},  // a call lies between
                       }));

  // A forwarding wrapper's arguments go to their set-up instructions.
  r.flow.calls = {first};
  // The map goes from parameter name to the address of the set-up instruction and takes precedence
  // over the evidence: p would otherwise be placed at $200.
  const auto forwarded = ifx_call_findings(r, ForwardedArguments{{"p", 0x1FC}, {"t", 0x1F8}});
  // Index 0 is the finding of the call itself and the arguments follow in their order, so p is at
  // 1 and t, the fifth, at 5. At a forwarded place the text is the bare parameter name, without
  // callee or value.
  EXPECT_EQ(std::get<3>(forwarded[1]), "p");
  EXPECT_EQ(std::get<0>(forwarded[1]), 0x1FCu);
  EXPECT_EQ(std::get<3>(forwarded[5]), "t");
  EXPECT_EQ(std::get<0>(forwarded[5]), 0x1F8u);
}

TEST(InstructionFindings, ConditionsAndExits) {
  IfxRoutine r = ifx_routine();
  // The second address is that of the comparison, placed two bytes before the branch. A branch at
  // $110 thus belongs to a comparison at $10E, and both must turn up as evidence.
  const auto decision = [](std::uint32_t at, SymbolicValue left, SymbolicValue right, std::uint8_t bytes,
                           BranchRelation relation, std::optional<bool> is_signed,
                           BranchAction action = BranchAction::Branch) {
    return BranchDecision{at, at - 2, std::move(left), std::move(right), bytes, relation, is_signed, action};
  };
  const SymbolicValue d0w = val(SymEntryRegister{d(0)}, 2);
  // The first two decisions compare the same bits, but signed they read -1 and unsigned $FFFF.
  // Where signedness is open, as for equality, the note in brackets is left out. The SetByte
  // action stores a value instead of branching, so it gets a whole sentence in place of "if".
  r.flow.decisions = {
      decision(0x110, d0w, val(SymConstant{0xFFFF}, 2), 2, BranchRelation::Less, true),
      decision(0x114, d0w, val(SymConstant{0xFFFF}, 2), 2, BranchRelation::GreaterEqual, false),
      decision(0x118, d0w, val(SymConstant{0}, 2), 2, BranchRelation::Equal, std::nullopt, BranchAction::SetByte),
      decision(0x11C, d0w, val(SymConstant{1}, 2), 2, BranchRelation::NotEqual, std::nullopt),
      decision(0x120, d0w, val(SymConstant{1}, 2), 2, BranchRelation::LessEqual, true),
      decision(0x124, d0w, val(SymConstant{1}, 2), 2, BranchRelation::Greater, true),
  };
  std::vector<CAnnotation> out;
  // A result finding of another routine, before this one's turn, at $11C;
  // one of this routine's own at $120.
  push_c_annotation(out, 0x11C, 0x50, K::Result, C::Observed, "earlier", {});
  // Findings of all routines share one list, and this index marks where the present routine's own
  // begin. Taken any later, it would hide the finding at $120 from the check; taken any earlier,
  // the other routine's finding at $11C would wrongly suppress a condition.
  const std::size_t start = out.size();
  push_c_annotation(out, 0x120, 0x100, K::Result, C::Observed, "strlen result", {});
  // A condition is left out where the routine already has a result finding at the same address, as
  // at $120. The one at $11C was added before the start index and does not count, so that
  // condition is written.
  append_condition_findings(out, r.view(), start);
  EXPECT_EQ(ifx_summary(out), (std::vector<IfxFinding>{
                                  {0x11C, K::Result, C::Observed, "earlier"},
                                  {0x120, K::Result, C::Observed, "strlen result"},
                                  {0x110, K::Condition, C::Observed, "if incoming D0 < -1 (signed 16-bit)"},
                                  {0x114, K::Condition, C::Observed, "if incoming D0 >= $FFFF (unsigned 16-bit)"},
                                  {0x118, K::Condition, C::Observed, "Set byte to $FF if incoming D0 == 0; else 0."},
                                  {0x11C, K::Condition, C::Observed, "if incoming D0 != 1"},
                                  {0x124, K::Condition, C::Observed, "if incoming D0 > 1 (signed 16-bit)"},
                              }));
  // The two result findings come first, so index 2 is the first condition. Its evidence lists the
  // comparison before the branch.
  EXPECT_EQ(out[2].evidence, (std::vector<std::uint32_t>{0x10E, 0x110}));

  // The routine is shared between runs, so exits and contract are replaced on each call and
  // nothing is left from the run before. `grown` says whether this routine already has a finding
  // when the exits are looked at.
  const auto exits = [&](std::vector<ExitValue> values, std::vector<Register> returned, bool grown,
                         std::optional<ValueLocation> contract_result = std::nullopt) {
    r.flow.exits = std::move(values);
    r.flow.contract.reset();
    if (contract_result) {
      r.flow.contract = FunctionContract{};
      r.flow.contract->result = *contract_result;
    }
    std::vector<CAnnotation> found;
    // Any finding added since the start index counts as something said about the routine. This one
    // is of another kind than Result, so it does not show up in the texts that are returned.
    if (grown) push_c_annotation(found, 0x100, 0x100, K::Function, C::Observed, "Calls f.", {});
    append_exit_findings(found, r.view(), returned, 0);
    std::vector<std::string> texts;
    for (const CAnnotation& f : found) {
      if (f.kind == K::Result) texts.push_back(f.text);
    }
    return texts;
  };
  const ExitValue d0{0x130, d(0), val(SymEntryRegister{a(0)}, 4, {0x12A})};
  const ExitValue d1{0x130, d(1), val(SymConstant{5})};
  const ExitValue a1{0x130, a(1), val(SymConstant{6})};
  const ExitValue a0_callee{0x130, a(0), val(SymCallResult{0x300, a(0)})};
  using Texts = std::vector<std::string>;
  // Without a contract D0 counts as a result, while D1 and A1 may hold mere leftovers and are not
  // reported.
  EXPECT_EQ(exits({d0, d1, a1}, {}, true), (Texts{"return D0 = incoming A0"}));
  // D0 is in the list of registers already told as returned, so it is not repeated. D1 does not
  // move up into its place.
  EXPECT_EQ(exits({d0, d1}, {d(0)}, true), Texts{});
  EXPECT_EQ(exits({d0, d1, a1}, {}, true, ValueLocation{LocationRegisters{{d(0), d(1)}}}),
            (Texts{"return D0 = incoming A0", "return D1 = 5"}));
  // The contract's result location replaces the usual choice of registers, so even A1 is reported
  // when it is named there.
  EXPECT_EQ(exits({a1}, {}, true, ValueLocation{LocationRegister{a(1)}}), (Texts{"return A1 = 6"}));
  // What a call left there is told only while nothing else is.
  EXPECT_EQ(exits({a0_callee}, {}, true), Texts{});
  EXPECT_EQ(exits({a0_callee}, {}, false), (Texts{"return A0 = callee A0"}));
  // Order matters here. The value left by a call is told because the list is still empty when its
  // turn comes, and D0, which is not such a value, is told in any case.
  EXPECT_EQ(exits({a0_callee, d1, d0}, {}, false), (Texts{"return A0 = callee A0", "return D0 = incoming A0"}));
  r.flow.exits = {d0};
  std::vector<CAnnotation> one;
  append_exit_findings(one, r.view(), {}, 0);
  // The check has to be fatal, since the lines after it read the first element. The finding is
  // placed at the exit itself, while its evidence is just what set the value.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].address, 0x130u);
  EXPECT_EQ(one[0].evidence, std::vector<std::uint32_t>{0x12A});
}

TEST(InstructionFindings, ResultUsesUpToTheFirstWithoutText) {
  CallFact call = ifx_call(0x204, "strlen");
  // A use without text ends the walk. The use at $210 has a text but comes after the gap and must
  // not be reported, because the result can no longer be followed there.
  const std::vector<ResultUse> uses = {
      {0x20A, "strlen result"}, {0x20C, "push strlen"}, {0x20E, std::nullopt}, {0x210, "later"}};
  std::vector<CAnnotation> out;
  append_result_use_findings(out, 0x200, call, uses);
  EXPECT_EQ(ifx_summary(out), (std::vector<IfxFinding>{{0x20A, K::Result, C::Observed, "strlen result"},
                                                       {0x20C, K::Result, C::Observed, "push strlen"}}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].function, 0x200u);
  // The evidence joins the call that produced the value with the instruction that uses it, in that
  // order.
  EXPECT_EQ(out[1].evidence, (std::vector<std::uint32_t>{0x204, 0x20C}));
}

// GCC's LINK A6 frames with 2-byte ints: incoming arguments at 8(A6) and
// 10(A6), locals below the saved A6.
TEST(InstructionFindings, GccFrameSlots) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // h is only declared, so the compiler cannot inline it and must really build the array t in the
  // frame. Two 2-byte ints give the frame of 4 bytes.
  const std::string source =
      "int h(int *);\n"
      "int lk(int a, int b) { int t[2]; t[0] = a; t[1] = b; return h(t); }\n"
      "int add3(int a, int b, int c) { return a + b + c; }\n";
  const auto c_file = scratch / "f.c";
  ASSERT_TRUE(vq::testing::write_file(
      c_file, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  const auto object_file = scratch / "f.o";
  // At -O2 the compiler would drop the frame pointer, so it is asked to keep it; the test needs
  // accesses through A6. -mshort gives the 2-byte ints that put the arguments only two bytes
  // apart.
  ASSERT_TRUE(vq::testing::run_shell(
      fmt::format("m68k-linux-gnu-gcc -m68000 -O2 -mshort -fno-omit-frame-pointer -c -o {} {}",
                  vq::testing::shell_quote(object_file.string()), vq::testing::shell_quote(c_file.string()))));
  const auto bytes = vq::testing::read_file(object_file);
  ASSERT_TRUE(bytes);
  const auto object = load_elf_object(*bytes);
  ASSERT_TRUE(object);
  auto analysis = analyse_object_code(*object, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
  ASSERT_EQ(analysis.size(), 1u);
  FunctionDiscovery& unit = analysis[0];
  std::vector<RoutineFlow> flows = analyse_unit_flows(unit, {}, {});
  // The loop below pairs flows and routines by index, which holds only if there is exactly one
  // flow for each routine.
  ASSERT_EQ(flows.size(), unit.routines.size());
  std::map<std::string, std::vector<std::pair<std::uint32_t, std::string>>> found;
  for (std::size_t i = 0; i < flows.size(); ++i) {
    std::vector<CAnnotation> out;
    append_frame_findings(out, CRoutineView{unit, no_text_reader(), unit.routines[i], flows[i]});
    for (const CAnnotation& f : out) {
      // Addresses are counted from the start of the routine, so the expected numbers do not depend
      // on where it lies in the section. LINK takes four bytes, which puts the first MOVE.W at 4,
      // and one instruction that reads an argument and writes a local gives two findings at that
      // address.
      found[unit.routines[i].name].emplace_back(f.address - unit.routines[i].address, f.text);
    }
  }
  using Found = std::vector<std::pair<std::uint32_t, std::string>>;
  // LINK A6,#-4 / MOVE.W 8(A6),-4(A6) / MOVE.W 10(A6),-2(A6) / PEA -4(A6) / JSR h
  EXPECT_EQ(found["lk"], (Found{{0x0, "stack frame: 4 bytes"}, {0x4, "arg_0"}, {0x4, "var_4"}, {0xA, "arg_1"},
                                {0xA, "var_2"}, {0x10, "var_4"}}));
  // LINK A6,#0 / MOVE.W 8(A6),D0 / ADD.W 10(A6),D0 / ADD.W 12(A6),D0
  EXPECT_EQ(found["add3"], (Found{{0x4, "arg_0"}, {0x8, "arg_1"}, {0xC, "arg_2"}}));
}

// GCC's by_name of the C corpus calls strcmp with its own two arguments: at
// -O1 it pushes them (MOVE.L 8(SP),-(SP) twice, JSR strcmp) and the
// argument findings go to the pushes; at -O2 it jumps to strcmp with them
// where they are, and the findings stay at the jump.
TEST(InstructionFindings, GccArgumentPushes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // Both parameters are string pointers on the stack. Offsets count from the stack pointer at the
  // callee's entry, so the first argument lies at 4, behind the return address.
  const auto pointer_at = [](const char* name, std::uint16_t offset) {
    return ContractParameter{name, CTypePointer{PointerRole::String}, ParameterDirection::In, ifx_stack(offset), false};
  };
  // The object file holds no types for strcmp, so its parameters must come from a contract.
  // Without one the call would have no arguments to report.
  FunctionContract strcmp_contract;
  strcmp_contract.name = "strcmp";
  strcmp_contract.parameters = std::vector{pointer_at("s1", 4), pointer_at("s2", 8)};
  strcmp_contract.result_type = CTypeInteger{4, true};
  strcmp_contract.result = ifx_in(d(0));
  strcmp_contract.clobbers = std::vector{d(0), d(1), a(0), a(1)};
  strcmp_contract.preserves_stack = true;
  strcmp_contract.effects_known = true;
  strcmp_contract.source = "written by the test";
  const ContractsByName by_name{{"strcmp", strcmp_contract}};
  const auto source = corpus_c::folder() / "records.c";
  // The same source is built at both levels, so the difference in where the findings land comes
  // from the code alone and not from the contract.
  for (const char* level : {"1", "2"}) {
    const auto object_file = corpus_c::build_object(scratch.path(), source, "68000", level);
    ASSERT_TRUE(object_file) << level;
    const auto bytes = vq::testing::read_file(*object_file);
    ASSERT_TRUE(bytes);
    const auto object = load_elf_object(*bytes);
    ASSERT_TRUE(object);
    auto analysis = analyse_object_code(*object, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    ASSERT_EQ(analysis.size(), 1u);
    const FunctionDiscovery& unit = analysis[0];
    const auto routine = std::ranges::find(unit.routines, std::string("by_name"), &RoutineRecord::name);
    // The iterator is used right after this, so a missing routine must end the test here.
    ASSERT_NE(routine, unit.routines.end()) << level;
    const RoutineFlow flow = analyse_routine_flow(unit, *routine, {}, by_name, no_text_reader());
    ASSERT_EQ(flow.calls.size(), 1u) << level;
    std::vector<CAnnotation> out;
    append_call_findings(out, CRoutineView{unit, no_text_reader(), *routine, flow}, {});
    std::vector<std::pair<std::uint32_t, std::string>> arguments;
    for (const CAnnotation& f : out) {
      if (f.kind == CAnnotationKind::Argument) arguments.emplace_back(f.address - routine->address, f.text);
    }
    using Found = std::vector<std::pair<std::uint32_t, std::string>>;
    // The last argument is pushed first. The push at 0 therefore sets up s2 and the one at 4 sets
    // up s1. Both read 8(SP), because the first push has moved the stack pointer down by four.
    // Findings follow the order of the parameters, hence 4 before 0.
    if (std::string_view(level) == "1") {
      EXPECT_EQ(flow.calls[0].address - routine->address, 8u);
      EXPECT_EQ(arguments, (Found{{4, "strcmp s1: arg_0"}, {0, "strcmp s2: arg_1"}}));
    } else {
      // The jump is the routine's first instruction, so the call lies at the entry and nothing was
      // pushed. The caller's arguments are passed on in their slots, and both findings share that
      // address.
      EXPECT_EQ(flow.calls[0].address, routine->address);
      EXPECT_EQ(arguments, (Found{{0, "strcmp s1: arg_0"}, {0, "strcmp s2: arg_1"}}));
    }
  }
}

TEST(RoutineLists, OperatingSystemCallRecordsOnTheRoutinesInstructions) {
  // $104 is missing from the first list on purpose: it lies inside the four-byte instruction at
  // $102. Only the start of an instruction counts as listed, not any address between the first and
  // the last.
  std::vector<RoutineRecord> routines(2);
  routines[0].instructions = {0x100, 0x102, 0x106};
  routines[1].instructions = {0x200};
  const auto record = [](std::uint32_t address, AnnotationKind kind) {
    AnnotationRecord r;
    r.address = address;
    r.kind = kind;
    return r;
  };
  EXPECT_TRUE(routine_address_is_listed(routines, record(0x102, AnnotationKind::TrapCall)));
  EXPECT_TRUE(routine_address_is_listed(routines, record(0x200, AnnotationKind::TrapCall)));
  EXPECT_FALSE(routine_address_is_listed(routines, record(0x104, AnnotationKind::TrapCall)));
  EXPECT_FALSE(routine_address_is_listed(std::vector<RoutineRecord>{}, record(0x102, AnnotationKind::TrapCall)));
  // The address $102 was accepted above for a trap call, so the kind alone is the reason for the
  // refusal here.
  for (const AnnotationKind kind : {AnnotationKind::TrapArg, AnnotationKind::HwReg, AnnotationKind::TrapReturn,
                                    AnnotationKind::GfaLibrary, AnnotationKind::GfaCall, AnnotationKind::GfaArg,
                                    AnnotationKind::StosCall}) {
    EXPECT_FALSE(routine_address_is_listed(routines, record(0x102, kind))) << static_cast<int>(kind);
  }
  // A callee's name against a family of names.
  const std::vector<std::string> heap = {"malloc", "free"};
  // Leading "_" and "@_" are dropped before the name is compared, while case counts, so "Malloc"
  // is no member of the family. A routine without a name belongs to no family at all.
  EXPECT_TRUE(routine_name_is_listed(heap, RoutineEntry{"_malloc"}));
  EXPECT_TRUE(routine_name_is_listed(heap, RoutineEntry{"@_free"}));
  EXPECT_FALSE(routine_name_is_listed(heap, RoutineEntry{"Malloc"}));
  EXPECT_FALSE(routine_name_is_listed(heap, RoutineEntry{std::nullopt}));
}

}  // namespace
}  // namespace zuviz
