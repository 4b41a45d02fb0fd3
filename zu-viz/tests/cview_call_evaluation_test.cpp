// What a call with constant arguments returns: the value the flow analysis
// folded for a run-time helper, or the callee's exit value worked out with
// the caller's arguments, and the operator the call stands for. Callees are
// hand-made flow records, and GCC's own forwarder to its division helper.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "c_flow_fixtures.hpp"
#include "cview/c_flow_walk.hpp"
#include "cview/call_evaluation.hpp"
#include "objects/object_code.hpp"
#include "objects/object_loaders.hpp"

namespace zuviz {
namespace {

using c_flow_testing::a;
using c_flow_testing::d;
using c_flow_testing::val;

}  // namespace

// Readable failures.
void PrintTo(const CallOperation& answer, std::ostream* out) {
  *out << "{" << answer.op.value_or("no operator") << ", " << answer.value << "}";
}

namespace {

// The offset counts from the stack pointer at the callee's entry, where the return address takes
// bytes 0 to 3, so a first argument sits at 4 and a second 4-byte one at 8. The offset also makes
// the name, such as "stack+8".
CallArgument ce_stack_argument(std::uint16_t offset, SymbolicValue value) {
  return CallArgument{fmt::format("stack+{}", offset), ParameterDirection::In, CTypeInteger{4, true},
                      ValueLocation{LocationStack{offset, 4, 4}}, std::move(value)};
}
// All register arguments share the name "r", so apart from the value, the register in the location
// is what tells two of them apart.
CallArgument ce_register_argument(Register reg, SymbolicValue value) {
  return CallArgument{"r", ParameterDirection::In, CTypeInteger{4, true}, ValueLocation{LocationRegister{reg}},
                      std::move(value)};
}
// The constant is not cut to `bytes` here. A case can therefore pass 0x180 with width 1 and leave
// the narrowing to the code under test.
SymbolicValue ce_const(std::uint32_t v, std::uint8_t bytes = 4) { return val(SymConstant{v}, bytes); }

// Makes a call with no target and no evaluated result; a test sets these itself when it needs
// them. `address` is where the call stands, and a SymCallResult refers to the call by that
// address.
CallFact ce_call(std::uint32_t address, std::optional<std::string> name, std::vector<CallArgument> arguments,
                 Register result = d(0)) {
  CallFact call;
  call.address = address;
  call.name = std::move(name);
  call.arguments = std::move(arguments);
  call.result = ValueLocation{LocationRegister{result}};
  call.result_type = CTypeInteger{4, true};
  return call;
}

// The callee at $2000 that pushes its two stack arguments, calls `helper`
// at $2008 and returns at $2010 what the helper left in D0.
RoutineFlow ce_forwarder(const std::string& helper, std::int64_t first = 4, std::int64_t second = 8) {
  // `first` and `second` are the entry-stack offsets that the helper's two arguments are read
  // from. With 4 and 8 the callee passes its own arguments on in order; with 8 and 4 it swaps
  // them. The evidence addresses follow the C order of pushes, the last argument first: 0x2000 for
  // the second, 0x2004 for the first.
  RoutineFlow flow;
  flow.address = 0x2000;
  flow.calls.push_back(ce_call(0x2008, helper,
                               {ce_stack_argument(4, val(SymEntryStack{first}, 4, {0x2004})),
                                ce_stack_argument(8, val(SymEntryStack{second}, 4, {0x2000}))}));
  // The exit value holds no number, just a reference to the call at 0x2008 and the register D0.
  // Both have to fit the call recorded above, or the value leads nowhere. The exit address also
  // has to go with the entry in `returns`.
  flow.exits.push_back(ExitValue{0x2010, d(0), val(SymCallResult{0x2008, d(0)}, 4, {0x2008})});
  flow.returns = {0x2010};
  flow.preserves_stack = true;
  return flow;
}

// Wraps one flow as a unit of a single routine. The address is copied out before the flow is moved
// into the record.
std::vector<RoutineRecord> ce_unit(RoutineFlow flow) {
  RoutineRecord routine;
  routine.address = flow.address;
  routine.name = "callee";
  routine.c_facts = std::move(flow);
  return {std::move(routine)};
}

// A call at $1000 of the routine at $2000 with the given stack arguments.
CallFact ce_caller_call(std::vector<CallArgument> arguments) {
  // The target equals the address that ce_forwarder gives its flow, which is how the evaluation
  // gets from the call to the callee. An operator in the answer then has to come from the helper
  // inside, since "callee" is no helper name.
  CallFact call = ce_call(0x1000, "callee", std::move(arguments));
  call.target = 0x2000;
  return call;
}

// Multiplication, division and remainder names are found inside longer names, as "xCXM33" and
// "umodsi3" show, and case counts: "LMUL" has no operator. Addition is stricter: "_ladd" and
// "ladd" are accepted, but "__ladd" and "ladd2" are not.
TEST(CallEvaluation, HelperOperatorsByName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"_lmul", "*"},     {"__mulsi3", "*"},  {"CXM33", "*"},      {"xCXM33", "*"},    {"ulmul", "*"},
      {"__divsi3", "/"},  {"CXD33", "/"},     {"_CXD22", "/"},     {"uldiv", "/"},     {"_lmod", "%"},
      {"umodsi3", "%"},   {"_ladd", "+"},     {"ladd", "+"},       {"__ladd", {}},     {"ladd2", {}},
      {"", {}},           {"CXM3", {}},       {"LMUL", {}},        {"strcpy", {}},
      // The rules are tried in order: a multiplication first.
      {"muldiv", "*"},    {"divmod", "/"},
  };
  for (const auto& [name, expected] : cases) {
    // The operator is copied into an optional string so that both sides have one type; a missing
    // operator stays nullopt.
    const auto op = runtime_helper_operator(name);
    EXPECT_EQ(op ? std::optional<std::string>(*op) : std::nullopt, expected) << name;
  }
}

// When the flow analysis has already folded the call, the value is taken from the call record and
// the callee is not looked up. The operator needs exactly two arguments. With two arguments and no
// name rule to decide, the answer is "%".
TEST(CallEvaluation, TheCallsOwnEvaluatedResult) {
  struct Case {
    const char* what;
    std::optional<std::string> name;
    std::size_t arguments;
    bool user_declared;
    CallOperation expected;
  };
  const std::vector<Case> cases = {
      {"two arguments", "_lmul", 2, false, {"*", 12}},
      {"three arguments", "_lmul", 3, false, {std::nullopt, 12}},
      {"one argument", "_lmul", 1, false, {std::nullopt, 12}},
      {"a name without a rule", "_rem", 2, false, {"%", 12}},
      {"no name", std::nullopt, 2, false, {"%", 12}},
      {"a user-declared callee", "_ldiv", 2, true, {"/", 12}},
  };
  for (const Case& c : cases) {
    // Each argument is the same constant 3 at offset 4, so no operator applied to them gives 12: 3
    // * 3 is 9 and 3 / 3 is 1. An expected 12 can come from nowhere but evaluated_result.
    CallFact call = ce_call(0x1000, c.name, std::vector<CallArgument>(c.arguments, ce_stack_argument(4, ce_const(3))));
    call.evaluated_result = 12;
    // A user's declaration does not hide a result that is already folded. It does stop the
    // evaluation through the callee's flow, as CalleesThatGiveNoAnswer shows.
    call.user_declared = c.user_declared;
    // No routine at all: the call's own result is enough.
    EXPECT_EQ(evaluate_call_operation({}, call), c.expected) << c.what;
  }
}

// Follows the whole path: the call's target selects the routine, its exit value points to the
// inner helper call, that call's arguments are entry-stack reads, and these are replaced with the
// caller's constants before the helper is computed.
TEST(CallEvaluation, ThroughAForwardingCallee) {
  const auto unit = ce_unit(ce_forwarder("_ldiv"));
  // Entry offset 4 becomes 84 and offset 8 becomes 2, so the helper gives 84 / 2 = 42. The "/" is
  // reported as well because the callee hands both arguments on unchanged and in order.
  EXPECT_EQ(evaluate_call_operation(unit, ce_caller_call({ce_stack_argument(4, ce_const(84)),
                                                          ce_stack_argument(8, ce_const(2))})),
            (CallOperation{"/", 42}));
  // Constants are unsigned bit patterns, read as signed at their width: 0xFFFFFFFE is -2. The
  // quotient of 7 and -2 is -3.5, which is cut toward zero to -3, as C division does; rounding
  // down would give -4.
  EXPECT_EQ(evaluate_call_operation(unit, ce_caller_call({ce_stack_argument(4, ce_const(7)),
                                                          ce_stack_argument(8, ce_const(0xFFFFFFFEu))})),
            (CallOperation{"/", -3}));
  // A zero divisor has no quotient.
  EXPECT_EQ(evaluate_call_operation(unit, ce_caller_call({ce_stack_argument(4, ce_const(7)),
                                                          ce_stack_argument(8, ce_const(0))})),
            std::nullopt);
  // Three arguments: the value, but the call is no longer one operation.
  EXPECT_EQ(evaluate_call_operation(unit, ce_caller_call({ce_stack_argument(4, ce_const(84)),
                                                          ce_stack_argument(8, ce_const(2)),
                                                          ce_stack_argument(12, ce_const(5))})),
            (CallOperation{std::nullopt, 42}));

  // A callee that swaps its arguments computes 2 / 84 and is no forwarder.
  EXPECT_EQ(evaluate_call_operation(ce_unit(ce_forwarder("_ldiv", 8, 4)),
                                    ce_caller_call({ce_stack_argument(4, ce_const(84)),
                                                    ce_stack_argument(8, ce_const(2))})),
            (CallOperation{std::nullopt, 0}));
  // Arguments in registers are matched by register.
  RoutineFlow in_registers = ce_forwarder("__mulsi3");
  // The helper still takes its arguments on the stack, but their values now come from what the
  // callee received in D1 and A0. The call keeps its address 0x2008, so the exit value still finds
  // it, and 6 * 7 gives 42.
  in_registers.calls[0].arguments = {ce_stack_argument(4, val(SymEntryRegister{d(1)})),
                                     ce_stack_argument(8, val(SymEntryRegister{a(0)}))};
  EXPECT_EQ(evaluate_call_operation(ce_unit(in_registers),
                                    ce_caller_call({ce_register_argument(d(1), ce_const(6)),
                                                    ce_register_argument(a(0), ce_const(7))})),
            (CallOperation{"*", 42}));
  // The caller puts the second value in A1 while the callee reads A0. No argument supplies A0, and
  // one operand without a value leaves the whole call without an answer.
  EXPECT_EQ(evaluate_call_operation(ce_unit(in_registers),
                                    ce_caller_call({ce_register_argument(d(1), ce_const(6)),
                                                    ce_register_argument(a(1), ce_const(7))})),
            std::nullopt);
}

// Each case starts from a callee and a call that do give an answer and changes one fact, so a
// nullopt can be traced to that fact.
TEST(CallEvaluation, CalleesThatGiveNoAnswer) {
  // The callee is taken by value, so a case cannot disturb the flow that a later one copies.
  // `routine_incomplete` marks the routine record, which is a separate flag from the one inside
  // its flow.
  const auto answer = [](RoutineFlow callee, CallFact call, bool routine_incomplete = false) {
    auto unit = ce_unit(std::move(callee));
    unit[0].incomplete = routine_incomplete;
    return evaluate_call_operation(unit, call);
  };
  const CallFact call = ce_caller_call({ce_stack_argument(4, ce_const(84)), ce_stack_argument(8, ce_const(2))});
  const CallOperation quotient{"/", 42};
  // This has to hold before the negative cases mean anything: if the unchanged pair already
  // failed, each nullopt below would pass for the wrong reason. ASSERT therefore ends the test
  // here.
  ASSERT_EQ(answer(ce_forwarder("_ldiv"), call), quotient);

  // Exits that leave the same value with other evidence still agree.
  RoutineFlow same = ce_forwarder("_ldiv");
  // Builds a second way out of the callee. The exit at 0x2020 needs its own entry in `returns`,
  // because the number of exit values is checked against the number of returns.
  same.exits.push_back(same.exits[0]);
  same.exits[1].at = 0x2020;
  same.exits[1].value.evidence = {0x2018};
  same.returns.push_back(0x2020);
  EXPECT_EQ(answer(same, call), quotient);

  RoutineFlow different = same;
  // The first exit still leaves the quotient and the second leaves 0. Which one the call takes is
  // not known, so neither may be reported.
  different.exits[1].value = ce_const(0);
  EXPECT_EQ(answer(different, call), std::nullopt) << "two exits, two values";
  RoutineFlow wider = same;
  // Width is part of the value: the same call result seen as 4 bytes at one exit and 2 bytes at
  // the other could stand for different numbers.
  wider.exits[1].value.bytes = 2;
  EXPECT_EQ(answer(wider, call), std::nullopt) << "two exits, two widths";
  RoutineFlow one_value = ce_forwarder("_ldiv");
  // Two returns but one known exit value: what D0 holds at 0x2020 is not known, so the value at
  // 0x2010 cannot speak for the routine.
  one_value.returns.push_back(0x2020);
  EXPECT_EQ(answer(one_value, call), std::nullopt) << "two returns, one D0";
  RoutineFlow other_register = ce_forwarder("_ldiv");
  // The call expects its result in D0. An exit value known for D1 says nothing about that
  // register, even though the count of exits still fits.
  other_register.exits[0].reg = d(1);
  EXPECT_EQ(answer(other_register, call), std::nullopt) << "the value is in D1";
  RoutineFlow incomplete = ce_forwarder("_ldiv");
  // An incomplete flow may lack further exits, so agreement among the known ones proves nothing.
  // The routine's own flag has the same effect in the next check.
  incomplete.incomplete = true;
  EXPECT_EQ(answer(incomplete, call), std::nullopt) << "incomplete flow";
  EXPECT_EQ(answer(ce_forwarder("_ldiv"), call, true), std::nullopt) << "incomplete routine";
  RoutineFlow no_return = ce_forwarder("_ldiv");
  // The exit value is still recorded, but with no return there is no point at which the caller
  // would receive it.
  no_return.returns.clear();
  EXPECT_EQ(answer(no_return, call), std::nullopt) << "no return";

  CallFact user = call;
  // With a contract declared by the user, the callee's flow is not used to work out a value.
  user.user_declared = true;
  EXPECT_EQ(answer(ce_forwarder("_ldiv"), user), std::nullopt) << "user-declared contract";
  CallFact no_target = call;
  no_target.target.reset();
  EXPECT_EQ(answer(ce_forwarder("_ldiv"), no_target), std::nullopt) << "no target";
  CallFact elsewhere = call;
  // 0x2002 lies inside the callee, which starts at 0x2000. A routine is found by its exact start
  // address, so a call into its middle finds none.
  elsewhere.target = 0x2002;
  EXPECT_EQ(answer(ce_forwarder("_ldiv"), elsewhere), std::nullopt) << "no routine there";
  CallFact pair = call;
  // An answer is one number from one register; a result spread over D0 and D1 is not put together.
  pair.result = ValueLocation{LocationRegisters{{d(0), d(1)}}};
  EXPECT_EQ(answer(ce_forwarder("_ldiv"), pair), std::nullopt) << "a result in two registers";
  CallFact unknown_argument = call;
  // The dividend 84 is still known, but without the divisor there is no quotient.
  unknown_argument.arguments[1].value = val(SymUnknown{});
  EXPECT_EQ(answer(ce_forwarder("_ldiv"), unknown_argument), std::nullopt) << "an unknown argument";

  auto without_flow = ce_unit(ce_forwarder("_ldiv"));
  // The routine record is still there with its address and name; what is gone is the optional
  // flow, which holds the exit values and the inner calls.
  without_flow[0].c_facts.reset();
  EXPECT_EQ(evaluate_call_operation(without_flow, call), std::nullopt) << "no flow";
}

// The second argument is the number of returns. There is a common value when there is at least one
// exit, as many exits as returns, and the same value at each of them.
TEST(CallEvaluation, CommonExitValues) {
  const ExitValue one{0x10, d(0), val(SymEntryStack{4}, 4, {0x2})};
  ExitValue other_evidence = one;
  other_evidence.value.evidence = {0x8};
  // Inside an arithmetic value evidence is part of the operand.
  const ExitValue sum{0x10, d(0), val(SymArithmetic{"add", val(SymEntryStack{4}, 4, {0x2}), ce_const(1)})};
  ExitValue sum_other = sum;
  // This must change the copy alone. The last expectation needs `sum` to keep its evidence 0x2, so
  // copying an arithmetic value has to copy its operands and not share them.
  std::get<SymArithmetic>(sum_other.value.kind).left->evidence = {0x8};
  // The evidence of the value itself is left out of the comparison, and the value expected back is
  // that of the first exit.
  EXPECT_EQ(common_exit_value(std::vector{one, other_evidence}, 2), one.value);
  EXPECT_EQ(common_exit_value(std::vector{one}, 1), one.value);
  EXPECT_EQ(common_exit_value(std::vector{one}, 2), std::nullopt);
  // More exits than returns is refused just like fewer: the two counts have to be equal.
  EXPECT_EQ(common_exit_value(std::vector{one, one}, 1), std::nullopt);
  // No exits and no returns do have equal counts, but there is no value to give back.
  EXPECT_EQ(common_exit_value(std::vector<ExitValue>{}, 0), std::nullopt);
  EXPECT_EQ(common_exit_value(std::vector{sum, sum}, 2), sum.value);
  EXPECT_EQ(common_exit_value(std::vector{sum, sum_other}, 2), std::nullopt);
}

// The function answers with the very pointer it was given, or null, so these checks compare
// pointers. What counts is that the inner call's two arguments are the values the callee received
// in the places of `first` and `second`, in that order.
TEST(CallEvaluation, ForwardedHelperCalls) {
  const RoutineFlow flow = ce_forwarder("_ldiv");
  const CallFact* inner = &flow.calls[0];
  const CallArgument first = ce_stack_argument(4, ce_const(1));
  const CallArgument second = ce_stack_argument(8, ce_const(2));
  EXPECT_EQ(forwarded_helper_call(inner, first, second), inner);
  EXPECT_EQ(forwarded_helper_call(nullptr, first, second), nullptr);
  // The inner call's first argument reads entry offset 4, while the argument now given first lies
  // at 8. This is the check that denies a callee with swapped arguments its operator.
  EXPECT_EQ(forwarded_helper_call(inner, second, first), nullptr);
  // The first argument is passed in D0, but the inner call reads the stack at offset 4.
  EXPECT_EQ(forwarded_helper_call(inner, ce_register_argument(d(0), ce_const(1)), second), nullptr);
  CallFact three = *inner;
  // The two leading arguments still fit; the third one alone makes the call no plain two-operand
  // operation.
  three.arguments.push_back(three.arguments[0]);
  EXPECT_EQ(forwarded_helper_call(&three, first, second), nullptr);
  CallFact constants = *inner;
  // The constant 8 must not be taken for a read of entry offset 8: the number is the same, the
  // kind of value is not.
  constants.arguments[1].value = ce_const(8);
  EXPECT_EQ(forwarded_helper_call(&constants, first, second), nullptr);
}

// Evaluates single values against a fixed callee and fixed caller arguments. The callee's calls
// are found by the address in a SymCallResult, and each one after the first lacks something.
TEST(CallEvaluation, ValuesWithTheCallersArguments) {
  RoutineFlow callee;
  // The one complete call: entry offset 4 holds 41, and 41 * 3 gives the 123 expected for "a
  // helper's result".
  callee.calls.push_back(ce_call(0x2008, "__mulsi3",
                                 {ce_stack_argument(4, val(SymEntryStack{4})), ce_stack_argument(8, ce_const(3))}));
  // One argument is too few for a multiplication. The result is placed in D1 so that asking for D1
  // fails for the missing argument and not for a wrong register.
  callee.calls.push_back(ce_call(0x200E, "__mulsi3", {ce_stack_argument(4, val(SymEntryStack{4}))}, d(1)));
  // Both operands are known, but without a name there is no telling which operation to apply.
  callee.calls.push_back(ce_call(0x2014, std::nullopt,
                                 {ce_stack_argument(4, ce_const(2)), ce_stack_argument(8, ce_const(3))}));
  callee.calls.push_back(ce_call(0x201A, "__mulsi3",
                                 {ce_stack_argument(4, ce_const(2)), ce_stack_argument(8, val(SymUnknown{}))}));
  // Register arguments are read as signed at their own width: 0xFFFF in 2 bytes is -1, and 0x180
  // in 1 byte keeps 0x80, which is -128. No argument is passed in D3; it occurs just as the
  // non-constant value of the first argument at offset 8.
  const std::vector<CallArgument> arguments = {
      ce_stack_argument(4, ce_const(41)),
      ce_stack_argument(8, val(SymEntryRegister{d(3)})),
      ce_stack_argument(8, ce_const(5)),
      ce_register_argument(d(1), ce_const(0xFFFF, 2)),
      ce_register_argument(d(2), ce_const(0x180, 1)),
  };
  // `bytes` is the width of the result. At width 1, 0 - 1 leaves 0xFF, which reads as -1.
  const auto arith = [](const char* op, SymbolicValue l, SymbolicValue r, std::uint8_t bytes = 4) {
    return val(SymArithmetic{op, std::move(l), std::move(r)}, bytes);
  };
  const SymbolicValue first = val(SymEntryStack{4});
  struct Case {
    const char* what;
    SymbolicValue value;
    std::optional<std::int64_t> expected;
  };
  // Arithmetic is cut to its width and then read as signed: 0x7FFFFFFF + 1 becomes 0x80000000, or
  // -2147483648. In the "and" case 41 is 0x29, and masking it with 0xF leaves 9. Operands of
  // "multiply" are constants here, yet the operation itself has no folding rule; products come
  // from helper calls.
  const std::vector<Case> cases = {
      {"argument plus 1", arith("add", first, ce_const(1)), 42},
      {"width-1 $FF", ce_const(0xFF, 1), -1},
      {"width-2 $8000", ce_const(0x8000, 2), -32768},
      {"a 4-byte constant", ce_const(0xFFFFFFFFu), -1},
      {"wrap-around", arith("add", ce_const(0x7FFFFFFF), ce_const(1)), -2147483648LL},
      {"width-1 difference", arith("subtract", ce_const(0), ce_const(1), 1), -1},
      {"or", arith("or", ce_const(0xF0), ce_const(0x0F)), 0xFF},
      {"and", arith("and", first, ce_const(0xF)), 9},
      {"eor", arith("eor", ce_const(6), ce_const(3)), 5},
      {"xor", arith("xor", ce_const(6), ce_const(3)), 5},
      {"an operation never folded", arith("multiply", ce_const(6), ce_const(3)), std::nullopt},
      {"an unknown operand", arith("add", val(SymUnknown{}), ce_const(3)), std::nullopt},
      // The first argument at offset 8 is not a constant: the later one at
      // the same offset does not count.
      {"entry stack 8", val(SymEntryStack{8}), std::nullopt},
      {"entry stack 12, no argument", val(SymEntryStack{12}), std::nullopt},
      {"D1 at the argument's width", val(SymEntryRegister{d(1)}), -1},
      {"D2 at the argument's width", val(SymEntryRegister{d(2)}), -128},
      {"D3, no argument", val(SymEntryRegister{d(3)}), std::nullopt},
      {"a helper's result", val(SymCallResult{0x2008, d(0)}), 123},
      {"a result the helper does not leave there", val(SymCallResult{0x2008, d(1)}), std::nullopt},
      {"a helper with one argument", val(SymCallResult{0x200E, d(1)}), std::nullopt},
      {"an unnamed call", val(SymCallResult{0x2014, d(0)}), std::nullopt},
      {"an unknown inner argument", val(SymCallResult{0x201A, d(0)}), std::nullopt},
      {"no call there", val(SymCallResult{0x2000, d(0)}), std::nullopt},
      {"memory", val(SymMemory{0x400}), std::nullopt},
      {"an address", val(SymAddress{0x400}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate_with_call_arguments(c.value, arguments, callee), c.expected) << c.what;
  }
}

// A chain of `depth` calls of __mulsi3 at $3000, $3002, ...: the first
// multiplies 1 by 2, each other one the result before by 2.
RoutineFlow ce_chain(std::size_t depth) {
  RoutineFlow flow;
  for (std::size_t i = 0; i < depth; ++i) {
    const auto at = static_cast<std::uint32_t>(0x3000 + 2 * i);
    // The link to the call before goes by address, two bytes lower. Call i therefore yields 2 to
    // the power i + 1: 2 at $3000, 4 at $3002, and so on.
    SymbolicValue left = i == 0 ? ce_const(1) : val(SymCallResult{at - 2, d(0)});
    flow.calls.push_back(ce_call(at, "__mulsi3", {ce_stack_argument(4, left), ce_stack_argument(8, ce_const(2))}));
  }
  return flow;
}

// The indexes 15 and 16 and the number 65536 are written for a limit of 16 nested results, so a
// change of kMaxNestedCallResults has to change them too.
TEST(CallEvaluation, NestedCallResultsStopAtTheirLimit) {
  const RoutineFlow sixteen = ce_chain(kMaxNestedCallResults);
  // The last of sixteen calls has index 15 and needs all sixteen results: 2 to the power 16 is
  // 65536.
  EXPECT_EQ(evaluate_with_call_arguments(val(SymCallResult{0x3000 + 2 * 15, d(0)}), {}, sixteen), 65536);
  const RoutineFlow seventeen = ce_chain(kMaxNestedCallResults + 1);
  // The same value still works out in the longer flow. The limit counts the results nested under
  // the value asked for, not the calls in the routine.
  EXPECT_EQ(evaluate_with_call_arguments(val(SymCallResult{0x3000 + 2 * 15, d(0)}), {}, seventeen), 65536);
  // One level more gives no answer at all, instead of 131072 or a partial product.
  EXPECT_EQ(evaluate_with_call_arguments(val(SymCallResult{0x3000 + 2 * 16, d(0)}), {}, seventeen), std::nullopt);

  // A call in a loop that takes its own result: the chain never ends.
  RoutineFlow loop;
  // Without the limit this evaluation would not end. Both operands lead back to the call, so the
  // work could also double at each level if the second were still tried after the first had
  // failed.
  loop.calls.push_back(ce_call(0x3000, "__mulsi3",
                               {ce_stack_argument(4, val(SymCallResult{0x3000, d(0)})),
                                ce_stack_argument(8, val(SymCallResult{0x3000, d(0)}))}));
  EXPECT_EQ(evaluate_with_call_arguments(val(SymCallResult{0x3000, d(0)}), {}, loop), std::nullopt);
}

// GCC's q (int a, int b) { return a / b; } at -m68000: two pushes of its
// own stack arguments, JSR __divsi3, ADDQ.L #8,SP, RTS; and a caller's
// q (84, 2).
TEST(CallEvaluation, GccDivisionThroughItsHelper) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // `noipa` keeps GCC from inlining q or carrying the constants 84 and 2 into it. Otherwise r
  // could simply return 42 and contain no call to evaluate.
  const std::string source =
      "__attribute__((noipa)) int q(int a, int b) { return a / b; }\n"
      "int r(void) { return q(84, 2); }\n";
  const auto c_file = scratch / "q.c";
  ASSERT_TRUE(vq::testing::write_file(
      c_file, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));

  const auto int_at = [](const char* name, std::uint16_t offset) {
    return ContractParameter{name, CTypeInteger{4, true}, ParameterDirection::In,
                             ValueLocation{LocationStack{offset, 4, 4}}, false};
  };
  // One contract serves both q and __divsi3: each takes two 4-byte ints at offsets 4 and 8 and
  // returns one in D0. D0, D1, A0 and A1 are the registers that GCC lets a called function change
  // on this processor.
  const auto contract = [&](const char* name) {
    FunctionContract c;
    c.name = name;
    c.parameters = std::vector{int_at("a", 4), int_at("b", 8)};
    c.result_type = CTypeInteger{4, true};
    c.result = ValueLocation{LocationRegister{d(0)}};
    c.clobbers = std::vector{d(0), d(1), a(0), a(1)};
    c.preserves_stack = true;
    c.effects_known = true;
    c.source = "written by the test";
    return c;
  };

  // The 68000 has no 32-bit division, so GCC calls its helper there; the 68020 divides with one
  // instruction. The same source thus gives a forwarding callee and one without calls.
  for (const char* cpu : {"68000", "68020"}) {
    const auto object_file = scratch / fmt::format("q-{}.o", cpu);
    ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc -m{} -O2 -c -o {} {}", cpu,
                                                   vq::testing::shell_quote(object_file.string()),
                                                   vq::testing::shell_quote(c_file.string()))));
    const auto bytes = vq::testing::read_file(object_file);
    ASSERT_TRUE(bytes);
    const auto object = load_elf_object(*bytes);
    ASSERT_TRUE(object);
    // Both objects are read with the 68030 model, which also knows the 68020's DIVS.L.
    auto analysis = analyse_object_code(*object, vq::m68k::CpuModel::M68030, vq::m68k::FpuKind::None);
    ASSERT_EQ(analysis.size(), 1u);
    FunctionDiscovery& unit = analysis[0];
    const auto q = std::ranges::find(unit.routines, std::string("q"), &RoutineRecord::name);
    const auto r = std::ranges::find(unit.routines, std::string("r"), &RoutineRecord::name);
    ASSERT_NE(q, unit.routines.end());
    ASSERT_NE(r, unit.routines.end());
    // The call from r reaches q at an address inside the object, so q's contract is found by
    // address. The helper is not defined in this object and is known by its symbol name alone.
    const ContractsByAddress by_address{{q->address, contract("q")}};
    const ContractsByName by_name{{"__divsi3", contract("__divsi3")}};
    std::vector<RoutineFlow> flows = analyse_unit_flows(unit, by_address, by_name);
    ASSERT_EQ(flows.size(), unit.routines.size());
    // Flows come back in the order of the routines and are paired by index, hence the size check
    // before. They are stored in place without resizing the vector, so the iterators q and r stay
    // valid.
    for (std::size_t i = 0; i < flows.size(); ++i) unit.routines[i].c_facts = std::move(flows[i]);
    const RoutineFlow& q_flow = *q->c_facts;
    const RoutineFlow& r_flow = *r->c_facts;
    ASSERT_EQ(r_flow.calls.size(), 1u) << cpu;
    const CallFact& call = r_flow.calls[0];
    ASSERT_EQ(call.target, q->address) << cpu;
    ASSERT_EQ(call.arguments.size(), 2u) << cpu;
    EXPECT_EQ(call.arguments[0].value.kind, SymbolicValueKind{SymConstant{84}}) << cpu;
    EXPECT_EQ(call.arguments[1].value.kind, SymbolicValueKind{SymConstant{2}}) << cpu;
    // The call to q is not folded by the flow analysis itself, so the answer below has to come
    // through q's exit value.
    EXPECT_FALSE(call.evaluated_result) << cpu;
    const auto answer = evaluate_call_operation(unit.routines, call);
    // `cpu` is a plain character pointer; the string_view makes this compare the text and not two
    // addresses.
    if (std::string_view(cpu) == "68000") {
      ASSERT_EQ(q->instructions.size(), 5u);
      ASSERT_EQ(q_flow.calls.size(), 1u);
      EXPECT_EQ(q_flow.calls[0].name, "__divsi3");
      // Inside q the operands are its own parameters a and b, with no constants to fold. The 84
      // and 2 come in when r's call is evaluated.
      EXPECT_FALSE(q_flow.calls[0].evaluated_result);
      EXPECT_FALSE(q_flow.incomplete);
      EXPECT_EQ(answer, (CallOperation{"/", 42}));
    } else {
      // DIVS.L: the division is done inline, and no call says "/".
      EXPECT_TRUE(q_flow.calls.empty());
      // Either no answer or a bare value is accepted for the inline division; what may not appear
      // is an operator.
      EXPECT_TRUE(!answer || !answer->op);
    }
  }
}

}  // namespace
}  // namespace zuviz
