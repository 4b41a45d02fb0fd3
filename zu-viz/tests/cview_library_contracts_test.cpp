// Contracts of library routines as far as the evidence goes: the facts that
// all strongest byte matches share, what a symbol name alone proves, and a
// prototype kept only where it covers the routine's own incoming stack
// reads. Two made-up compiler families that differ in their `int` width
// (and a third with the short one's model but other clobbers) stand for the
// compilers of one library routine.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "crt/lib_signatures.hpp"
#include "crt/library_prototypes.hpp"
#include "cview/callee_stack_contract.hpp"
#include "cview/library_contracts.hpp"

namespace zuviz {
namespace {

// The enumerators serve as three distinct keys. What they mean for the tests, an int of 2, 4 and 2
// bytes, is set by the profiles handed to the prototype source in lc_prototypes.
constexpr LibraryFamily kShortInts = LibraryFamily::MegamaxC;
constexpr LibraryFamily kLongInts = LibraryFamily::MarkWilliamsC;
constexpr LibraryFamily kShortIntsToo = LibraryFamily::SozobonDlibs;

constexpr Register lc_d(std::uint8_t n) { return {RegisterBank::Data, n}; }
constexpr Register lc_a(std::uint8_t n) { return {RegisterBank::Address, n}; }
constexpr Register lc_fp(std::uint8_t n) { return {RegisterBank::Float, n}; }

ValueLocation lc_reg(Register r) { return ValueLocation{LocationRegister{r}}; }
ValueLocation lc_stack(std::uint16_t offset, std::uint8_t bytes, std::uint8_t slot) {
  return ValueLocation{LocationStack{offset, bytes, slot}};
}

// The int has no size of its own; the compiler profile supplies it. This is what lets one
// prototype lead to two stack layouts.
const CType kLcInt = CTypeInteger{std::nullopt, true};
const CType kLcStream = CTypePointer{PointerRole::Stream};
const CType kLcString = CTypePointer{PointerRole::String};

// No parameter goes in a register, so each one gets a stack place after the return address. Slots
// are at least 2 bytes, so a 2-byte int takes just 2 and the next parameter follows directly.
AbiProfile fake_compiler(std::uint8_t int_bytes) {
  AbiProfile p;
  p.name = "fake stack C";
  p.int_bytes = int_bytes;
  p.stack_alignment = 2;
  p.minimum_stack_slot = 2;
  p.scalar_registers = 0;
  p.pointer_registers = 0;
  p.helper_scalar_registers = 2;
  p.pure_c_results = false;
  p.fpu_results = false;
  p.multiple_register_results = false;
  return p;
}

// `clobbers` tells an unknown set (nullopt) from a known list. The address in `global_writes` is
// there so that the tests can see it carried over into the contracts.
LibraryPrototype lc_prototype(std::vector<PrototypeParameter> parameters, CType result,
                              std::optional<std::vector<Register>> clobbers, bool preserves_stack = true) {
  LibraryPrototype p;
  p.purpose = "library routine";
  p.parameters = std::move(parameters);
  p.result_type = std::move(result);
  p.clobbers = std::move(clobbers);
  p.preserves_stack = preserves_stack;
  p.effects_known = true;
  p.global_writes = {0x600};
  p.origin = "C library headers";
  return p;
}

// The int comes first on purpose: the place of `stream` then depends on the width of int, offset 6
// after a 2-byte `c` and offset 8 after a 4-byte one.
const std::vector<PrototypeParameter> kFputcParameters = {{"c", kLcInt, ParameterDirection::In, false},
                                                          {"stream", kLcStream, ParameterDirection::InOut, false}};

// Each routine's entries differ in a chosen point: fputc in int width and stack balance, putw in
// the clobbers, puts in whether they are known, fgets in the number of parameters. The first
// strlen entry lists its clobbers unsorted and A0 twice, to see them put in order. The static
// object is built once, so the returned reference stays valid.
const PrototypeSource& lc_prototypes() {
  static const PrototypeSource source(
      {
          {"fputc", "routine", kShortInts, lc_prototype(kFputcParameters, kLcInt, {{lc_d(0), lc_d(1), lc_a(0)}})},
          {"fputc", "routine", kLongInts,
           lc_prototype(kFputcParameters, kLcInt, {{lc_d(0), lc_d(1), lc_a(0)}}, false)},
          {"putw", "routine", kShortInts, lc_prototype(kFputcParameters, kLcInt, {{lc_d(0), lc_d(1), lc_a(0)}})},
          {"putw", "routine", kShortIntsToo, lc_prototype(kFputcParameters, kLcInt, {{lc_fp(0), lc_a(1), lc_d(2), lc_d(0)}})},
          {"puts", "routine", kShortInts, lc_prototype({{"s", kLcString}}, kLcInt, {{lc_d(0)}})},
          {"puts", "routine", kShortIntsToo, lc_prototype({{"s", kLcString}}, kLcInt, std::nullopt)},
          {"strlen", "routine", kShortInts,
           lc_prototype({{"s", kLcString, ParameterDirection::In}}, kLcInt, {{lc_a(0), lc_d(1), lc_d(0), lc_a(0)}})},
          {"strlen", "routine", kLongInts, lc_prototype({{"s", kLcString}}, kLcInt, {{lc_d(2)}})},
          {"fgets", "routine", kShortInts,
           lc_prototype({{"buf", kLcString}, {"n", kLcInt}, {"stream", kLcStream}}, kLcString, {{lc_d(0)}})},
          {"fgets", "routine", kLongInts, lc_prototype({{"buf", kLcString}, {"n", kLcInt}}, kLcString, {{lc_d(0)}})},
          {"strcpy", "routine", kShortInts,
           lc_prototype({{"to", kLcString, ParameterDirection::Out}, {"from", kLcString, ParameterDirection::In}},
                        kLcString, {{lc_a(0)}})},
      },
      {{kShortInts, 0, fake_compiler(2)}, {kLongInts, 0, fake_compiler(4)}, {kShortIntsToo, 0, fake_compiler(2)}});
  return source;
}

using LcBytes = std::vector<std::uint8_t>;
// kPutsCode and kStrlenCode begin with the same four bytes, so the four-byte _strlen entry in
// lc_table fits both runs. The longer entries have to outrank it.
const LcBytes kFputcCode = {0x30, 0x2F, 0x00, 0x04, 0x22, 0x6F};
const LcBytes kPutwCode = {0x32, 0x2F, 0x00, 0x04, 0x20, 0x6F};
const LcBytes kPutsCode = {0x20, 0x6F, 0x00, 0x04, 0x61, 0x00};
const LcBytes kStrlenCode = {0x20, 0x6F, 0x00, 0x04, 0x70, 0xFF};
const LcBytes kFgetsCode = {0x48, 0xE7, 0x30, 0x20, 0x24, 0x6F};

LibrarySignature lc_signature(std::string name, LibraryFamily library, LcBytes pattern,
                              SignatureFamily family = SignatureFamily::CLibrary) {
  LibrarySignature s;
  s.name = std::move(name);
  s.family = family;
  s.library = library;
  // A mask of all ones compares every byte exactly. It takes its length from the pattern and so
  // has to be filled before the pattern is moved away.
  s.mask.assign(pattern.size(), 0xFF);
  s.pattern = std::move(pattern);
  s.category = "routine";
  return s;
}

// Tests pick entries by index: 0 for _fputc, 2 for _putw, 4 for _puts, 6 for _strlen, 9 for _fgets
// and 11 for _strcpy. A new entry belongs at the end, or those numbers have to follow.
const std::vector<LibrarySignature>& lc_table() {
  static const std::vector<LibrarySignature> table = {
      lc_signature("_fputc", kShortInts, kFputcCode),
      lc_signature("_fputc", kLongInts, kFputcCode),
      lc_signature("_putw", kShortInts, kPutwCode),
      lc_signature("_putw", kShortIntsToo, kPutwCode),
      lc_signature("_puts", kShortInts, kPutsCode),
      lc_signature("_puts", kShortIntsToo, kPutsCode),
      lc_signature("_strlen", kShortInts, kStrlenCode),
      // A shorter entry of the other family, and a GFA-BASIC one of the same
      // length: neither is among the strongest C matches.
      lc_signature("_strlen", kLongInts, LcBytes(kStrlenCode.begin(), kStrlenCode.begin() + 4)),
      lc_signature("GFA_STRLEN", LibraryFamily::GfaBasic, kStrlenCode, SignatureFamily::GfaBasic),
      lc_signature("_fgets", kShortInts, kFgetsCode),
      lc_signature("_fgets", kLongInts, kFgetsCode),
      lc_signature("_strcpy", kShortInts, {0x22, 0x6F, 0x00, 0x04}),
  };
  return table;
}

// `chosen` is the table index of the signature that was recognised; the others of equal strength
// are found from the bytes. Without `abi` each match is laid out by its own family's profile, with
// it all of them by the one given.
FunctionContract from_matches(const LcBytes& run, std::size_t chosen, const std::optional<AbiProfile>& abi = {}) {
  return contract_from_signature_matches(run, lc_table()[chosen], abi, lc_table(), lc_prototypes());
}

TEST(SignatureMatchContract, OnlyStrongestMatchKeepsTheServiceContract) {
  const LibrarySignature& strlen_short = lc_table()[6];
  FunctionContract expected = contract_for_library_routine(strlen_short, 0, std::nullopt, lc_prototypes());
  // Shows that the plain library contract keeps the prototype's list as written, unsorted and with
  // A0 twice. Ordering and removing the duplicate is thus the work of the function under test.
  ASSERT_EQ(expected.clobbers, (std::vector<Register>{lc_a(0), lc_d(1), lc_d(0), lc_a(0)}));
  // D2 must not appear here. It belongs to the shorter entry of the other family, which fits the
  // bytes too but is not among the strongest matches.
  expected.clobbers = std::vector<Register>{lc_d(0), lc_d(1), lc_a(0)};
  expected.source = "byte-proved C identity; compatible ABI facts shared by strongest matches";
  EXPECT_EQ(from_matches(kStrlenCode, 6), expected);
  EXPECT_EQ(kByteProvedSource.size(), 72u);
}

// Both _fputc entries match with six bytes, so neither compiler can be preferred. What the two
// contracts agree on is kept; what they disagree on becomes unknown.
TEST(SignatureMatchContract, IntegerWidthSplitKeepsOnlySharedFacts) {
  const FunctionContract c = from_matches(kFputcCode, 0);
  // int_bytes is not set, because 2 and 4 disagree. The register counts and stack rules are the
  // same in both profiles and are kept.
  AbiProfile shared;
  shared.name = "byte-proved shared C ABI";
  shared.stack_alignment = 2;
  shared.minimum_stack_slot = 2;
  shared.scalar_registers = 0;
  shared.pointer_registers = 0;
  shared.helper_scalar_registers = 2;
  EXPECT_EQ(c.abi, shared);
  // `c` lies at offset 4 in both layouts but with 2 bytes in one and 4 in the other, so its type
  // and place are dropped. `stream` would be at 6 or at 8.
  const std::vector<ContractParameter> parameters = {
      {"c", CTypeUnknown{}, ParameterDirection::In, ValueLocation{}, false},
      // The pointer keeps its type; its slot moves with the width of `c`.
      {"stream", kLcStream, ParameterDirection::InOut, ValueLocation{}, false},
  };
  EXPECT_EQ(c.parameters, parameters);
  EXPECT_EQ(c.result_type, CType{CTypeUnknown{}});  // a 2-byte against a 4-byte int
  EXPECT_EQ(c.result, lc_reg(lc_d(0)));             // both return it in D0
  EXPECT_EQ(c.clobbers, (std::vector<Register>{lc_d(0), lc_d(1), lc_a(0)}));
  EXPECT_FALSE(c.preserves_stack);  // the 4-byte family's routine does not
  EXPECT_EQ(c.purpose, std::optional<std::string>("library routine"));
  EXPECT_TRUE(c.effects_known);
  EXPECT_EQ(c.global_writes, std::vector<std::uint32_t>{0x600});
  EXPECT_EQ(c.source, kByteProvedSource);

  // Under one profile given for both, the two layouts agree: nothing is lost
  // but the stack balance.
  const FunctionContract given = from_matches(kFputcCode, 0, fake_compiler(4));
  // With 4-byte ints for both, `c` is at 4 and `stream` at 8 in either contract. The chosen
  // entry's contract can serve as the expectation once its stack balance and source are replaced.
  FunctionContract expected = contract_for_library_routine(lc_table()[0], 0, fake_compiler(4), lc_prototypes());
  expected.preserves_stack = false;
  expected.source = std::string(kByteProvedSource);
  EXPECT_EQ(given, expected);

  // Parameter lists of different lengths say nothing of the parameters.
  const FunctionContract fgets = from_matches(kFgetsCode, 9);
  // One prototype has three parameters and the other two, so the whole list is dropped and not cut
  // to the shared beginning. The result type agrees and survives.
  EXPECT_FALSE(fgets.parameters.has_value());
  EXPECT_EQ(fgets.result_type, kLcString);
}

// Clobbers are joined, unlike the facts that have to agree: a caller can rely on a register only
// if no candidate changes it. {D0, D1, A0} and {Fp0, A1, D2, D0} give six registers, ordered data,
// address, float and then by number.
TEST(SignatureMatchContract, ClobbersUniteInRegisterOrder) {
  const FunctionContract c = from_matches(kPutwCode, 2);
  EXPECT_EQ(c.clobbers, (std::vector<Register>{lc_d(0), lc_d(1), lc_d(2), lc_a(0), lc_a(1), lc_fp(0)}));
  // The rest agrees, so the compiler's own profile and every place stay.
  EXPECT_EQ(c.abi, fake_compiler(2));
  ASSERT_TRUE(c.parameters.has_value());
  EXPECT_EQ((*c.parameters)[0].location, lc_stack(4, 2, 2));
  EXPECT_EQ((*c.parameters)[1].location, lc_stack(6, 4, 4));
  EXPECT_TRUE(c.preserves_stack);
  // One match that does not know its clobbers: nobody does.
  EXPECT_FALSE(from_matches(kPutsCode, 4).clobbers.has_value());
}

// A symbol name with a known profile gives the same contract as the library routine itself.
// Without one, whatever depends on the compiler goes: int types, places, clobbers and stack
// balance, though the prototype of this entry states the last two. Directions, pointer types,
// purpose and effects remain.
TEST(SymbolNameContract, WithAndWithoutProfile) {
  const LibrarySignature& fputc = lc_table()[0];
  EXPECT_EQ(contract_from_symbol_name(fputc, fake_compiler(4), lc_prototypes()),
            contract_for_library_routine(fputc, 0, fake_compiler(4), lc_prototypes()));

  const FunctionContract c = contract_from_symbol_name(fputc, std::nullopt, lc_prototypes());
  AbiProfile unknown_abi;
  unknown_abi.name = "unknown C ABI";
  EXPECT_EQ(c.abi, unknown_abi);
  const std::vector<ContractParameter> parameters = {
      {"c", CTypeUnknown{}, ParameterDirection::In, ValueLocation{}, false},
      {"stream", kLcStream, ParameterDirection::InOut, ValueLocation{}, false},
  };
  EXPECT_EQ(c.parameters, parameters);
  EXPECT_EQ(c.result_type, CType{CTypeUnknown{}});
  EXPECT_EQ(c.result, ValueLocation{});
  EXPECT_FALSE(c.clobbers.has_value());
  EXPECT_FALSE(c.preserves_stack);
  EXPECT_EQ(c.source, "symbol names the C operation; compiler and argument/result ABI unknown");
  EXPECT_EQ(c.source.size(), 70u);
  EXPECT_EQ(c.name, "_fputc");
  EXPECT_EQ(c.purpose, std::optional<std::string>("library routine"));
  EXPECT_TRUE(c.effects_known);
  EXPECT_EQ(c.global_writes, std::vector<std::uint32_t>{0x600});

  // A pointer result keeps its type.
  const FunctionContract strcpy = contract_from_symbol_name(lc_table()[11], std::nullopt, lc_prototypes());
  EXPECT_EQ(strcpy.result_type, kLcString);
  ASSERT_TRUE(strcpy.parameters.has_value());
  EXPECT_EQ((*strcpy.parameters)[0].direction, ParameterDirection::Out);
  // Without a prototype there is nothing to keep.
  const FunctionContract unknown =
      contract_from_symbol_name(lc_signature("_qsort", kShortInts, kPutsCode), std::nullopt, lc_prototypes());
  // The name alone still yields a contract with its source text, but the parameters are absent,
  // which is not the same as an empty list.
  EXPECT_FALSE(unknown.parameters.has_value());
  EXPECT_EQ(unknown.source, kNameOnlySource);
}

// D0 and A1 differ from the D0, D1 and A0 of the fputc prototype, so a contract's clobbers show
// whether they came from the observed flow.
RoutineFlow lc_flow(bool preserves_stack) {
  RoutineFlow f;
  f.preserves_stack = preserves_stack;
  f.may_clobber = {lc_d(0), lc_a(1)};
  return f;
}

// The prototype is kept only if each stack read of the callee lies wholly inside one parameter.
// With 2-byte ints `c` covers offsets 4 to 5 and `stream` 6 to 9; with 4-byte ints they cover 4 to
// 7 and 8 to 11.
TEST(CalleeStackLayoutContract, SlotsMustLieInsideStackParameters) {
  const LibrarySignature& fputc = lc_table()[0];  // int c, then a stream pointer
  FunctionContract reference;
  // A doubly indirect place that the fputc prototype would not lead to. Finding it in the answer
  // shows that the result comes from the reference contract.
  reference.result = ValueLocation{LocationIndirect{ValueLocation{LocationIndirect{lc_reg(lc_a(0)), 4}}, 8}};
  const RoutineFlow flow = lc_flow(true);
  struct Case {
    const char* what;
    std::vector<IncomingSlot> slots;
    bool with_short_int;
    bool with_long_int;
  };
  // Adding the 4 bytes of the read to this offset would overflow a signed 64-bit integer, so the
  // range check has to refuse it without forming that sum.
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  // The read {4, 4} fails with 2-byte ints although both parameters together cover it, because it
  // runs from `c` into `stream`. {6, 4} fails with 4-byte ints for the same reason. {8, 2} passes
  // in both, as bytes 8 and 9 lie inside the pointer either way.
  const std::vector<Case> cases = {
      {"no slot read", {}, true, true},
      {"4 bytes at 4", {{4, 4}}, false, true},
      {"2 bytes at 4", {{4, 2}}, true, true},
      {"the 2-byte int and the pointer after it", {{4, 2}, {6, 4}}, true, false},
      {"the pointer after a 4-byte int", {{4, 4}, {8, 4}}, false, true},
      {"the low half of the pointer", {{8, 2}}, true, true},
      {"past the last parameter", {{12, 2}}, false, false},
      {"the return address", {{0, 4}}, false, false},
      {"below the entry stack pointer", {{-4, 4}}, false, false},
      {"at the far end of the offsets", {{kHuge, 4}}, false, false},
      {"one uncovered slot among covered ones", {{4, 2}, {40, 2}}, false, false},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t width : {std::uint8_t{2}, std::uint8_t{4}}) {
      const std::optional<FunctionContract> got =
          contract_from_callee_stack_layout(fputc, reference, flow, c.slots, width, lc_prototypes());
      // The width is printed as an int because a uint8_t would come out as a character.
      EXPECT_EQ(got.has_value(), width == 2 ? c.with_short_int : c.with_long_int) << c.what << ", int " << int{width};
      if (!got) continue;
      EXPECT_EQ(got->abi, callee_stack_layout_profile(width));
      EXPECT_EQ(got->result, reference.result) << c.what;
      EXPECT_EQ(got->clobbers, flow.may_clobber);
      EXPECT_TRUE(got->preserves_stack);
    }
  }
}

TEST(CalleeStackLayoutContract, ProfileStackBalanceAndMissingPrototype) {
  const AbiProfile p = callee_stack_layout_profile(4);
  const AbiProfile expected{.name = "callee-observed stack layout; compiler unknown",
                            .int_bytes = 4,
                            .stack_alignment = 2,
                            .minimum_stack_slot = 2,
                            .scalar_registers = 0,
                            .pointer_registers = 0,
                            .helper_scalar_registers = 2,
                            .pure_c_results = false,
                            .fpu_results = false,
                            .multiple_register_results = false};
  EXPECT_EQ(p, expected);
  // The argument sets the int width; the other fields above are fixed by the assumption that all
  // parameters are on the stack.
  EXPECT_EQ(callee_stack_layout_profile(2).int_bytes, std::optional<std::uint8_t>(2));

  const LibrarySignature& fputc = lc_table()[0];
  // With an unbalanced stack the flow's clobbers are withheld, although may_clobber lists D0 and
  // A1. The parameters still come from the prototype: there are no reads to contradict it, and
  // 2-byte ints put them at 4 and 6.
  const std::optional<FunctionContract> unbalanced =
      contract_from_callee_stack_layout(fputc, FunctionContract{}, lc_flow(false), {}, 2, lc_prototypes());
  ASSERT_TRUE(unbalanced.has_value());
  EXPECT_FALSE(unbalanced->clobbers.has_value());
  EXPECT_FALSE(unbalanced->preserves_stack);
  ASSERT_TRUE(unbalanced->parameters.has_value());
  EXPECT_EQ((*unbalanced->parameters)[0].location, lc_stack(4, 2, 2));
  EXPECT_EQ((*unbalanced->parameters)[1].location, lc_stack(6, 4, 4));

  // The pattern is a filler, since the lookup goes by name and "_qsort" has no prototype. The
  // stack layout then gives no contract at all, even with no reads to cover, whereas
  // contract_from_symbol_name still returns one for the same name.
  const LibrarySignature unknown = lc_signature("_qsort", kShortInts, kPutsCode);
  for (const std::uint8_t width : {std::uint8_t{2}, std::uint8_t{4}}) {
    EXPECT_FALSE(contract_from_callee_stack_layout(unknown, FunctionContract{}, lc_flow(true), {}, width, lc_prototypes())
                     .has_value());
  }
}

}  // namespace
}  // namespace zuviz
