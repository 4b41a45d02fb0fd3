// The JSON form of calling contracts and routine flow facts: which optional
// members are null rather than left out, how registers and the tagged
// enumerations are spelled, how values nest, and that a record nesting past
// the limit is refused instead of converted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/c_flow_json.hpp"
#include "report/listing_records_json.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// These three shorten the tables below; the number is the register's index within its bank, so
// d(0) and a(0) are different registers.
constexpr Register d(std::uint8_t n) { return {RegisterBank::Data, n}; }
constexpr Register a(std::uint8_t n) { return {RegisterBank::Address, n}; }
constexpr Register fp(std::uint8_t n) { return {RegisterBank::Float, n}; }

// The defaults of four bytes and no evidence explain the repeated "bytes":4 and "evidence":[] in
// the expected texts. The kind is moved into the value, which spares copying a deep tree for each
// added level.
SymbolicValue value_of(SymbolicValueKind kind, std::uint8_t bytes = 4, EvidenceList evidence = {}) {
  return SymbolicValue{std::move(kind), bytes, std::move(evidence)};
}

// A function that returns a value cannot use the ASSERT macros, so a failed conversion is recorded
// and JSON null is returned. The caller then fails its own comparison instead of reading a missing
// value. The error is read only when the check has failed.
json converted(const JsonRecord& record) {
  EXPECT_TRUE(record.has_value()) << record.error().message();
  return record.value_or(json());
}

// The bank is the key and the index its value, so a register needs one member and no separate tag:
// a(7) becomes {"a":7}.
TEST(CFlowJson, RegistersAreNamedByTheirBank) {
  EXPECT_EQ(to_json_value(a(7)).dump(), R"({"a":7})");
  EXPECT_EQ(to_json_value(fp(2)).dump(), R"({"fp":2})");
  EXPECT_EQ(to_json_value(d(0)).dump(), R"({"d":0})");
}

TEST(CFlowJson, EnumerationsWithoutData) {
  // The conversions run while the table is built, so the loop only compares finished JSON strings
  // with their words. Both Unknown values are written as a word, not as null.
  const std::pair<json, const char*> cases[] = {
      {to_json_value(ParameterDirection::Unknown), "unknown"},
      {to_json_value(ParameterDirection::In), "in"},
      {to_json_value(ParameterDirection::Out), "out"},
      {to_json_value(ParameterDirection::InOut), "in_out"},
      {to_json_value(PointerRole::Unknown), "unknown"},
      {to_json_value(PointerRole::String), "string"},
      {to_json_value(PointerRole::Buffer), "buffer"},
      {to_json_value(PointerRole::Stream), "stream"},
      {to_json_value(PointerRole::Function), "function"},
      {to_json_value(PointerRole::ResultStorage), "result_storage"},
      {to_json_value(BranchRelation::Equal), "equal"},
      {to_json_value(BranchRelation::NotEqual), "not_equal"},
      {to_json_value(BranchRelation::Less), "less"},
      {to_json_value(BranchRelation::LessEqual), "less_equal"},
      {to_json_value(BranchRelation::Greater), "greater"},
      {to_json_value(BranchRelation::GreaterEqual), "greater_equal"},
      {to_json_value(BranchAction::Branch), "branch"},
      {to_json_value(BranchAction::SetByte), "set_byte"},
  };
  for (const auto& [got, word] : cases) EXPECT_EQ(got, word);
}

TEST(CFlowJson, CTypesAreTaggedByKind) {
  // An integer with unknown size and sign keeps both keys and writes them null, which differs from
  // the unknown type, where just the tag appears. Sizes are plain decimal numbers, so 0x1234 reads
  // 4660.
  const std::pair<CType, const char*> cases[] = {
      {CTypeUnknown{}, R"({"kind":"unknown"})"},
      {CTypeVoid{}, R"({"kind":"void"})"},
      {CTypeInteger{}, R"({"bytes":null,"kind":"integer","signed":null})"},
      {CTypeInteger{2, false}, R"({"bytes":2,"kind":"integer","signed":false})"},
      {CTypePointer{PointerRole::String}, R"({"kind":"pointer","role":"string"})"},
      {CTypeFloat{8}, R"({"bytes":8,"kind":"float"})"},
      {CTypeAggregate{0x1234}, R"({"bytes":4660,"kind":"aggregate"})"},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(to_json_value(type).dump(), text);
}

TEST(CFlowJson, LocationsNestUnderPointer) {
  // A stack location takes offset, bytes and slot size in that order. In the indirect case the
  // outer 12 bytes belong to the object pointed to, and the inner 4 to the pointer held on the
  // stack. An empty register list is written as [], not as unknown.
  const std::pair<ValueLocation, const char*> cases[] = {
      {ValueLocation{}, R"({"kind":"unknown"})"},
      {ValueLocation{LocationRegister{a(7)}}, R"({"kind":"register","register":{"a":7}})"},
      {ValueLocation{LocationRegisters{{d(0), d(1)}}}, R"({"kind":"registers","registers":[{"d":0},{"d":1}]})"},
      {ValueLocation{LocationRegisters{}}, R"({"kind":"registers","registers":[]})"},
      {ValueLocation{LocationStack{4, 2, 2}}, R"({"bytes":2,"kind":"stack","offset":4,"slot_bytes":2})"},
      {ValueLocation{LocationIndirect{ValueLocation{LocationStack{8, 4, 4}}, 12}},
       R"({"bytes":12,"kind":"indirect","pointer":{"bytes":4,"kind":"stack","offset":8,"slot_bytes":4}})"},
  };
  for (const auto& [location, text] : cases) EXPECT_EQ(converted(to_json_value(location)).dump(), text);
}

// Shared sample contract. Fields not set here, such as the purpose and the stack alignment, are
// the ones expected as null. The output range names "buf" and "n", which are not among the
// parameters, and the conversion writes such names as they stand.
FunctionContract strlen_contract() {
  FunctionContract c;
  c.name = "strlen";
  c.abi.name = "purec-register";
  c.abi.int_bytes = 2;
  c.abi.pure_c_results = true;
  c.abi.fpu_results = false;
  c.parameters = std::vector<ContractParameter>{
      {"s", CTypePointer{PointerRole::String}, ParameterDirection::In, ValueLocation{LocationRegister{a(0)}}, false}};
  c.result_type = CTypeInteger{4, false};
  c.result = ValueLocation{LocationRegister{d(0)}};
  c.source = "library catalogue";
  c.clobbers = std::vector<Register>{d(1), a(1), fp(2)};
  c.preserves_stack = true;
  c.effects_known = true;
  c.global_writes = {0x20000};
  c.output_ranges = {{"buf", std::nullopt, "n", true}};
  return c;
}

TEST(CFlowJson, ContractWritesEveryMember) {
  // Comparing parsed JSON ignores spacing and key order but still fails on a missing or an
  // additional key, so a new contract member has to be entered here too. False and null are
  // distinct: "fpu_results" was set to false, while "multiple_register_results" was never set.
  EXPECT_EQ(converted(to_json_value(strlen_contract())), vq::testing::parse_json(R"({
    "name": "strlen", "purpose": null,
    "abi": {"name": "purec-register", "int_bytes": 2, "stack_alignment": null, "minimum_stack_slot": null,
            "scalar_registers": null, "pointer_registers": null, "helper_scalar_registers": null,
            "pure_c_results": true, "fpu_results": false, "multiple_register_results": null},
    "parameters": [{"name": "s", "ty": {"kind": "pointer", "role": "string"}, "direction": "in",
                    "location": {"kind": "register", "register": {"a": 0}}, "promoted": false}],
    "variadic": false,
    "result_type": {"kind": "integer", "bytes": 4, "signed": false},
    "result": {"kind": "register", "register": {"d": 0}},
    "non_returning": false, "source": "library catalogue", "machine_observed": false,
    "clobbers": [{"d": 1}, {"a": 1}, {"fp": 2}],
    "preserves_stack": true, "effects_known": true, "global_writes": [131072],
    "output_ranges": [{"parameter": "buf", "bytes": null, "length_parameter": "n", "exact": true}]})"));
}

// An absent list and an empty one carry different information, so they must not merge into one
// spelling. For clobbers, null leaves the registers open, while [] states that there are none.
TEST(CFlowJson, NoListIsNullAndAnEmptyListIsEmpty) {
  struct Case {
    const char* name;
    std::optional<std::vector<ContractParameter>> parameters;
    std::optional<std::vector<Register>> clobbers;
    json parameters_json;
    json clobbers_json;
  };
  const Case cases[] = {
      {"neither list", std::nullopt, std::nullopt, nullptr, nullptr},
      {"both empty", std::vector<ContractParameter>{}, std::vector<Register>{}, json::array(), json::array()},
  };
  for (const Case& c : cases) {
    FunctionContract contract = strlen_contract();
    contract.parameters = c.parameters;
    contract.clobbers = c.clobbers;
    const json j = converted(to_json_value(contract));
    // The JSON object is const, and looking up a missing key in it with square brackets is not
    // allowed. This check has to come before the two lookups, and it also tells a null member from
    // one left out.
    ASSERT_TRUE(j.contains("parameters") && j.contains("clobbers")) << c.name;
    EXPECT_EQ(j["parameters"], c.parameters_json) << c.name;
    EXPECT_EQ(j["clobbers"], c.clobbers_json) << c.name;
  }
}

TEST(CFlowJson, SymbolicValueKinds) {
  // Constants are unsigned, so 0xFFFFFFFF reads 4294967295, while offsets keep their sign. A
  // symbol without a section writes null there. The operands of an arithmetic value are whole
  // values with their own width and evidence: the right one has 2 bytes and evidence 0x10004,
  // which is 65540.
  const std::pair<SymbolicValueKind, const char*> cases[] = {
      {SymUnknown{}, R"({"kind":"unknown"})"},
      {SymConstant{0xFFFFFFFF}, R"({"kind":"constant","value":4294967295})"},
      {SymAddress{0x10000}, R"({"address":65536,"kind":"address"})"},
      {SymMemory{0x4BA}, R"({"address":1210,"kind":"memory"})"},
      {SymSymbolicAddress{{"_buf", std::nullopt, -4}},
       R"({"kind":"symbolic_address","symbol":{"offset":-4,"section":null,"symbol":"_buf"}})"},
      {SymSymbolicAddress{{"_buf", "bss", 2}},
       R"({"kind":"symbolic_address","symbol":{"offset":2,"section":"bss","symbol":"_buf"}})"},
      {SymEntryRegister{d(3)}, R"({"kind":"entry_register","register":{"d":3}})"},
      {SymEntryStack{4}, R"({"kind":"entry_stack","offset":4})"},
      {SymStackAddress{-8}, R"({"kind":"stack_address","offset":-8})"},
      {SymCallResult{0x10010, d(0)}, R"({"call":65552,"kind":"call_result","register":{"d":0}})"},
      {SymArithmetic{"add", value_of(SymEntryRegister{d(0)}), value_of(SymConstant{1}, 2, {0x10004})},
       R"({"kind":"arithmetic","left":{"bytes":4,"evidence":[],"kind":{"kind":"entry_register","register":{"d":0}}},)"
       R"("operation":"add","right":{"bytes":2,"evidence":[65540],"kind":{"kind":"constant","value":1}}})"},
  };
  for (const auto& [kind, text] : cases) {
    // The wrapper uses a width of 1 and evidence at 0x10000, which no nested operand in the table
    // has. A mix-up between the outer value and an inner one would therefore show.
    const json j = converted(to_json_value(value_of(kind, 1, {0x10000})));
    EXPECT_EQ(j["kind"].dump(), text);
    EXPECT_EQ(j["bytes"], 1);
    EXPECT_EQ(j["evidence"], json::array({0x10000}));
  }
}

TEST(CFlowJson, ReadThroughEntryA0NestsAWholeValue) {
  // Two widths are in play: the pointer in a0 has 4 bytes and evidence at 0x10000, the word read
  // through it has 2 bytes and evidence at 0x10002. The pointer is written as a complete value
  // inside the kind, so neither pair overwrites the other.
  const SymbolicValue read =
      value_of(SymDereference{value_of(SymEntryRegister{a(0)}, 4, {0x10000})}, 2, {0x10002});
  EXPECT_EQ(converted(to_json_value(read)), vq::testing::parse_json(R"({
    "bytes": 2, "evidence": [65538],
    "kind": {"kind": "dereference",
             "pointer": {"bytes": 4, "evidence": [65536],
                         "kind": {"kind": "entry_register", "register": {"a": 0}}}}})"));
}

// A default routine shows the full set of keys: lists are empty arrays, counters are zero and
// flags false. The contract is the one member written null.
TEST(CFlowJson, EmptyRoutineWritesEveryArrayAndANullContract) {
  const json j = converted(to_json_value(RoutineFlow{}));
  EXPECT_EQ(j, vq::testing::parse_json(R"({
    "address": 0, "contract": null, "inputs": [], "calls": [], "exits": [], "returns": [], "frames": [],
    "writes": [], "decisions": [], "strings": [], "incomplete": false, "iterations": 0, "peak_states": 0,
    "preserves_stack": false, "non_returning": false, "may_clobber": []})"));
}

TEST(CFlowJson, RoutineFactsInFull) {
  RoutineFlow f;
  f.address = 0x10000;
  f.contract = strlen_contract();
  f.inputs = {{0x10000, value_of(SymEntryRegister{a(0)}), true}};
  // This call has no fixed target, so "target" and "name" come out null, and the target value says
  // that the address is loaded from memory at 0x20000. Setting a result type does not turn on
  // "prototype_known", which is a flag of its own.
  CallFact unresolved;
  unresolved.address = 0x10008;
  unresolved.target_value = value_of(SymMemory{0x20000});
  unresolved.arguments = {{"p", ParameterDirection::Out, CTypePointer{PointerRole::Buffer},
                           ValueLocation{LocationStack{0, 4, 4}}, value_of(SymStackAddress{-16})}};
  unresolved.result = ValueLocation{LocationRegister{d(0)}};
  unresolved.result_type = CTypeInteger{};
  // The evaluated result is signed and must come out as -1, not as 4294967295.
  unresolved.evaluated_result = -1;
  f.calls = {unresolved};
  // The exit value points back to the call by its address, 0x10008 or 65544, and not by its
  // position in the call list.
  f.exits = {{0x1001E, d(0), value_of(SymCallResult{0x10008, d(0)})}};
  f.returns = {0x1001E};
  // In order: address, base register, displacement, entry offset, bytes, write flag and
  // address-only flag. The missing entry offset is written null, since 0 would be a real offset.
  f.frames = {{0x10004, a(6), -4, std::nullopt, 4, true, false}};
  // The size of this write is known only as a symbolic length taken from the stack at entry. The
  // fixed byte count therefore stays null, as do the value and the cause.
  MemoryWrite w;
  w.at = 0x10010;
  w.destination = value_of(SymAddress{0x20004});
  w.length = value_of(SymEntryStack{8});
  f.writes = {w};
  // The first address is the instruction that uses the condition and the second, 0x1000C, the
  // comparison before it. They are separate members, "at" and "compare_at", and swapping them here
  // would still compile.
  f.decisions = {{0x1000E, 0x1000C, value_of(SymEntryRegister{d(1)}), value_of(SymConstant{0}), 2,
                  BranchRelation::LessEqual, true, BranchAction::SetByte}};
  f.strings = {{0x10100, 12}};
  f.incomplete = true;
  // This is 2 to the power of 32, one more than 32 bits can hold, so a counter narrowed on the way
  // to JSON would come out as 0.
  f.iterations = 0x100000000ULL;
  f.peak_states = 3;
  f.may_clobber = {a(1)};

  const json j = converted(to_json_value(f));
  EXPECT_EQ(j["contract"]["name"], "strlen");
  EXPECT_EQ(j["inputs"], vq::testing::parse_json(R"([{"at": 65536, "pointer_read": true,
    "value": {"bytes": 4, "evidence": [], "kind": {"kind": "entry_register", "register": {"a": 0}}}}])"));
  EXPECT_EQ(j["calls"], vq::testing::parse_json(R"([{"address": 65544, "target": null, "name": null, "purpose": null,
    "user_declared": false,
    "target_value": {"bytes": 4, "evidence": [], "kind": {"kind": "memory", "address": 131072}},
    "arguments": [{"parameter": "p", "direction": "out", "ty": {"kind": "pointer", "role": "buffer"},
                   "location": {"kind": "stack", "offset": 0, "bytes": 4, "slot_bytes": 4},
                   "value": {"bytes": 4, "evidence": [], "kind": {"kind": "stack_address", "offset": -16}}}],
    "result": {"kind": "register", "register": {"d": 0}},
    "result_type": {"kind": "integer", "bytes": null, "signed": null},
    "prototype_known": false, "non_returning": false, "conditional": false, "evaluated_result": -1}])"));
  EXPECT_EQ(j["exits"], vq::testing::parse_json(R"([{"at": 65566, "register": {"d": 0},
    "value": {"bytes": 4, "evidence": [], "kind": {"kind": "call_result", "call": 65544, "register": {"d": 0}}}}])"));
  EXPECT_EQ(j["frames"], vq::testing::parse_json(R"([{"at": 65540, "base": {"a": 6}, "displacement": -4,
    "entry_offset": null, "bytes": 4, "write": true, "address_only": false}])"));
  EXPECT_EQ(j["writes"], vq::testing::parse_json(R"([{"at": 65552,
    "destination": {"bytes": 4, "evidence": [], "kind": {"kind": "address", "address": 131076}},
    "bytes": null, "length": {"bytes": 4, "evidence": [], "kind": {"kind": "entry_stack", "offset": 8}},
    "exact": false, "value": null, "cause": null}])"));
  EXPECT_EQ(j["decisions"], vq::testing::parse_json(R"([{"at": 65550, "compare_at": 65548,
    "left": {"bytes": 4, "evidence": [], "kind": {"kind": "entry_register", "register": {"d": 1}}},
    "right": {"bytes": 4, "evidence": [], "kind": {"kind": "constant", "value": 0}},
    "bytes": 2, "relation": "less_equal", "signed": true, "action": "set_byte"}])"));
  // Strings are written as bare pairs of address and length, not as objects with keys: 0x10100 and
  // 12 become [65792, 12].
  EXPECT_EQ(j["strings"], vq::testing::parse_json("[[65792, 12]]"));
  EXPECT_EQ(j["iterations"], 0x100000000ULL);
  EXPECT_EQ(j["may_clobber"], vq::testing::parse_json(R"([{"a": 1}])"));
}

// A value `levels` deep: dereferences of dereferences of an entry register.
SymbolicValue chain(std::size_t levels) {
  // The register counts as the first level and the loop starts at 1, so chain(1) is the bare
  // register and chain(3) has two dereferences around it. An argument of 0 also gives one level.
  SymbolicValue v = value_of(SymEntryRegister{a(0)});
  for (std::size_t i = 1; i < levels; ++i) v = value_of(SymDereference{std::move(v)});
  return v;
}

ValueLocation indirect_chain(std::size_t levels) {
  // Levels count as in chain: the register location is the first, and each further one adds an
  // indirection of 4 bytes.
  ValueLocation l{LocationRegister{a(0)}};
  for (std::size_t i = 1; i < levels; ++i) l = ValueLocation{LocationIndirect{std::move(l), 4}};
  return l;
}

TEST(CFlowJson, NestingPastTheLimitIsRefusedWhole) {
  // The limit itself is still accepted, for values and for locations alike. These checks stop the
  // test on failure, because the refusals below say nothing about the boundary unless the level
  // before it passes.
  ASSERT_TRUE(to_json_value(chain(kMaxSymbolicNesting)).has_value());
  ASSERT_TRUE(to_json_value(indirect_chain(kMaxSymbolicNesting)).has_value());

  const auto refused = to_json_value(chain(kMaxSymbolicNesting + 1));
  ASSERT_FALSE(refused.has_value());
  // The message gives the limit as a number, so this text has to change together with
  // kMaxSymbolicNesting.
  EXPECT_NE(refused.error().message().find("deeper than 256 levels"), std::string::npos);
  EXPECT_FALSE(to_json_value(indirect_chain(kMaxSymbolicNesting + 1)).has_value());

  // Deep on one side of an arithmetic value, or deep inside a routine's
  // write and a function detail: the whole record is refused.
  const SymbolicValue lopsided =
      value_of(SymArithmetic{"add", value_of(SymConstant{1}), chain(kMaxSymbolicNesting)});
  // The arithmetic value is a level of its own, so a right side of 256 levels makes 257. The
  // shallow left side does not offset that; the deepest branch decides.
  EXPECT_FALSE(to_json_value(lopsided).has_value());
  RoutineFlow flow;
  MemoryWrite w;
  w.destination = value_of(SymAddress{0x20000});
  w.value = chain(kMaxSymbolicNesting + 1);
  flow.writes = {w};
  EXPECT_FALSE(to_json_value(flow).has_value());
  FunctionDetail detail;
  detail.c_facts = flow;
  EXPECT_FALSE(to_json_value(detail).has_value());
  // The first detail is fine on its own, yet the array is refused because of the second, so a
  // caller never gets a shortened list.
  const FunctionDetail details[] = {FunctionDetail{}, detail};
  EXPECT_FALSE(to_json_array(details).has_value());

  // Side by side values do not add up: each is counted from its record.
  flow.writes[0].value = chain(kMaxSymbolicNesting);
  flow.writes[0].destination = chain(kMaxSymbolicNesting);
  // Both values sit exactly at the limit and pass, which shows that the routine and its write
  // record add no level. The too-deep value from before was replaced, so nothing else in the flow
  // is over the limit.
  EXPECT_TRUE(to_json_value(flow).has_value());
}

}  // namespace
}  // namespace zuviz
