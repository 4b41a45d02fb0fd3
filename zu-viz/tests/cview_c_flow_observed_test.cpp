// Contracts written from what a routine's flow record shows: parameters from
// its reads, names and types from the arguments it passes on, output ranges
// and global writes from its stores, the result from its exits, and the
// flows that support no contract at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "c_flow_fixtures.hpp"
#include "cview/c_flow_observed.hpp"

namespace zuviz {
namespace {

using namespace c_flow_testing;

// A balanced routine with one return at $120.
RoutineFlow observed_flow() {
  RoutineFlow flow;
  flow.address = 0x100;
  flow.returns = {0x120};
  flow.preserves_stack = true;
  return flow;
}

void reads(RoutineFlow& flow, SymbolicValueKind kind, std::uint8_t bytes, bool pointer = false) {
  flow.inputs.push_back(InputFact{0x104, val(std::move(kind), bytes, {0x104}), pointer});
}

void stores(RoutineFlow& flow, SymbolicValue destination, std::optional<std::uint32_t> bytes, bool exact = true,
            std::optional<SymbolicValue> length = std::nullopt) {
  flow.writes.push_back(MemoryWrite{0x108, std::move(destination), bytes, std::move(length), exact, std::nullopt,
                                    std::nullopt});
}

SymbolicValue plus(SymbolicValue left, std::uint32_t constant) {
  return val(SymArithmetic{"add", std::move(left), val(SymConstant{constant})});
}

ContractParameter stack_parameter(std::string name, CType ty, ParameterDirection direction, std::uint16_t offset,
                                  std::uint8_t bytes) {
  return ContractParameter{std::move(name), std::move(ty), direction,
                           ValueLocation{LocationStack{offset, bytes, bytes}}, false};
}

TEST(CFlowObserved, ParametersResultAndProfile) {
  RoutineFlow flow = observed_flow();
  reads(flow, SymEntryStack{4}, 4);
  reads(flow, SymEntryStack{8}, 2);
  reads(flow, SymEntryStack{4}, 4);  // a second read of the same slot adds nothing
  flow.exits.push_back(ExitValue{0x120, d(0), val(SymArithmetic{"add", val(SymEntryStack{4}), val(SymEntryStack{8})})});
  flow.may_clobber = {d(0)};
  const auto contract = contract_from_observed_machine("add", flow);
  ASSERT_TRUE(contract);
  const std::vector<ContractParameter> expected{
      stack_parameter("stack+4", CTypeInteger{4, std::nullopt}, ParameterDirection::Unknown, 4, 4),
      stack_parameter("stack+8", CTypeInteger{2, std::nullopt}, ParameterDirection::Unknown, 8, 2)};
  EXPECT_EQ(contract->parameters, expected);
  EXPECT_EQ(contract->result, ValueLocation{LocationRegister{d(0)}});
  EXPECT_EQ(contract->result_type, (CType{CTypeInteger{4, std::nullopt}}));
  EXPECT_EQ(contract->name, "add");
  EXPECT_FALSE(contract->purpose);
  EXPECT_EQ(contract->source, kObservedContractSource);
  EXPECT_EQ(contract->source.size(), 85u);
  EXPECT_TRUE(contract->machine_observed);
  EXPECT_TRUE(contract->preserves_stack);
  EXPECT_FALSE(contract->non_returning);
  EXPECT_FALSE(contract->variadic);
  EXPECT_TRUE(contract->effects_known);
  EXPECT_EQ(contract->clobbers, std::vector<Register>{d(0)});
  AbiProfile plain;
  plain.name = "observed machine contract";
  plain.stack_alignment = 2;
  EXPECT_EQ(contract->abi, plain);

  // Registers come after the stack slots: data, address, then floating
  // point, each by number.
  RoutineFlow registers = observed_flow();
  reads(registers, SymEntryRegister{a(1)}, 4);
  reads(registers, SymEntryRegister{Register{RegisterBank::Float, 2}}, 12);
  reads(registers, SymEntryRegister{d(3)}, 2);
  reads(registers, SymEntryStack{0}, 4);
  reads(registers, SymEntryRegister{d(3)}, 4);  // a register keeps its first width
  const auto ordered = contract_from_observed_machine("r", registers);
  ASSERT_TRUE(ordered && ordered->parameters);
  std::vector<std::string> names;
  for (const ContractParameter& p : *ordered->parameters) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"stack+0", "D3", "A1", "FP2"}));
  EXPECT_EQ((*ordered->parameters)[1].ty, (CType{CTypeInteger{2, std::nullopt}}));
  EXPECT_EQ((*ordered->parameters)[3].location, (ValueLocation{LocationRegister{Register{RegisterBank::Float, 2}}}));
}

// Flows that give no contract, each beside the nearest flow that does.
TEST(CFlowObserved, FlowsWithoutAContract) {
  struct Case {
    const char* what;
    RoutineFlow flow;
    bool contract;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, bool expected, auto&& change) {
    RoutineFlow flow = observed_flow();
    change(flow);
    cases.push_back({what, std::move(flow), expected});
  };
  add("balanced", true, [](RoutineFlow&) {});
  add("unbalanced and returning", false, [](RoutineFlow& f) { f.preserves_stack = false; });
  add("unbalanced, never returns", true, [](RoutineFlow& f) {
    f.preserves_stack = false;
    f.non_returning = true;
  });
  add("one slot as word and as long", false, [](RoutineFlow& f) {
    reads(f, SymEntryStack{4}, 2);
    reads(f, SymEntryStack{4}, 4);
  });
  add("input that is no incoming value", false, [](RoutineFlow& f) { reads(f, SymMemory{0x1000}, 4); });
  add("negative incoming offset", false, [](RoutineFlow& f) { reads(f, SymEntryStack{-4}, 4); });
  add("offset past 65535", false, [](RoutineFlow& f) { reads(f, SymEntryStack{65536}, 2); });
  add("offset 65533, two bytes", true, [](RoutineFlow& f) { reads(f, SymEntryStack{65533}, 2); });
  add("offset 65534, two bytes: ends past the stack offsets", false,
      [](RoutineFlow& f) { reads(f, SymEntryStack{65534}, 2); });
  add("overlapping slots", false, [](RoutineFlow& f) {
    reads(f, SymEntryStack{4}, 4);
    reads(f, SymEntryStack{6}, 2);
  });
  add("adjacent slots", true, [](RoutineFlow& f) {
    reads(f, SymEntryStack{4}, 2);
    reads(f, SymEntryStack{6}, 2);
  });
  add("32 parameters", true, [](RoutineFlow& f) {
    for (std::int64_t k = 0; k < 32; ++k) reads(f, SymEntryStack{4 + 2 * k}, 2);
  });
  add("33 parameters", false, [](RoutineFlow& f) {
    for (std::int64_t k = 0; k < 33; ++k) reads(f, SymEntryStack{4 + 2 * k}, 2);
  });
  for (const Case& c : cases) EXPECT_EQ(contract_from_observed_machine("f", c.flow).has_value(), c.contract) << c.what;

  RoutineFlow never = observed_flow();
  never.preserves_stack = false;
  never.non_returning = true;
  never.returns.clear();
  const auto stops = contract_from_observed_machine("stop", never);
  ASSERT_TRUE(stops);
  EXPECT_TRUE(stops->non_returning);
  EXPECT_FALSE(stops->preserves_stack);
}

TEST(CFlowObserved, NamesAndTypesFromCallArguments) {
  RoutineFlow flow = observed_flow();
  reads(flow, SymEntryRegister{a(0)}, 4);
  reads(flow, SymEntryStack{4}, 4, true);  // read through: a buffer read in
  reads(flow, SymEntryRegister{d(1)}, 4);
  CallFact call;
  call.address = 0x110;
  const CType string_type = CTypePointer{PointerRole::String};
  call.arguments = {
      CallArgument{"s", ParameterDirection::In, string_type, ValueLocation{}, val(SymEntryRegister{a(0)})},
      CallArgument{"dst", ParameterDirection::Out, CTypePointer{PointerRole::Buffer}, ValueLocation{},
                   val(SymEntryStack{4})},
      // Not an incoming value as such: names nothing.
      CallArgument{"n", ParameterDirection::In, CTypeInteger{2, true}, ValueLocation{},
                   plus(val(SymEntryRegister{d(1)}), 1)},
  };
  flow.calls.push_back(call);
  const auto contract = contract_from_observed_machine("wrap", flow);
  ASSERT_TRUE(contract && contract->parameters);
  const auto& p = *contract->parameters;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].name, "dst");
  EXPECT_EQ(p[0].direction, ParameterDirection::InOut);  // read in, written out
  EXPECT_EQ(p[1].name, "D1");
  EXPECT_EQ(p[1].ty, (CType{CTypeInteger{4, std::nullopt}}));
  EXPECT_EQ(p[2], (ContractParameter{"s", string_type, ParameterDirection::In,
                                     ValueLocation{LocationRegister{a(0)}}, false}));

  // Each call merges its argument's direction into the parameter's; the
  // last one names and types it.
  using D = ParameterDirection;
  const D all[] = {D::Unknown, D::In, D::Out, D::InOut};
  const D merged[4][4] = {{D::Unknown, D::In, D::Out, D::InOut},
                          {D::In, D::In, D::InOut, D::InOut},
                          {D::Out, D::InOut, D::Out, D::InOut},
                          {D::InOut, D::In, D::Out, D::InOut}};
  for (std::size_t first = 0; first < 4; ++first) {
    for (std::size_t second = 0; second < 4; ++second) {
      RoutineFlow twice = observed_flow();
      reads(twice, SymEntryRegister{d(2)}, 4);
      for (const auto& [direction, name] : {std::pair{all[first], "x"}, std::pair{all[second], "y"}}) {
        CallFact c;
        c.arguments = {CallArgument{name, direction, CTypeInteger{1, false}, ValueLocation{},
                                    val(SymEntryRegister{d(2)})}};
        twice.calls.push_back(c);
      }
      const auto made = contract_from_observed_machine("m", twice);
      ASSERT_TRUE(made && made->parameters && made->parameters->size() == 1);
      EXPECT_EQ(made->parameters->front().direction, merged[first][second]) << first << "," << second;
      EXPECT_EQ(made->parameters->front().name, "y");
      EXPECT_EQ(made->parameters->front().ty, (CType{CTypeInteger{1, false}}));
    }
  }
}

TEST(CFlowObserved, OutputRangesAndGlobalWrites) {
  const SymbolicValue p = val(SymEntryStack{4});
  const auto out_of = [](const RoutineFlow& flow) {
    const auto contract = contract_from_observed_machine("st", flow);
    EXPECT_TRUE(contract);
    return contract ? *contract : FunctionContract{};
  };
  {
    // GCC's st: 4 bytes at 0 and 4 bytes at 4 through the first argument.
    RoutineFlow flow = observed_flow();
    reads(flow, SymEntryStack{4}, 4);
    stores(flow, p, 4);
    stores(flow, plus(p, 4), 4);
    const FunctionContract c = out_of(flow);
    ASSERT_TRUE(c.parameters && c.parameters->size() == 1);
    EXPECT_EQ(c.parameters->front(), stack_parameter("stack+4", CTypePointer{PointerRole::Buffer},
                                                     ParameterDirection::Out, 4, 4));
    EXPECT_EQ(c.output_ranges, (std::vector<OutputRange>{{"stack+4", 8, std::nullopt, true}}));
    EXPECT_TRUE(c.effects_known);
  }
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // offset, bytes
    std::vector<bool> exact;
    std::uint32_t bytes;
    bool range_exact;
  };
  const Case cases[] = {
      {"only at 4", {{4, 4}}, {true}, 8, false},
      {"0 and 4, the later first", {{4, 4}, {0, 4}}, {true, true}, 8, true},
      {"a gap", {{0, 2}, {4, 4}}, {true, true}, 8, false},
      {"overlapping", {{0, 6}, {2, 2}}, {true, true}, 6, true},
      {"one inexact store", {{0, 4}, {4, 4}}, {true, false}, 8, false},
      {"constant first in the sum", {{8, 2}}, {true}, 10, false},
  };
  for (const Case& c : cases) {
    RoutineFlow flow = observed_flow();
    reads(flow, SymEntryStack{4}, 4);
    for (std::size_t k = 0; k < c.spans.size(); ++k) {
      const auto [offset, bytes] = c.spans[k];
      SymbolicValue at = offset == 0 ? p : plus(p, offset);
      if (std::string_view(c.what).starts_with("constant first")) {
        at = val(SymArithmetic{"add", val(SymConstant{offset}), p});
      }
      stores(flow, at, bytes, c.exact[k]);
    }
    EXPECT_EQ(out_of(flow).output_ranges, (std::vector<OutputRange>{{"stack+4", c.bytes, std::nullopt, c.range_exact}}))
        << c.what;
  }
  {
    // A length in another parameter, a store of unknown size, stores to
    // absolute addresses (each once, ascending) and a pointer read before
    // it is written.
    RoutineFlow flow = observed_flow();
    reads(flow, SymEntryRegister{a(0)}, 4, true);
    reads(flow, SymEntryRegister{d(0)}, 4);
    reads(flow, SymEntryStack{4}, 4);
    stores(flow, val(SymEntryRegister{a(0)}), 2, true, val(SymEntryRegister{d(0)}));
    stores(flow, plus(val(SymEntryRegister{a(0)}), 2), std::nullopt, true);
    stores(flow, plus(p, 6), 2, true, val(SymEntryRegister{d(0)}));
    stores(flow, val(SymAddress{0x2000}), 4);
    stores(flow, val(SymAddress{0x1000}), 2);
    stores(flow, val(SymAddress{0x2000}), 1);
    const FunctionContract c = out_of(flow);
    EXPECT_EQ(c.output_ranges, (std::vector<OutputRange>{{"A0", 2, std::string("D0"), true},
                                                         {"A0", std::nullopt, std::nullopt, false},
                                                         {"stack+4", 8, std::string("D0"), false}}));
    EXPECT_EQ(c.global_writes, (std::vector<std::uint32_t>{0x1000, 0x2000}));
    ASSERT_TRUE(c.parameters);
    ASSERT_EQ(c.parameters->size(), 3u);
    EXPECT_EQ((*c.parameters)[0].direction, ParameterDirection::Out);    // stack+4
    // A0 was read through, then written twice: still read and written.
    EXPECT_EQ((*c.parameters)[2].direction, ParameterDirection::InOut);
    EXPECT_TRUE(c.effects_known);
  }
  // Stores that the contract cannot place leave the effects open.
  const std::vector<std::pair<const char*, SymbolicValue>> unplaced = {
      {"a pointer the routine made", val(SymCallResult{0x10C, a(0)})},
      {"an unknown destination", unknown(4)},
      {"through a register it does not read", val(SymEntryRegister{a(2)})},
      {"a negative offset", plus(p, 0xFFFFFFFCu)},
      {"a difference", val(SymArithmetic{"subtract", p, val(SymConstant{4})})},
  };
  for (const auto& [what, destination] : unplaced) {
    RoutineFlow flow = observed_flow();
    reads(flow, SymEntryStack{4}, 4);
    stores(flow, destination, 4);
    EXPECT_FALSE(out_of(flow).effects_known) << what;
  }
  RoutineFlow past = observed_flow();
  reads(past, SymEntryStack{4}, 4);
  stores(past, plus(p, 0x7FFFFFFF), 0xFFFFFFF0u);
  const FunctionContract wrapped = out_of(past);
  EXPECT_FALSE(wrapped.effects_known);
  EXPECT_TRUE(wrapped.output_ranges.empty());
  RoutineFlow incomplete = observed_flow();
  incomplete.incomplete = true;
  EXPECT_FALSE(out_of(incomplete).effects_known);
}

TEST(CFlowObserved, ResultFromTheExits) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> returns;
    std::vector<ExitValue> exits;
    ValueLocation result;
    CType type;
  };
  const ValueLocation in_d0{LocationRegister{d(0)}};
  const ValueLocation in_a0{LocationRegister{a(0)}};
  const CType int4 = CTypeInteger{4, std::nullopt};
  const CType unknown_type = CTypeUnknown{};
  const Case cases[] = {
      {"D0 at both returns", {0x120, 0x130}, {{0x120, d(0), val(SymConstant{0})}, {0x130, d(0), val(SymConstant{1})}},
       in_d0, int4},
      {"D0 at one return of two", {0x120, 0x130}, {{0x120, d(0), val(SymConstant{0})}}, ValueLocation{}, unknown_type},
      {"the same return listed twice", {0x120, 0x120}, {{0x120, d(0), val(SymConstant{0})}}, in_d0, int4},
      {"two widths", {0x120, 0x130}, {{0x120, d(0), val(SymConstant{0}, 2)}, {0x130, d(0), val(SymConstant{1})}},
       ValueLocation{}, unknown_type},
      {"D0 and A0 both set", {0x120}, {{0x120, d(0), val(SymConstant{0})}, {0x120, a(0), val(SymAddress{0x400})}},
       ValueLocation{}, unknown_type},
      {"an address in A0", {0x120}, {{0x120, a(0), val(SymAddress{0x400})}}, in_a0, CTypePointer{PointerRole::Unknown}},
      {"a stack address and a constant", {0x120, 0x130},
       {{0x120, a(0), val(SymStackAddress{-8})}, {0x130, a(0), val(SymConstant{0})}}, in_a0, unknown_type},
      {"D1 is no result register", {0x120}, {{0x120, d(1), val(SymConstant{0})}}, ValueLocation{}, unknown_type},
      {"no return", {}, {}, ValueLocation{}, unknown_type},
      {"a callee's result", {0x120}, {{0x120, d(0), val(SymCallResult{0x110, d(0)})}}, in_d0,
       CTypeInteger{2, true}},
      {"an unknown call's result", {0x120}, {{0x120, d(0), val(SymCallResult{0x114, d(0)})}}, in_d0, unknown_type},
  };
  for (const Case& c : cases) {
    RoutineFlow flow = observed_flow();
    flow.returns = c.returns;
    flow.exits = c.exits;
    CallFact call;
    call.address = 0x110;
    call.result_type = CTypeInteger{2, true};
    flow.calls.push_back(call);
    const auto contract = contract_from_observed_machine("r", flow);
    ASSERT_TRUE(contract) << c.what;
    EXPECT_EQ(contract->result, c.result) << c.what;
    EXPECT_EQ(contract->result_type, c.type) << c.what;
  }
}

TEST(CFlowObserved, ForwardedVariableArguments) {
  // A format string as the last stack parameter and the address just past
  // it handed on: the routine forwards its variable arguments.
  const auto forwarding = [](std::int64_t passed, CType last_type) {
    RoutineFlow flow = observed_flow();
    reads(flow, SymEntryStack{4}, 4);
    reads(flow, SymEntryStack{8}, 4);
    CallFact call;
    call.address = 0x110;
    call.arguments = {
        CallArgument{"fmt", ParameterDirection::In, std::move(last_type), ValueLocation{}, val(SymEntryStack{8})},
        CallArgument{"ap", ParameterDirection::In, CTypePointer{}, ValueLocation{}, val(SymStackAddress{passed})}};
    flow.calls.push_back(call);
    return contract_from_observed_machine("vlog", flow);
  };
  const auto forwards = forwarding(12, CTypePointer{PointerRole::String});
  ASSERT_TRUE(forwards);
  EXPECT_TRUE(forwards->variadic);
  AbiProfile variadic;
  variadic.name = "observed machine contract";
  variadic.int_bytes = 4;
  variadic.stack_alignment = 4;
  variadic.scalar_registers = 0;
  variadic.pointer_registers = 0;
  EXPECT_EQ(forwards->abi, variadic);
  const auto elsewhere = forwarding(8, CTypePointer{PointerRole::String});
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->variadic);
  EXPECT_EQ(elsewhere->abi.int_bytes, std::nullopt);
  const auto buffer = forwarding(12, CTypePointer{PointerRole::Buffer});
  ASSERT_TRUE(buffer);
  EXPECT_FALSE(buffer->variadic);
}

}  // namespace
}  // namespace zuviz
