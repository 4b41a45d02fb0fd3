// The contract of a recognised library routine: nothing invented without a
// prototype, and a prototype laid out under the integer and argument model
// of a given profile, of the library's compiler, or of no known compiler.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "crt/abi_profiles.hpp"
#include "crt/library_prototypes.hpp"

namespace zuviz {
namespace {

// Builds small prototype sources by hand, runs contract_for_library_routine against them and
// compares the resulting FunctionContract field by field. A source holds two lists: prototypes
// filed by name, category and library family, and ABI profiles filed by family and calling
// variant. The call first needs a matching prototype, then settles on a profile, and from that
// profile come integer widths, parameter places and the result place. The lp_ helpers make the
// registers, stack slots, signatures and profiles that the tests share. The first two tests cover
// lookup and profile choice, the last two run tables of layouts and results with an explicit
// profile.
constexpr Register lp_d(std::uint8_t n) { return {RegisterBank::Data, n}; }
constexpr Register lp_a(std::uint8_t n) { return {RegisterBank::Address, n}; }

ValueLocation lp_reg(Register r) { return ValueLocation{LocationRegister{r}}; }
// Offsets count from the stack pointer at entry, where the return address fills bytes 0 to 3, so
// the first argument's slot starts at 4. The second argument is the width of the value, the third
// the stack room it uses up: a char in a two-byte slot is (5, 1, 2).
ValueLocation lp_stack(std::uint16_t offset, std::uint8_t bytes, std::uint8_t slot) {
  return ValueLocation{LocationStack{offset, bytes, slot}};
}

// The width is left open on purpose: the profile decides it, giving 2 bytes under the Pure C
// profiles and 4 under vbcc32-stack.
const CType kInt = CTypeInteger{std::nullopt, true};
const CType kStream = CTypePointer{PointerRole::Stream};

// All signatures here share the same pattern bytes; the tests tell routines apart by name, family
// and category only.
LibrarySignature lp_signature(std::string name, LibraryFamily library, std::string category = "routine") {
  LibrarySignature s;
  s.name = std::move(name);
  s.pattern = {0x4E, 0x56, 0x00, 0x00};
  s.mask = {0xFF, 0xFF, 0xFF, 0xFF};
  s.library = library;
  s.category = std::move(category);
  return s;
}

// A function that returns a value cannot use ASSERT_TRUE, so an unknown name marks the test as
// failed and a default profile lets it run on.
AbiProfile lp_profile(std::string_view name) {
  const std::optional<AbiProfile> p = parse_abi_profile(name);
  EXPECT_TRUE(p.has_value()) << name;
  return p.value_or(AbiProfile{});
}

// Fills nearly every field that the first test expects to be empty, so a prototype taken from the
// wrong family or category would show up there at once.
LibraryPrototype lp_fputc() {
  LibraryPrototype p;
  p.purpose = "write a character to a stream";
  p.parameters = {{"c", kInt, ParameterDirection::In, false}, {"stream", kStream, ParameterDirection::InOut, false}};
  p.result_type = kInt;
  p.clobbers = std::vector<Register>{lp_d(1), lp_a(1)};
  p.preserves_stack = true;
  p.effects_known = true;
  p.global_writes = {0x4F2};
  p.output_ranges = {OutputRange{"stream", 1, std::nullopt, false}};
  p.origin = "C library headers";
  return p;
}

TEST(LibraryRoutineContract, WithoutPrototypeNothingIsInvented) {
  // Known for another library family and for another category only.
  const PrototypeSource source({{"fputc", "routine", LibraryFamily::LatticeC, lp_fputc()},
                                {"fputc", "wrapper", LibraryFamily::PureC, lp_fputc()}},
                               {{LibraryFamily::PureC, 0, lp_profile("purec-register")}});
  const LibrarySignature sig = lp_signature("_fputc", LibraryFamily::PureC);
  for (const std::optional<AbiProfile>& abi : {std::optional<AbiProfile>{}, std::optional(lp_profile("vbcc32-stack"))}) {
    const FunctionContract c = contract_for_library_routine(sig, 0, abi, source);
    EXPECT_EQ(c.name, "_fputc");
    EXPECT_FALSE(c.purpose.has_value());
    // The source does hold a profile for Pure C variant 0, but without a prototype it is not used:
    // only a profile passed by the caller reaches the contract.
    EXPECT_EQ(c.abi, abi ? *abi : unknown_c_abi_profile());
    EXPECT_FALSE(c.parameters.has_value());
    EXPECT_FALSE(c.clobbers.has_value());
    EXPECT_EQ(c.result_type, CType{CTypeUnknown{}});
    EXPECT_EQ(c.result, ValueLocation{});
    EXPECT_FALSE(c.variadic || c.non_returning || c.machine_observed || c.preserves_stack || c.effects_known);
    EXPECT_TRUE(c.global_writes.empty() && c.output_ranges.empty());
    // The message drops the leading underscore, while the contract's name keeps the signature's
    // spelling.
    EXPECT_EQ(c.source, "no C prototype known for fputc");
  }
  // The built-in source knows no prototype yet.
  EXPECT_FALSE(contract_for_library_routine(sig, 0, std::nullopt).parameters.has_value());

  const AbiProfile unknown = unknown_c_abi_profile();
  EXPECT_EQ(unknown.name, "unknown C ABI");
  // Apart from its name the unknown profile must equal a default one, so it states nothing about
  // any compiler.
  AbiProfile expected;
  expected.name = "unknown C ABI";
  EXPECT_EQ(unknown, expected);
}

TEST(LibraryRoutineContract, PrototypeFieldsAndProfileChoice) {
  // The row is filed as "@fputc" and the signature is called "__fputc", so the lookup has to see
  // past both prefixes.
  const PrototypeSource source({{"@fputc", "routine", LibraryFamily::PureC, lp_fputc()}},
                               {{LibraryFamily::PureC, 0, lp_profile("purec-register")},
                                {LibraryFamily::PureC, 1, lp_profile("purec-stack")}});
  const LibrarySignature sig = lp_signature("__fputc", LibraryFamily::PureC);

  const FunctionContract c = contract_for_library_routine(sig, 0, std::nullopt, source);
  EXPECT_EQ(c.name, "__fputc");
  EXPECT_EQ(c.purpose, std::optional<std::string>("write a character to a stream"));
  EXPECT_EQ(c.abi, lp_profile("purec-register"));
  // The text joins the prototype's origin with where the profile came from; the cases below show
  // the other two endings.
  EXPECT_EQ(c.source, "C library headers; ABI profile of the routine's library");
  ASSERT_TRUE(c.parameters.has_value());
  // Data and address registers are counted separately, so the pointer gets A0 although it is the
  // second parameter.
  const std::vector<ContractParameter> expected = {
      {"c", CTypeInteger{2, true}, ParameterDirection::In, lp_reg(lp_d(0)), false},
      {"stream", kStream, ParameterDirection::InOut, lp_reg(lp_a(0)), false},
  };
  EXPECT_EQ(*c.parameters, expected);
  EXPECT_EQ(c.result_type, (CType{CTypeInteger{2, true}}));
  EXPECT_EQ(c.result, lp_reg(lp_d(0)));
  EXPECT_EQ(c.clobbers, (std::vector<Register>{lp_d(1), lp_a(1)}));
  EXPECT_TRUE(c.preserves_stack && c.effects_known);
  EXPECT_FALSE(c.variadic || c.non_returning || c.machine_observed);
  EXPECT_EQ(c.global_writes, std::vector<std::uint32_t>{0x4F2});
  EXPECT_EQ(c.output_ranges, lp_fputc().output_ranges);

  // The calling variant picks the family's other profile.
  const FunctionContract stacked = contract_for_library_routine(sig, 1, std::nullopt, source);
  EXPECT_EQ(stacked.abi, lp_profile("purec-stack"));
  ASSERT_TRUE(stacked.parameters.has_value());
  // The two-byte int takes bytes 4 and 5, which puts the pointer at 6. With the four-byte int of
  // vbcc32-stack further down, it moves to 8.
  EXPECT_EQ((*stacked.parameters)[0].location, lp_stack(4, 2, 2));
  EXPECT_EQ((*stacked.parameters)[1].location, lp_stack(6, 4, 4));

  // A given profile wins over the family's.
  const FunctionContract given = contract_for_library_routine(sig, 0, lp_profile("vbcc32-stack"), source);
  EXPECT_EQ(given.source, "C library headers; explicit m68k ABI profile");
  ASSERT_TRUE(given.parameters.has_value());
  const ContractParameter wide{"c", CTypeInteger{4, true}, ParameterDirection::In, lp_stack(4, 4, 4), false};
  EXPECT_EQ((*given.parameters)[0], wide);
  EXPECT_EQ((*given.parameters)[1].location, lp_stack(8, 4, 4));

  // A variant without a profile of its own: no compiler, no places, and the
  // `int` keeps its open width.
  const FunctionContract open = contract_for_library_routine(sig, 7, std::nullopt, source);
  EXPECT_EQ(open.abi, unknown_c_abi_profile());
  EXPECT_EQ(open.source, "C library headers; no ABI profile");
  ASSERT_TRUE(open.parameters.has_value());
  EXPECT_EQ((*open.parameters)[0].ty, kInt);
  EXPECT_EQ((*open.parameters)[0].location, ValueLocation{});
  EXPECT_EQ((*open.parameters)[1].location, ValueLocation{});
  // Unlike the parameters, an integer result has a place even without a profile.
  EXPECT_EQ(open.result, lp_reg(lp_d(0)));
}

TEST(LibraryRoutineContract, ParameterLayouts) {
  const CType kChar = CTypeInteger{1, true};
  const CType kLong = CTypeInteger{4, true};
  const CType kDouble = CTypeFloat{8};
  const CType kBuffer = CTypePointer{PointerRole::Buffer};
  AbiProfile no_scalar_count = lp_profile("vbcc16-stack");
  // An unset count is not a count of zero. With zero the int would go on the stack at 8; unset, it
  // may or may not be in a register, so the place of whatever follows it on the stack is open too.
  no_scalar_count.scalar_registers.reset();
  struct Case {
    const char* what;
    std::vector<PrototypeParameter> parameters;
    AbiProfile abi;
    std::vector<ValueLocation> expected;
  };
  // In the first case a, b and c use up D0 to D2, so d goes to the stack at 4 and r follows at 4 +
  // 2 = 6, while q, though listed after d, still gets A1. In the four-byte case the char sits at 4
  // + 3 = 7, the double at 8 and the int at 8 + 8 = 16. The three-byte struct starts at 4, not 5,
  // and its slot is rounded up to 4, so the int lands at 8.
  const std::vector<Case> cases = {
      {"register integers run out, then the stack",
       {{"a", kInt}, {"b", kLong}, {"p", kBuffer}, {"c", kInt}, {"d", kInt}, {"q", kBuffer}, {"r", kBuffer}},
       lp_profile("purec-register"),
       {lp_reg(lp_d(0)), lp_reg(lp_d(1)), lp_reg(lp_a(0)), lp_reg(lp_d(2)), lp_stack(4, 2, 2), lp_reg(lp_a(1)),
        lp_stack(6, 4, 4)}},
      {"a char in the low byte of its word, a promoted one as an int",
       {{"c", kChar}, {"w", kChar, ParameterDirection::In, true}, {"x", kLong}},
       lp_profile("vbcc16-stack"),
       {lp_stack(5, 1, 2), lp_stack(6, 2, 2), lp_stack(8, 4, 4)}},
      {"slots of at least four bytes, aligned to four",
       {{"c", kChar}, {"d", kDouble}, {"i", kInt}},
       lp_profile("gcc-mint32-stack"),
       {lp_stack(7, 1, 4), lp_stack(8, 8, 8), lp_stack(16, 4, 4)}},
      {"a struct by value at the start of its slot",
       {{"s", CTypeAggregate{3}}, {"i", kInt}},
       lp_profile("vbcc16-stack"),
       {lp_stack(4, 3, 4), lp_stack(8, 2, 2)}},
      {"a type of no width places nothing after it",
       {{"p", kBuffer}, {"u", CTypeUnknown{}}, {"q", kBuffer}},
       lp_profile("vbcc16-stack"),
       {lp_stack(4, 4, 4), ValueLocation{}, ValueLocation{}}},
      {"an open register count: neither that parameter nor the later stack ones",
       {{"p", kBuffer}, {"i", kInt}, {"q", kBuffer}},
       no_scalar_count,
       {lp_stack(4, 4, 4), ValueLocation{}, ValueLocation{}}},
      {"an argument too large for a stack slot",
       {{"s", CTypeAggregate{400}}, {"i", kInt}},
       lp_profile("vbcc16-stack"),
       {ValueLocation{}, ValueLocation{}}},
  };
  for (const Case& c : cases) {
    LibraryPrototype p;
    p.parameters = c.parameters;
    p.origin = "C library headers";
    // The profile list is empty, so the layout can come only from the profile of the case.
    const PrototypeSource source({{"f", "routine", LibraryFamily::VbccVc, p}}, {});
    const FunctionContract contract =
        contract_for_library_routine(lp_signature("f", LibraryFamily::VbccVc), 0, c.abi, source);
    ASSERT_TRUE(contract.parameters.has_value()) << c.what;
    // The loop below indexes both lists together, so a size mismatch has to end the test here.
    ASSERT_EQ(contract.parameters->size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ((*contract.parameters)[i].location, c.expected[i]) << c.what << ", parameter " << i;
      EXPECT_EQ((*contract.parameters)[i].name, c.parameters[i].name) << c.what;
    }
  }
}

TEST(LibraryRoutineContract, ResultLocations) {
  AbiProfile pairs_no_fpu = lp_profile("sozobon32-stack");  // FPU results false, pairs true
  // The copy differs in this one flag, so the two double cases show its effect alone: D0 and D1
  // when it is false, the first float register when it is true.
  AbiProfile fpu = pairs_no_fpu;
  fpu.fpu_results = true;
  const AbiProfile open_fpu = lp_profile("vbcc32-stack");  // FPU results open
  const ValueLocation d0 = lp_reg(lp_d(0));
  const ValueLocation d0d1{LocationRegisters{{lp_d(0), lp_d(1)}}};
  struct Case {
    const char* what;
    CType result;
    AbiProfile abi;
    ValueLocation expected;
  };
  // An empty location means that no place can be given. That covers void and structs, even an
  // eight-byte struct that would fit the pair, but also values whose place the profile does not
  // settle, such as a double while FPU use is open.
  const std::vector<Case> cases = {
      {"pointer, Pure C rule", CTypePointer{PointerRole::String}, lp_profile("purec-register"), lp_reg(lp_a(0))},
      {"pointer otherwise", CTypePointer{PointerRole::String}, pairs_no_fpu, d0},
      {"int", kInt, pairs_no_fpu, d0},
      {"long long in a pair", CTypeInteger{8, true}, pairs_no_fpu, d0d1},
      {"long long without pairs", CTypeInteger{8, true}, lp_profile("purec-stack"), ValueLocation{}},
      {"float without FPU", CTypeFloat{4}, pairs_no_fpu, d0},
      {"double without FPU", CTypeFloat{8}, pairs_no_fpu, d0d1},
      {"double in the FPU", CTypeFloat{8}, fpu, lp_reg(Register{RegisterBank::Float, 0})},
      {"double, FPU use open", CTypeFloat{8}, open_fpu, ValueLocation{}},
      {"void", CTypeVoid{}, pairs_no_fpu, ValueLocation{}},
      {"struct", CTypeAggregate{8}, pairs_no_fpu, ValueLocation{}},
  };
  for (const Case& c : cases) {
    LibraryPrototype p;
    p.result_type = c.result;
    const PrototypeSource source({{"f", "routine", LibraryFamily::SozobonDlibs, p}}, {});
    const FunctionContract contract =
        contract_for_library_routine(lp_signature("f", LibraryFamily::SozobonDlibs), 0, c.abi, source);
    EXPECT_EQ(contract.result, c.expected) << c.what;
    // No origin is set on these prototypes, so the text falls back to "library prototype".
    EXPECT_EQ(contract.source, "library prototype; explicit m68k ABI profile") << c.what;
  }
}

}  // namespace
}  // namespace zuviz
