// The contract inference of a code unit: the refresh of callers' flows, the
// leading bytes and the signature passes (over a table and contract makers
// of the test's own, since the built-in signature table is empty), names at
// call sites, the user's contracts, the sharpening of name-only contracts,
// the integer model from incoming stack reads, the bounded sweeps of
// observed contracts, and the contracts GCC's code gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "c_flow_fixtures.hpp"
#include "cview/c_flow_infer.hpp"
#include "cview/c_flow_observed.hpp"
#include "cview/c_flow_refresh.hpp"
#include "cview/library_contracts.hpp"
#include "objects/object_code.hpp"
#include "objects/object_loaders.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

using namespace c_flow_testing;
namespace m68k = vq::m68k;

struct NamedEntry {
  std::uint32_t address;
  const char* name;
};

// `words` decoded from `base` on, and the routines that start at `entries`
// (the first is the program's entry) as function discovery finds them.
FunctionDiscovery inference_unit(std::uint32_t base, const std::vector<std::uint16_t>& words,
                                 std::initializer_list<NamedEntry> entries) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes.push_back(static_cast<std::uint8_t>(w));
  }
  InstructionMap instructions;
  for (std::size_t offset = 0; offset < bytes.size();) {
    const auto at = static_cast<std::uint32_t>(base + offset);
    const auto insn = m68k::decode_instruction(std::span(bytes).subspan(offset), at, m68k::CpuModel::M68000,
                                               m68k::FpuKind::None);
    EXPECT_EQ(insn.status, m68k::kStatusComplete) << fmt::format("${:X}", at);
    instructions.emplace(at, insn);
    offset += std::max<std::size_t>(insn.length, 2);
  }
  std::vector<FunctionSeed> seeds;
  for (const NamedEntry& e : entries) {
    seeds.push_back(FunctionSeed{e.name, e.address,
                                 seeds.empty() ? FunctionEvidence::ProgramEntry : FunctionEvidence::GlobalSymbol});
  }
  return discover_functions(std::move(instructions), seeds, {}, {});
}

RoutineRecord& routine_named(FunctionDiscovery& unit, std::string_view name) {
  const auto it = std::ranges::find(unit.routines, name, &RoutineRecord::name);
  EXPECT_NE(it, unit.routines.end()) << name;
  return it != unit.routines.end() ? *it : unit.routines.front();
}

const FunctionContract* contract_of(FunctionDiscovery& unit, std::string_view name) {
  const RoutineRecord& r = routine_named(unit, name);
  EXPECT_TRUE(r.c_facts) << name;
  return r.c_facts && r.c_facts->contract ? &*r.c_facts->contract : nullptr;
}

FunctionContract contract_named(std::string name, std::string source) {
  FunctionContract c;
  c.name = std::move(name);
  c.source = std::move(source);
  return c;
}


// Signatures and contract makers that stand for the C run-time recognition:
// each maker's contract says which maker made it and from which signature.
struct TestLibrary {
  std::vector<LibrarySignature> table;
  std::vector<std::uint8_t> layout_widths;  // the widths the layout maker was asked for

  void add(std::string name, std::vector<std::uint8_t> pattern, SignatureFamily family = SignatureFamily::CLibrary) {
    LibrarySignature s;
    s.name = std::move(name);
    s.family = family;
    s.mask.assign(pattern.size(), 0xFF);
    s.pattern = std::move(pattern);
    table.push_back(std::move(s));
  }

  LibraryContractSources sources() {
    LibraryContractSources out;
    out.signatures = table;
    out.from_signature_matches = [](std::span<const std::uint8_t> run, const LibrarySignature& s,
                                    const std::optional<AbiProfile>& abi) {
      FunctionContract c = contract_named(s.name, fmt::format("bytes of {} over {} bytes", s.name, run.size()));
      c.purpose = "purpose of " + s.name;
      c.abi.name = abi ? abi->name : "byte ABI";
      c.abi.int_bytes = 4;
      c.parameters.emplace();
      c.result = ValueLocation{LocationRegister{d(0)}};
      c.result_type = CTypeInteger{4, true};
      c.preserves_stack = true;
      c.effects_known = true;
      c.clobbers = std::vector<Register>{d(0)};
      return c;
    };
    out.from_symbol_name = [](const LibrarySignature& s, const std::optional<AbiProfile>& abi) {
      FunctionContract c = contract_named(s.name, abi ? "library headers under the profile" : std::string(kNameOnlySource));
      c.purpose = "purpose of " + s.name;
      c.abi.name = abi ? abi->name : "unknown C ABI";
      c.parameters = std::vector<ContractParameter>{{"x", CTypeUnknown{}, ParameterDirection::In, {}, false}};
      c.result_type = CTypeUnknown{};
      return c;
    };
    // A prototype (int x, long y) laid out on the stack for one int width;
    // accepted when every read slot lies inside one of its parameters.
    out.from_callee_stack_layout = [this](const LibrarySignature& s, const FunctionContract& reference,
                                          const RoutineFlow&, std::span<const IncomingSlot> slots,
                                          std::uint8_t width) -> std::optional<FunctionContract> {
      layout_widths.push_back(width);
      FunctionContract c = contract_named(s.name, "layout");
      c.abi.int_bytes = width;
      c.result = reference.result;
      const std::uint16_t y = static_cast<std::uint16_t>(4 + width);
      c.parameters = std::vector<ContractParameter>{
          {"x", CTypeInteger{width, true}, ParameterDirection::In, ValueLocation{LocationStack{4, width, width}}, false},
          {"y", CTypeInteger{4, true}, ParameterDirection::In, ValueLocation{LocationStack{y, 4, 4}}, false}};
      for (const auto& [offset, bytes] : slots) {
        const bool covered = std::ranges::any_of(*c.parameters, [&](const ContractParameter& p) {
          const auto& at = std::get<LocationStack>(p.location.where);
          return at.offset <= offset && offset + bytes <= at.offset + at.bytes;
        });
        if (!covered) return std::nullopt;
      }
      return c;
    };
    return out;
  }
};

void infer_with(FunctionDiscovery& unit, TestLibrary& library, const std::optional<AbiProfile>& abi = std::nullopt,
                const ContractsByAddress& user_by_address = {}, const ContractsByName& user_by_name = {}) {
  infer_routine_contract(unit, abi, no_text_reader(), user_by_address, user_by_name, library.sources());
}

TEST(CFlowInfer, PrintfFamilyNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"_iprintf", "printf"}, {"@printf", "printf"},       {"printf", "printf"},   {"__@_ivsnprintf", "vsnprintf"},
      {"iscanf", "scanf"},    {"_fscanf", "fscanf"},       {"sprintf", "sprintf"}, {"vsscanf", std::nullopt},
      {"printf_", std::nullopt}, {"iiprintf", std::nullopt}, {"Printf", std::nullopt}, {"", std::nullopt},
      {"_", std::nullopt},    {"i", std::nullopt},         {"xprintf", std::nullopt}, {"vfprintf", "vfprintf"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(printf_family_name(name), expected) << name;
}

TEST(CFlowInfer, LeadingRunAndIncomingSlots) {
  // NOP at $100, a gap at $102, NOP at $104.
  FunctionDiscovery gap;
  gap.instructions.emplace(0x100, decode_words(0x100, {0x4E71}));
  gap.instructions.emplace(0x104, decode_words(0x104, {0x4E71}));
  EXPECT_EQ(leading_run(gap, 0x100), (std::vector<std::uint8_t>{0x4E, 0x71}));
  EXPECT_TRUE(leading_run(gap, 0x102).empty());
  EXPECT_TRUE(leading_run(FunctionDiscovery{}, 0x100).empty());

  // 63 NOPs and a JMP $12345678: the JMP crosses 128 bytes and is taken
  // whole; nothing after it.
  FunctionDiscovery run;
  std::uint32_t at = 0x1000;
  for (int k = 0; k < 63; ++k, at += 2) run.instructions.emplace(at, decode_words(at, {0x4E71}));
  run.instructions.emplace(at, decode_words(at, {0x4EF9, 0x1234, 0x5678}));
  run.instructions.emplace(at + 6, decode_words(at + 6, {0x4E75}));
  const std::vector<std::uint8_t> bytes = leading_run(run, 0x1000);
  ASSERT_EQ(bytes.size(), 132u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 6, bytes.end()),
            (std::vector<std::uint8_t>{0x4E, 0xF9, 0x12, 0x34, 0x56, 0x78}));
  // 64 NOPs end the run at exactly 128 bytes.
  FunctionDiscovery even;
  for (std::uint32_t k = 0; k < 70; ++k) even.instructions.emplace(0x2000 + 2 * k, decode_words(0x2000 + 2 * k, {0x4E71}));
  EXPECT_EQ(leading_run(even, 0x2000).size(), 128u);

  RoutineFlow flow;
  flow.inputs = {{0x100, val(SymEntryStack{4}, 4), false},
                 {0x102, val(SymEntryRegister{d(1)}), false},
                 {0x104, val(SymEntryStack{8}, 2), true},
                 {0x106, val(SymEntryStack{4}, 4), false}};
  EXPECT_EQ(incoming_stack_slots(flow), (std::vector<IncomingSlot>{{4, 4}, {8, 2}, {4, 4}}));
}

// A: BSR.S B / RTS; C: RTS; B: MOVEQ #1,D0 / RTS.
FunctionDiscovery callers_unit() {
  return inference_unit(0x100, {0x6104, 0x4E75, 0x4E75, 0x7001, 0x4E75}, {{0x100, "A"}, {0x104, "C"}, {0x106, "B"}});
}

TEST(CFlowInfer, RefreshWalksOnlyDirectCallersOfChangedRoutines) {
  const FunctionDiscovery unit = callers_unit();
  ASSERT_EQ(unit.routines.size(), 3u);
  const ContractsByName by_name;
  const FlowWalkContext walk{unit, by_name, no_text_reader()};
  // Flows marked so that a fresh walk shows: a walk never counts 999 steps
  // here, and C's flow holds a contract that the table no longer has.
  const auto stale = [&] {
    std::vector<RoutineFlow> flows = analyse_unit_flows(unit, {}, {});
    for (RoutineFlow& f : flows) f.iterations = 999;
    flows[1].contract = contract_named("C", "old");
    return flows;
  };
  FunctionContract b = contract_named("B", "new");
  b.preserves_stack = true;
  b.effects_known = true;
  b.clobbers = std::vector<Register>{d(0)};
  b.result = ValueLocation{LocationRegister{d(0)}};
  const ContractsByAddress contracts{{0x106, b}};

  std::vector<RoutineFlow> none = stale();
  refresh_routine_flows(walk, none, 3, contracts, {});
  for (const RoutineFlow& f : none) EXPECT_EQ(f.iterations, 999u);
  EXPECT_FALSE(none[0].contract);
  EXPECT_FALSE(none[1].contract);  // dropped: the table holds none for C
  EXPECT_EQ(none[2].contract, b);

  std::vector<RoutineFlow> changed = stale();
  refresh_routine_flows(walk, changed, 3, contracts, {0x106});
  EXPECT_NE(changed[0].iterations, 999u);  // A calls B
  ASSERT_EQ(changed[0].calls.size(), 1u);
  EXPECT_EQ(changed[0].calls[0].result, b.result);
  EXPECT_TRUE(changed[0].preserves_stack);
  EXPECT_EQ(changed[1].iterations, 999u);
  EXPECT_EQ(changed[2].iterations, 999u);  // B itself is no caller of B
  EXPECT_EQ(changed[2].contract, b);

  // A reaches B only through a site without a known target.
  FunctionDiscovery by_symbol = callers_unit();
  by_symbol.routines[0].calls[0].target.reset();
  by_symbol.routines[0].calls[0].symbol = "B";
  const FlowWalkContext symbol_walk{by_symbol, by_name, no_text_reader()};
  std::vector<RoutineFlow> untargeted = stale();
  refresh_routine_flows(symbol_walk, untargeted, 3, contracts, {0x106});
  EXPECT_EQ(untargeted[0].iterations, 999u);

  // A count past the routines covers them all; a count of 0 changes nothing;
  // a flow list shorter than the routines is refreshed as far as it goes.
  std::vector<RoutineFlow> all = stale();
  refresh_routine_flows(walk, all, 100, contracts, {0x106});
  EXPECT_NE(all[0].iterations, 999u);
  EXPECT_EQ(all[2].contract, b);
  std::vector<RoutineFlow> zero = stale();
  refresh_routine_flows(walk, zero, 0, contracts, {0x106});
  EXPECT_EQ(zero, stale());
  std::vector<RoutineFlow> short_list = stale();
  short_list.resize(1);
  refresh_routine_flows(walk, short_list, 3, contracts, {0x106});
  ASSERT_EQ(short_list.size(), 1u);
  EXPECT_NE(short_list[0].iterations, 999u);
}

TEST(CFlowInfer, ByteSignaturesAndCandidates) {
  // f: MOVEQ #1,D0 / RTS, g: MOVEQ #2,D0 / RTS.
  const std::vector<std::uint16_t> words{0x7001, 0x4E75, 0x7002, 0x4E75};
  {
    TestLibrary lib;
    lib.add("_one", {0x70, 0x01, 0x4E, 0x75});
    lib.add("one", {0x70, 0x01});                  // shorter: not among the strongest
    lib.add("@one", {0x70, 0x01, 0x4E, 0x75});     // the same operation, another spelling
    lib.add("gfa_two", {0x70, 0x02, 0x4E, 0x75}, SignatureFamily::GfaBasic);
    FunctionDiscovery unit = inference_unit(0x100, words, {{0x100, "f"}, {0x104, "g"}});
    infer_with(unit, lib);
    EXPECT_EQ(routine_named(unit, "f").library_candidates, std::vector<std::string>{"one"});
    // Two spellings of one name tie, so no single match proves the bytes; f
    // is not named after either, and they are no printf variants: f gets
    // the contract its own code shows.
    const FunctionContract* f = contract_of(unit, "f");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->machine_observed);
    // GFA-BASIC entries take no part.
    EXPECT_TRUE(routine_named(unit, "g").library_candidates.empty());
  }
  {
    TestLibrary lib;
    lib.add("zeta", {0x70, 0x01});
    lib.add("one", {0x70, 0x01, 0x4E, 0x75});
    FunctionDiscovery unit = inference_unit(0x100, words, {{0x100, "f"}, {0x104, "g"}});
    infer_with(unit, lib);
    const FunctionContract* f = contract_of(unit, "f");
    ASSERT_TRUE(f);
    // The leading run goes on into g, which follows without a gap.
    EXPECT_EQ(f->source, "bytes of one over 8 bytes");
    EXPECT_EQ(f->name, "one");
    EXPECT_EQ(routine_named(unit, "f").library_candidates, std::vector<std::string>{"one"});
  }
  {
    // Ties in candidate order: names in ascending byte order.
    TestLibrary lib;
    lib.add("zeta", {0x70, 0x01, 0x4E, 0x75});
    lib.add("Alpha", {0x70, 0x01, 0x4E, 0x75});
    FunctionDiscovery unit = inference_unit(0x100, words, {{0x100, "f"}, {0x104, "g"}});
    infer_with(unit, lib);
    EXPECT_EQ(routine_named(unit, "f").library_candidates, (std::vector<std::string>{"Alpha", "zeta"}));
  }
}

TEST(CFlowInfer, TiesNamesAndPrintfVariants) {
  const std::vector<std::uint8_t> bytes{0x70, 0x01, 0x4E, 0x75};
  struct Case {
    const char* what;
    const char* routine;
    std::vector<const char*> tied;
    std::optional<std::string> source;  // none: no contract from the library
    std::optional<std::string> name;
    std::optional<std::string> purpose;
  };
  const Case cases[] = {
      {"tie, the routine's name selects one", "strlen", {"strlen", "strcpy"}, std::string(kNameOnlySource),
       "strlen", "purpose of strlen"},
      {"tie, named after neither", "f", {"strlen", "strcpy"}, std::nullopt, std::nullopt, std::nullopt},
      {"printf variants", "f", {"_iprintf", "@printf"}, "bytes of _iprintf over 4 bytes", "f", std::nullopt},
      {"printf and sprintf", "f", {"printf", "sprintf"}, std::nullopt, std::nullopt, std::nullopt},
      // The name finds "_printf" (names compare without leading underscores).
      {"printf variants under a printf name", "printf", {"iprintf", "_printf"}, std::string(kNameOnlySource),
       "_printf", "purpose of _printf"},
  };
  for (const Case& c : cases) {
    TestLibrary lib;
    for (const char* name : c.tied) lib.add(name, bytes);
    FunctionDiscovery unit = inference_unit(0x100, {0x7001, 0x4E75}, {{0x100, c.routine}});
    infer_with(unit, lib);
    const FunctionContract* contract = contract_of(unit, c.routine);
    ASSERT_TRUE(contract) << c.what;  // observed at the least
    if (!c.source) {
      EXPECT_TRUE(contract->machine_observed) << c.what;
      continue;
    }
    // Name-only contracts are sharpened by what the routine shows.
    const std::string source =
        *c.source == kNameOnlySource ? *c.source + std::string(kLocalExitsObserved) : *c.source;
    EXPECT_EQ(contract->source, source) << c.what;
    EXPECT_EQ(contract->name, *c.name) << c.what;
    EXPECT_EQ(contract->purpose, c.purpose) << c.what;
  }
}

TEST(CFlowInfer, UnresolvedCallStubs) {
  // JSR $00000000 / RTS: an object's stub for a routine elsewhere.
  const std::vector<std::uint16_t> words{0x4EB9, 0x0000, 0x0000, 0x4E75};
  for (const bool named_site : {true, false}) {
    TestLibrary lib;
    lib.add("stubbed", {0x4E, 0xB9, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x75});
    FunctionDiscovery unit = inference_unit(0x100, words, {{0x100, "f"}});
    RoutineRecord& f = routine_named(unit, "f");
    f.calls = {FunctionCall{0x100, std::nullopt, named_site ? std::optional<std::string>("ext") : std::nullopt, false}};
    infer_with(unit, lib);
    const FunctionContract* contract = contract_of(unit, "f");
    if (named_site) {
      EXPECT_TRUE(f.library_candidates.empty());
      EXPECT_EQ(contract, nullptr);  // nor can the call's unknown effects give one
    } else {
      EXPECT_EQ(f.library_candidates, std::vector<std::string>{"stubbed"});
      ASSERT_TRUE(contract);
      EXPECT_EQ(contract->source, "bytes of stubbed over 8 bytes");
    }
  }
}

TEST(CFlowInfer, NameOnlyContractsAreSharpened) {
  // nm: MOVEQ #3,D0 / RTS, not matched by its bytes.
  TestLibrary lib;
  lib.add("nm", {0x12, 0x34});
  FunctionDiscovery unit = inference_unit(0x100, {0x7003, 0x4E75}, {{0x100, "nm"}});
  infer_with(unit, lib);
  const FunctionContract* sharpened = contract_of(unit, "nm");
  ASSERT_TRUE(sharpened);
  EXPECT_EQ(sharpened->source, std::string(kNameOnlySource) + "; local exits and preserved stack observed");
  EXPECT_EQ(kLocalExitsObserved.size(), 42u);
  EXPECT_EQ(sharpened->result, ValueLocation{LocationRegister{d(0)}});
  EXPECT_EQ(sharpened->clobbers, std::vector<Register>{d(0)});
  EXPECT_TRUE(sharpened->preserves_stack);
  // What the name says stays.
  EXPECT_EQ(sharpened->purpose, "purpose of nm");
  EXPECT_EQ(sharpened->abi.name, "unknown C ABI");
  EXPECT_EQ(sharpened->result_type, CType{CTypeUnknown{}});
  ASSERT_TRUE(sharpened->parameters);
  EXPECT_EQ(sharpened->parameters->front().name, "x");
  EXPECT_FALSE(sharpened->machine_observed);

  // With a profile the name's contract is no name-only one and stays.
  FunctionDiscovery with_abi = inference_unit(0x100, {0x7003, 0x4E75}, {{0x100, "nm"}});
  AbiProfile profile;
  profile.name = "the user's ABI";
  infer_with(with_abi, lib, profile);
  const FunctionContract* kept = contract_of(with_abi, "nm");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->source, "library headers under the profile");
  EXPECT_EQ(kept->result, ValueLocation{});

  // A routine that neither returns balanced nor stops keeps the name's
  // contract as it was: JSR (A0) / RTS loses the stack.
  FunctionDiscovery lost = inference_unit(0x100, {0x4E90, 0x4E75}, {{0x100, "nm"}});
  infer_with(lost, lib);
  const FunctionContract* unsharpened = contract_of(lost, "nm");
  ASSERT_TRUE(unsharpened);
  EXPECT_EQ(unsharpened->source, kNameOnlySource);
}

TEST(CFlowInfer, IntegerModelFromIncomingReads) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> words;
    bool incomplete;
    std::optional<std::uint8_t> adopted;  // the int width of the adopted layout
  };
  const Case cases[] = {
      // MOVE.W 4(A7),D0 / ADD.L 6(A7),D0 / RTS: a long at 6 fits only (int, long) with 2-byte ints.
      {"fits only 2-byte ints", {0x302F, 0x0004, 0xD0AF, 0x0006, 0x4E75}, false, 2},
      // MOVE.L 4(A7),D0 / ADD.L 8(A7),D0 / RTS
      {"fits only 4-byte ints", {0x202F, 0x0004, 0xD0AF, 0x0008, 0x4E75}, false, 4},
      // MOVE.W 4(A7),D0 / RTS
      {"fits both", {0x302F, 0x0004, 0x4E75}, false, std::nullopt},
      // MOVE.L 12(A7),D0 / RTS
      {"fits neither", {0x202F, 0x000C, 0x4E75}, false, std::nullopt},
      {"incomplete flow", {0x202F, 0x0004, 0xD0AF, 0x0008, 0x4E75}, true, std::nullopt},
      // MOVEQ #0,D0 / RTS
      {"no incoming slot", {0x7000, 0x4E75}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    TestLibrary lib;
    lib.add("sum", {0x12, 0x34});
    FunctionDiscovery unit = inference_unit(0x100, c.words, {{0x100, "sum"}});
    routine_named(unit, "sum").incomplete = c.incomplete;
    infer_with(unit, lib);
    const FunctionContract* contract = contract_of(unit, "sum");
    ASSERT_TRUE(contract) << c.what;
    if (c.adopted) {
      EXPECT_EQ(contract->source, kIntegerModelFromSlots) << c.what;
      EXPECT_EQ(contract->source.size(), 73u);
      EXPECT_EQ(contract->abi.int_bytes, c.adopted) << c.what;
      // The layout keeps the result location that the sharpening observed.
      if (c.adopted == 4) {
        EXPECT_EQ(contract->result, ValueLocation{LocationRegister{d(0)}}) << c.what;
      }
    } else {
      EXPECT_TRUE(contract->source.starts_with(kNameOnlySource)) << c.what << ": " << contract->source;
    }
    const bool asked = c.what != std::string_view("incomplete flow") && c.what != std::string_view("no incoming slot");
    EXPECT_EQ(lib.layout_widths, (asked ? std::vector<std::uint8_t>{2, 4} : std::vector<std::uint8_t>{})) << c.what;

    // With a profile the pass does not run.
    TestLibrary given;
    given.add("sum", {0x12, 0x34});
    FunctionDiscovery other = inference_unit(0x100, c.words, {{0x100, "sum"}});
    AbiProfile profile;
    profile.name = "the user's ABI";
    infer_with(other, given, profile);
    EXPECT_TRUE(given.layout_widths.empty()) << c.what;
  }
  {
    // A contract that fixes the int width, or one that passes scalars in
    // registers, is left alone.
    for (const bool registers : {false, true}) {
      TestLibrary lib;
      lib.add("sum", {0x12, 0x34});
      LibraryContractSources sources = lib.sources();
      const auto by_name = sources.from_symbol_name;
      sources.from_symbol_name = [&](const LibrarySignature& s, const std::optional<AbiProfile>& abi) {
        FunctionContract c = by_name(s, abi);
        if (registers) {
          c.abi.scalar_registers = 2;
        } else {
          c.abi.int_bytes = 2;
        }
        return c;
      };
      FunctionDiscovery unit = inference_unit(0x100, {0x202F, 0x0004, 0xD0AF, 0x0008, 0x4E75}, {{0x100, "sum"}});
      infer_routine_contract(unit, std::nullopt, no_text_reader(), {}, {}, sources);
      EXPECT_TRUE(lib.layout_widths.empty()) << registers;
    }
  }
}

TEST(CFlowInfer, UserContracts) {
  // f: MOVE.L 4(A7),D0 / ADD.L 8(A7),D0 / RTS, named after a library
  // routine and fitting one integer model; g: JSR $0 through the name ext / RTS.
  TestLibrary lib;
  lib.add("f", {0x12, 0x34});
  lib.add("ext", {0x12, 0x34});
  FunctionDiscovery unit = inference_unit(0x100, {0x202F, 0x0004, 0xD0AF, 0x0008, 0x4E75, 0x4EB9, 0x0000, 0x0000, 0x4E75},
                                          {{0x100, "f"}, {0x10A, "g"}});
  RoutineRecord& g = routine_named(unit, "g");
  g.calls = {FunctionCall{0x10A, std::nullopt, std::string("ext"), false}};
  FunctionContract mine = contract_named("f", "User contract: f");
  mine.abi.name = "open";
  FunctionContract theirs = contract_named("ext", "User contract: ext");
  theirs.purpose = "the user's ext";
  FunctionDiscovery plain = unit;
  infer_with(unit, lib, std::nullopt, {{0x100, mine}}, {{"ext", theirs}});
  EXPECT_EQ(*contract_of(unit, "f"), mine);
  ASSERT_EQ(routine_named(unit, "g").c_facts->calls.size(), 1u);
  const CallFact& call = routine_named(unit, "g").c_facts->calls[0];
  EXPECT_TRUE(call.user_declared);
  EXPECT_EQ(call.purpose, "the user's ext");

  infer_with(plain, lib);
  EXPECT_EQ(contract_of(plain, "f")->source, kIntegerModelFromSlots);
  const CallFact& library_call = routine_named(plain, "g").c_facts->calls[0];
  EXPECT_FALSE(library_call.user_declared);
  EXPECT_EQ(library_call.purpose, "purpose of ext");
}

TEST(CFlowInfer, ObservedContractsSpreadUpAChainForFourSweeps) {
  // R0 -> R1 -> R2 -> R3 -> R4 -> R5, each BSR.S to the next and RTS; R5 is RTS.
  TestLibrary lib;
  FunctionDiscovery unit =
      inference_unit(0x100, {0x6102, 0x4E75, 0x6102, 0x4E75, 0x6102, 0x4E75, 0x6102, 0x4E75, 0x6102, 0x4E75, 0x4E75},
                     {{0x100, "R0"}, {0x104, "R1"}, {0x108, "R2"}, {0x10C, "R3"}, {0x110, "R4"}, {0x114, "R5"}});
  ASSERT_EQ(unit.routines.size(), 6u);
  infer_with(unit, lib);
  for (const char* name : {"R2", "R3", "R4", "R5"}) {
    const FunctionContract* c = contract_of(unit, name);
    ASSERT_TRUE(c) << name;
    EXPECT_TRUE(c->machine_observed) << name;
    EXPECT_EQ(c->source, kObservedContractSource) << name;
  }
  EXPECT_EQ(contract_of(unit, "R1"), nullptr);
  EXPECT_EQ(contract_of(unit, "R0"), nullptr);
  // R1's flow was walked again after the last sweep and sees R2's contract.
  EXPECT_TRUE(routine_named(unit, "R1").c_facts->preserves_stack);
  EXPECT_FALSE(routine_named(unit, "R0").c_facts->preserves_stack);
  // The built-in forms start afresh each time and settle the same.
  FunctionDiscovery again = unit;
  infer_routine_contract(again, std::nullopt);
  EXPECT_EQ(again.routines, unit.routines);
  infer_routine_contract(again, std::nullopt, no_text_reader());
  EXPECT_EQ(again.routines, unit.routines);
}

TEST(CFlowInfer, UnitsWithoutRoutinesOrInstructions) {
  TestLibrary lib;
  lib.add("nm", {0x70, 0x03, 0x4E, 0x75});
  FunctionDiscovery empty;
  infer_with(empty, lib);
  EXPECT_TRUE(empty.routines.empty());

  FunctionDiscovery bare = inference_unit(0x100, {0x7003, 0x4E75, 0x7003, 0x4E75}, {{0x100, "nm"}, {0x104, "other"}});
  bare.instructions.clear();
  infer_with(bare, lib);
  for (const RoutineRecord& r : bare.routines) {
    EXPECT_TRUE(r.library_candidates.empty()) << r.name;
    ASSERT_TRUE(r.c_facts) << r.name;
    EXPECT_TRUE(r.c_facts->incomplete) << r.name;
  }
  const FunctionContract* named = contract_of(bare, "nm");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->source, kNameOnlySource);
  EXPECT_EQ(contract_of(bare, "other"), nullptr);
}

TEST(CFlowInfer, ApplyContractsRefusesContractTextsAfterTheInference) {
  std::vector<FunctionDiscovery> units;
  units.push_back(callers_unit());
  units.push_back(inference_unit(0x200, {0x7003, 0x4E75}, {{0x200, "h"}}));
  const FunctionContract declared = contract_named("A", "User contract: A");
  const auto refused = apply_c_contracts(units, std::span(&declared, 1), std::nullopt, no_text_reader());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "C contracts are not available in this build");
  for (const FunctionDiscovery& unit : units) {
    for (const RoutineRecord& r : unit.routines) EXPECT_TRUE(r.c_facts) << r.name;
  }
  ASSERT_TRUE(units[1].routines[0].c_facts->contract);
  EXPECT_TRUE(units[1].routines[0].c_facts->contract->machine_observed);
  std::vector<FunctionDiscovery> fine{callers_unit()};
  EXPECT_TRUE(apply_c_contracts(fine, {}, std::nullopt, no_text_reader()));
  EXPECT_TRUE(fine[0].routines[2].c_facts->contract);
}

// The recognition's own contract makers over a table and prototypes of the
// test's: a routine named after a library routine, not matched by its
// bytes, whose incoming reads fit the prototype only with 4-byte ints.
TEST(CFlowInfer, WithTheRecognitionsContractMakers) {
  LibrarySignature sum;
  sum.name = "_sum";
  sum.pattern = {0x12, 0x34, 0x56, 0x78};
  sum.mask = {0xFF, 0xFF, 0xFF, 0xFF};
  sum.category = "routine";
  sum.library = LibraryFamily::MegamaxC;
  const std::vector<LibrarySignature> table{sum};
  LibraryPrototype prototype;
  prototype.purpose = "adds";
  prototype.parameters = {{"x", CTypeInteger{std::nullopt, true}, ParameterDirection::In, false},
                          {"y", CTypeInteger{4, true}, ParameterDirection::In, false}};
  prototype.result_type = CTypeInteger{std::nullopt, true};
  prototype.effects_known = true;
  prototype.origin = "C library headers";
  const PrototypeSource prototypes({{"sum", "routine", LibraryFamily::MegamaxC, prototype}}, {});
  LibraryContractSources sources;
  sources.signatures = table;
  sources.from_signature_matches = [&](std::span<const std::uint8_t> run, const LibrarySignature& chosen,
                                       const std::optional<AbiProfile>& abi) {
    return contract_from_signature_matches(run, chosen, abi, table, prototypes);
  };
  sources.from_symbol_name = [&](const LibrarySignature& s, const std::optional<AbiProfile>& abi) {
    return contract_from_symbol_name(s, abi, prototypes);
  };
  sources.from_callee_stack_layout = [&](const LibrarySignature& s, const FunctionContract& reference,
                                         const RoutineFlow& flow, std::span<const IncomingSlot> slots,
                                         std::uint8_t width) {
    return contract_from_callee_stack_layout(s, reference, flow, slots, width, prototypes);
  };
  // MOVE.L 4(A7),D0 / ADD.L 8(A7),D0 / RTS
  FunctionDiscovery unit = inference_unit(0x100, {0x202F, 0x0004, 0xD0AF, 0x0008, 0x4E75}, {{0x100, "sum"}});
  infer_routine_contract(unit, std::nullopt, no_text_reader(), {}, {}, sources);
  const FunctionContract* fitted = contract_of(unit, "sum");
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->source, kIntegerModelFromSlots);
  EXPECT_EQ(fitted->abi.int_bytes, 4);
  ASSERT_TRUE(fitted->parameters);
  ASSERT_EQ(fitted->parameters->size(), 2u);
  EXPECT_EQ((*fitted->parameters)[0].location, (ValueLocation{LocationStack{4, 4, 4}}));
  EXPECT_EQ((*fitted->parameters)[1].location, (ValueLocation{LocationStack{8, 4, 4}}));
  // The result location that the name-only contract took from the routine.
  EXPECT_EQ(fitted->result, ValueLocation{LocationRegister{d(0)}});

  // With a profile the name's contract is laid out under it and kept.
  AbiProfile shorts;
  shorts.name = "two-byte ints";
  shorts.int_bytes = 2;
  shorts.stack_alignment = 2;
  shorts.minimum_stack_slot = 2;
  shorts.scalar_registers = 0;
  shorts.pointer_registers = 0;
  FunctionDiscovery given = inference_unit(0x100, {0x202F, 0x0004, 0xD0AF, 0x0008, 0x4E75}, {{0x100, "sum"}});
  infer_routine_contract(given, shorts, no_text_reader(), {}, {}, sources);
  const FunctionContract* laid_out = contract_of(given, "sum");
  ASSERT_TRUE(laid_out);
  EXPECT_EQ(laid_out->abi, shorts);
  ASSERT_TRUE(laid_out->parameters);
  EXPECT_EQ((*laid_out->parameters)[0].location, (ValueLocation{LocationStack{4, 2, 2}}));
}

// GCC's code for -m68000 at -O2, as an object: the contracts that the
// routines' own machine behaviour gives them.
TEST(CFlowInfer, GccObjectContracts) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string source =
      "int add(int a, int b) { return a + b; }\n"
      "struct s { int a; int b; };\n"
      "void st(struct s *q) { q->a = 1; q->b = 2; }\n"
      "int q(int a, int b) { return a / b; }\n";
  const auto c_file = scratch / "t.c";
  ASSERT_TRUE(vq::testing::write_file(
      c_file, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  const auto units_of = [&](const char* flags) {
    const auto object_file = scratch / "t.o";
    EXPECT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc {} -c -o {} {}", flags,
                                                   vq::testing::shell_quote(object_file.string()),
                                                   vq::testing::shell_quote(c_file.string()))));
    const auto bytes = vq::testing::read_file(object_file);
    EXPECT_TRUE(bytes);
    const auto object = load_elf_object(bytes ? *bytes : std::vector<std::uint8_t>{});
    EXPECT_TRUE(object);
    std::vector<FunctionDiscovery> units =
        object ? analyse_object_code(*object, m68k::CpuModel::M68030, m68k::FpuKind::M68882)
               : std::vector<FunctionDiscovery>{};
    EXPECT_TRUE(apply_c_contracts(units, {}, std::nullopt, no_text_reader()));
    EXPECT_EQ(units.size(), 1u);
    return units;
  };
  std::vector<FunctionDiscovery> o2 = units_of("-m68000 -O2");
  ASSERT_EQ(o2.size(), 1u);
  const FunctionContract* add = contract_of(o2[0], "add");
  ASSERT_TRUE(add);
  const auto slot = [](const char* name, CType ty, ParameterDirection direction, std::uint16_t offset,
                       std::uint8_t bytes) {
    return ContractParameter{name, std::move(ty), direction, ValueLocation{LocationStack{offset, bytes, bytes}},
                             false};
  };
  EXPECT_EQ(add->parameters,
            (std::vector<ContractParameter>{
                slot("stack+4", CTypeInteger{4, std::nullopt}, ParameterDirection::Unknown, 4, 4),
                slot("stack+8", CTypeInteger{4, std::nullopt}, ParameterDirection::Unknown, 8, 4)}));
  EXPECT_EQ(add->result, ValueLocation{LocationRegister{d(0)}});
  EXPECT_EQ(add->result_type, (CType{CTypeInteger{4, std::nullopt}}));
  EXPECT_EQ(add->source, "observed incoming slots, local uses and machine exits; original C declaration unknown");
  EXPECT_EQ(add->clobbers, std::vector<Register>{d(0)});
  EXPECT_TRUE(add->effects_known);

  const FunctionContract* st = contract_of(o2[0], "st");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->parameters, (std::vector<ContractParameter>{slot("stack+4", CTypePointer{PointerRole::Buffer},
                                                                 ParameterDirection::Out, 4, 4)}));
  EXPECT_EQ(st->output_ranges, (std::vector<OutputRange>{{"stack+4", 8, std::nullopt, true}}));
  EXPECT_EQ(st->result, ValueLocation{});
  EXPECT_TRUE(st->effects_known);
  EXPECT_TRUE(st->global_writes.empty());

  // q calls __divsi3, which lies outside the object: the callee's unknown
  // effects leave q's stack unknown, and nothing proves a contract.
  EXPECT_EQ(contract_of(o2[0], "q"), nullptr);

  // With 2-byte ints add reads two words.
  std::vector<FunctionDiscovery> short_ints = units_of("-m68000 -O2 -mshort");
  ASSERT_EQ(short_ints.size(), 1u);
  const FunctionContract* add16 = contract_of(short_ints[0], "add");
  ASSERT_TRUE(add16);
  EXPECT_EQ(add16->parameters,
            (std::vector<ContractParameter>{
                slot("stack+4", CTypeInteger{2, std::nullopt}, ParameterDirection::Unknown, 4, 2),
                slot("stack+6", CTypeInteger{2, std::nullopt}, ParameterDirection::Unknown, 6, 2)}));
  EXPECT_EQ(add16->result_type, (CType{CTypeInteger{2, std::nullopt}}));
}

}  // namespace
}  // namespace zuviz
