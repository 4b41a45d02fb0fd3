// The C text of tracked values: the plain descriptions, the expression text
// with parameter, label and callee names and folded constants, argument
// and fill-byte texts, decision operands, and the one-sentence descriptions
// of run-time helper calls built from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "c_flow_fixtures.hpp"
#include "cview/c_expression.hpp"
#include "cview/runtime_helpers.hpp"

namespace zuviz {
namespace {

using c_flow_testing::a;
using c_flow_testing::d;
using c_flow_testing::val;

}  // namespace

// Readable failures.
void PrintTo(const CTerm& term, std::ostream* out) {
  if (const auto* c = std::get_if<CTermConst>(&term)) *out << "Const " << c->value;
  if (const auto* t = std::get_if<CTermText>(&term)) *out << "Text \"" << t->text << "\"";
  if (const auto* o = std::get_if<CTermOffset>(&term)) *out << "Offset \"" << o->base << "\" " << o->displacement;
}

namespace {

SymbolicValue cx_const(std::uint32_t v, std::uint8_t bytes = 4) { return val(SymConstant{v}, bytes); }
SymbolicValue cx_op(const char* op, SymbolicValue l, SymbolicValue r, std::uint8_t bytes = 4) {
  return val(SymArithmetic{op, std::move(l), std::move(r)}, bytes);
}

ContractParameter cx_parameter(std::string name, CType type, ValueLocation location) {
  return ContractParameter{std::move(name), std::move(type), ParameterDirection::In, std::move(location), false};
}
ValueLocation cx_in(Register reg) { return ValueLocation{LocationRegister{reg}}; }
ValueLocation cx_stack(std::uint16_t offset, std::uint8_t bytes = 4) {
  return ValueLocation{LocationStack{offset, bytes, 4}};
}

CallFact cx_call(std::uint32_t address, std::optional<std::string> name, Register result = d(0)) {
  CallFact call;
  call.address = address;
  call.name = std::move(name);
  call.result = cx_in(result);
  call.result_type = CTypeInteger{4, true};
  return call;
}

TEST(CExpression, PlainTexts) {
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
  for (const auto& [value, expected] : cases) EXPECT_EQ(plain_value_text(value), expected) << expected;

  // Far deeper than any record nests: the text stops, the stack holds.
  SymbolicValue deep = val(SymEntryRegister{a(0)});
  for (std::size_t i = 0; i < 4 * kMaxSymbolicNesting; ++i) deep = val(SymDereference{std::move(deep)});
  EXPECT_TRUE(plain_value_text(deep).ends_with("contents of ?"));
}

TEST(CExpression, TermsAndTheirFolding) {
  FunctionDiscovery unit;
  unit.symbol_names = {{0x400, "etv_timer"}, {0x4BA, "hz_200"}};
  RoutineRecord helper;
  helper.address = 0x2000;
  unit.routines.push_back(helper);
  RoutineFlow flow;
  flow.calls.push_back(cx_call(0x100, "getval"));
  CallFact answered = cx_call(0x106, "seven");
  answered.evaluated_result = 7;
  flow.calls.push_back(answered);
  flow.calls.push_back(cx_call(0x10C, std::nullopt));

  const SymbolicValue a0 = val(SymEntryRegister{a(0)});
  const SymbolicValue a0_plus_4 = cx_op("add", a0, cx_const(4));
  const SymbolicValue getval = val(SymCallResult{0x100, d(0)});
  struct Case {
    const char* what;
    SymbolicValue value;
    CTerm inline_term;
    std::string alone;
  };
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
  for (const Case& c : cases) {
    EXPECT_EQ(render_c_expression(unit, flow, c.value, true), c.inline_term) << c.what;
    EXPECT_EQ(c_expression_text(unit, flow, c.value), c.alone) << c.what;
  }
}

TEST(CExpression, RenderedTerms) {
  EXPECT_EQ(render_c_value(CTermConst{-42}), "-42");
  EXPECT_EQ(render_c_value(CTermText{"x"}), "x");
  EXPECT_EQ(render_c_value(CTermOffset{"p", 0}), "p");
  EXPECT_EQ(render_c_value(CTermOffset{"p", 6}), "(6 + p)");
  EXPECT_EQ(render_c_value(CTermOffset{"p", -6}), "(-6 + p)");
}

TEST(CExpression, InputsByTheirParameters) {
  const FunctionDiscovery unit;
  RoutineFlow flow;
  flow.contract = FunctionContract{};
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
    EXPECT_EQ(c_expression_text(unit, flow, value), expected) << plain_value_text(value);
  }

  // Without a contract, or with no parameter list: offsets above 3 take
  // their incoming names, register inputs stay plain.
  RoutineFlow bare;
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryStack{4})), "input");
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryStack{0})), "entry SP+0");
  bare.inputs.push_back(InputFact{0x10, val(SymEntryStack{8}), false});
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryStack{8})), "arg_0");
  bare.contract = FunctionContract{};
  EXPECT_EQ(c_expression_text(unit, bare, val(SymEntryRegister{d(1)})), "incoming D1");
}

TEST(CExpression, ArgumentFillAndDecisionTexts) {
  const FunctionDiscovery unit;
  const RoutineFlow flow;
  const auto argument = [](SymbolicValue value) {
    return CallArgument{"c", ParameterDirection::In, CTypeInteger{4, true}, cx_stack(8), std::move(value)};
  };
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
  call.arguments = {argument(val(SymEntryRegister{d(1)})), argument(val(SymUnknown{}))};
  EXPECT_EQ(call_argument_text(unit, flow, call, 0), "incoming D1");
  EXPECT_EQ(call_argument_text(unit, flow, call, 1), std::nullopt);
  EXPECT_EQ(call_argument_text(unit, flow, call, 2), std::nullopt);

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
  RoutineFlow flow;
  flow.address = 0x1000;
  flow.contract = FunctionContract{};
  flow.contract->parameters = std::vector{cx_parameter("dst", CTypePointer{PointerRole::Buffer}, cx_stack(4)),
                                          cx_parameter("src", CTypePointer{PointerRole::Buffer}, cx_stack(8)),
                                          cx_parameter("n", CTypeInteger{4, false}, cx_stack(12)),
                                          cx_parameter("x", CTypeInteger{4, true}, cx_stack(16))};
  return flow;
}

CallFact rh_call(const char* name, std::vector<SymbolicValue> arguments, CType result = CTypeInteger{4, true}) {
  CallFact call = cx_call(0x1010, name);
  call.result_type = std::move(result);
  for (SymbolicValue& v : arguments) {
    call.arguments.push_back(CallArgument{"p", ParameterDirection::In, CTypeInteger{4, true}, cx_stack(4), std::move(v)});
  }
  return call;
}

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
    EXPECT_EQ(describe_runtime_helper_call(unit, flow, c.call), c.expected) << *c.call.name;
  }
}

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

  CallFact user = rh_call("memcpy", {dst, src, n});
  user.user_declared = true;
  EXPECT_EQ(describe_runtime_helper_call(unit, flow, user), std::nullopt);
  CallFact unnamed = rh_call("memcpy", {dst, src, n});
  unnamed.name.reset();
  EXPECT_EQ(describe_runtime_helper_call(unit, flow, unnamed), std::nullopt);
}

}  // namespace
}  // namespace zuviz
