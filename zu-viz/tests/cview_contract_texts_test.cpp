// Contract texts of the C run-time recognition (address numbers, parameter
// texts over the C view's location and argument names) and the selection of
// routines by a user's declaration.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crt/contract_texts.hpp"
#include "cview/c_contract_match.hpp"
#include "cview/c_render.hpp"

namespace zuviz {
namespace {

// Hexadecimal takes "$" or a lower-case "0x", in either case of digits; decimal may have a leading
// "+". At least one digit has to follow, the whole text has to be used up, and the value has to
// fit 32 bits. That bound is on the value, not the length: sixteen digits with leading zeros still
// give 4096.
TEST(ContractTexts, AddressNumbers) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"$1000", 4096},       {"0x1000", 4096},      {"4096", 4096},          {"+4096", 4096},
      {"$ffffFFFF", 0xFFFFFFFFu}, {"4294967295", 0xFFFFFFFFu},
      {"$100000000", std::nullopt}, {"4294967296", std::nullopt}, {"$12G4", std::nullopt},
      {"12a", std::nullopt}, {"$", std::nullopt},   {"0x", std::nullopt},    {"", std::nullopt},
      {"+", std::nullopt},   {"-4", std::nullopt},  {"+$10", std::nullopt},  {"0X10", std::nullopt},
      {"$0000000000001000", 4096},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_address_number(text), expected) << text;
}

ContractParameter cct_param(std::string name, ValueLocation where, ParameterDirection direction) {
  ContractParameter p;
  p.name = std::move(name);
  p.location = std::move(where);
  p.direction = direction;
  return p;
}

TEST(ContractTexts, ParameterTexts) {
  RoutineFlow flow;
  // One record is reused for both reads, which works because push_back copies it. The order
  // matters: the read at offset 8 is the second, index 1, and is therefore named arg_1 below.
  InputFact read;
  read.value.kind = SymEntryStack{4};
  flow.inputs.push_back(read);
  read.value.kind = SymEntryStack{8};
  flow.inputs.push_back(read);
  const Register d0{RegisterBank::Data, 0};
  const Register a0{RegisterBank::Address, 0};
  struct Case {
    ContractParameter parameter;
    std::string expected;
  };
  // A made-up name such as "stack+8" gives way to the incoming argument's name, or to "input"
  // where the flow has no read at that offset, as at 12. "stack+0" located in D0 stays, since it
  // is not on the stack. A name equal to its place is written once, and directions In and Unknown
  // add no tag.
  const std::vector<Case> cases = {
      {cct_param("count", ValueLocation{LocationStack{8, 2, 4}}, ParameterDirection::In), "count at SP+8"},
      {cct_param("buf", ValueLocation{LocationRegister{a0}}, ParameterDirection::Out), "buf at A0 [out]"},
      {cct_param("D0", ValueLocation{LocationRegister{d0}}, ParameterDirection::InOut), "D0 [in/out]"},
      {cct_param("stack+8", ValueLocation{LocationStack{8, 4, 4}}, ParameterDirection::Unknown), "arg_1 at SP+8"},
      {cct_param("stack+12", ValueLocation{LocationStack{12, 4, 4}}, ParameterDirection::In), "input at SP+12"},
      {cct_param("stack+0", ValueLocation{LocationRegister{d0}}, ParameterDirection::In), "stack+0 at D0"},
      {cct_param("big", ValueLocation{LocationIndirect{ValueLocation{LocationRegister{a0}}, 8}},
                 ParameterDirection::Unknown),
       "big at 8 bytes through A0"},
      {cct_param("pair", ValueLocation{LocationRegisters{{d0, Register{RegisterBank::Data, 1}}}},
                 ParameterDirection::In),
       "pair at D0/D1"},
  };
  for (const Case& c : cases) {
    // The C view's location and naming functions are passed in, so the wording is tested together
    // with the functions that supply its parts.
    EXPECT_EQ(contract_parameter_text(c.parameter, flow, render_value_location, incoming_argument_name), c.expected);
  }
}

TEST(ContractMatching, RegisterDebugText) {
  EXPECT_EQ(register_debug_text({RegisterBank::Data, 3}), "D(3)");
  EXPECT_EQ(register_debug_text({RegisterBank::Address, 7}), "A(7)");
  EXPECT_EQ(register_debug_text({RegisterBank::Float, 2}), "Fp(2)");
}

// A target is tried as an address in either notation, or as the exact name or an alias: "open"
// does not select "_open". A section given with the target has to equal the unit's, and a unit
// without one then fails. A target without a section fits any unit, as "4096" does in section 0.
TEST(ContractMatching, DeclarationsSelectRoutines) {
  RoutineRecord r;
  r.address = 0x1000;
  r.name = "open_file";
  r.aliases = {"_open", "fopen"};
  struct Case {
    const char* target;
    std::optional<std::size_t> target_section;
    std::optional<std::size_t> unit_section;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"$1000", std::nullopt, std::nullopt, true},  {"4096", std::nullopt, 0, true},
      {"0x1002", std::nullopt, std::nullopt, false}, {"open_file", std::nullopt, std::nullopt, true},
      {"fopen", std::nullopt, std::nullopt, true},  {"open", std::nullopt, std::nullopt, false},
      {"open_file", 2, std::nullopt, false},        {"open_file", 2, 2, true},
      {"open_file", 2, 1, false},                   {"$1000", 1, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contract_names_routine(c.target, c.target_section, c.unit_section, r), c.expected) << c.target;
  }
}

}  // namespace
}  // namespace zuviz
