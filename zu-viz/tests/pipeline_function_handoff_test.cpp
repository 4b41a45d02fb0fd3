#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "gfa/gfa_finding.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/function_handoff.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kHandoffText = 0x1000;

// $1000 BSR.W $1006 / $1004 RTS / $1006 NOP / $1008 RTS
// $100A JMP (2,PC,D0.W) -> $100E / $100E RTS
const std::vector<std::uint8_t> kCode = {0x61, 0x00, 0x00, 0x04, 0x4E, 0x75, 0x4E, 0x71, 0x4E, 0x75,
                                         0x4E, 0xFB, 0x00, 0x02, 0x4E, 0x75};
const std::vector<std::uint32_t> kStarts = {0x1000, 0x1004, 0x1006, 0x1008, 0x100A, 0x100E};

// What the hand-off reads of a run, held by the test: the relocated image
// with its start, the instruction starts, the program, the walk's labels,
// the named labels, the code references and the GFA-BASIC finding; and the
// options and switches its settings come from.
struct SmallRun {
  TosProgram program;
  RunSwitches switches;
  DisOptions options;
  std::uint32_t text_start = kHandoffText;
  std::vector<std::uint8_t> code;
  std::vector<std::uint32_t> starts;
  std::vector<std::pair<std::uint32_t, std::string>> walk_labels;
  std::unordered_map<std::uint32_t, std::string> named_labels;
  ReferencePairList code_refs;
  std::optional<GfaRuntimeFinding> gfa;

  SmallRun(std::vector<std::uint8_t> bytes, std::vector<std::uint32_t> insn_starts)
      : code(std::move(bytes)), starts(std::move(insn_starts)) {
    program.text_start = kHandoffText;
    program.load_base = kHandoffText;
    program.text_size = static_cast<std::uint32_t>(code.size());
    program.text_end = kHandoffText + program.text_size;
  }
  SmallRun() : SmallRun(kCode, kStarts) {}

  AnnotationImage image() const {
    return AnnotationImage{.text_start = text_start, .text_end = 0, .bytes = code, .cpu = options.cpu, .fpu = options.fpu};
  }
  FunctionHandoffInputs inputs() const {
    return FunctionHandoffInputs{.image = image(),
                                 .instruction_starts = starts,
                                 .program = program,
                                 .walk_labels = walk_labels,
                                 .named_labels = named_labels,
                                 .code_refs = code_refs,
                                 .gfa_program = gfa ? &*gfa : nullptr,
                                 .annotations = {}};
  }
  RunInstructionSource source() const { return RunInstructionSource(image(), starts); }
  FunctionHandoffProduct hand_off() const {
    return run_function_discovery_handoff(inputs(), function_handoff_settings(options, &switches));
  }
};

std::vector<std::string> seed_names(const DiscoveryInputs& in) {
  std::vector<std::string> out;
  for (const auto& s : in.seeds) out.push_back(s.name);
  return out;
}

TEST(FunctionHandoff, SeedsAreEntryThenUsableGlobalTextSymbols) {
  struct Case {
    std::vector<std::pair<std::uint32_t, std::string>> walk_labels;
    std::vector<ProgramSymbol> symbols;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // No walk label at the entry: it is still the first seed.
      {{}, {}, {"entry"}},
      {{{kHandoffText, "start"}, {kHandoffText, "second_name"}}, {}, {"start"}},
      // Local, DATA and reserved-name symbols seed nothing.
      {{},
       {{"main", 0x1006, 0, true, SymbolSegment::Text},
        {"local", 0x1008, 0, false, SymbolSegment::Text},
        {"table", 0x1008, 0, true, SymbolSegment::Data},
        {"_L1008", 0x1008, 0, true, SymbolSegment::Text}},
       {"entry", "main"}},
  };
  for (const Case& c : cases) {
    SmallRun run;
    run.program.symbols = c.symbols;
    run.walk_labels = c.walk_labels;
    const RunInstructionSource code = run.source();
    const DiscoveryInputs in = gather_discovery_inputs(run.inputs(), code);
    EXPECT_EQ(seed_names(in), c.want);
    EXPECT_EQ(in.seeds.front().address, kHandoffText);
    EXPECT_EQ(in.seeds.front().evidence, FunctionEvidence::ProgramEntry);
  }
}

// The source's records are the decodes made at each address, whether asked
// for in order along a run of one repeated word, back again, or on a
// PC-relative word repeated; none outside the TEXT or off the starts.
TEST(FunctionHandoff, SourceAnswersTheDecodeAtEachAddress) {
  std::vector<std::uint8_t> code;
  std::vector<std::uint32_t> starts;
  const auto add = [&](std::initializer_list<std::uint8_t> unit, int n) {
    for (int i = 0; i < n; ++i) {
      starts.push_back(kHandoffText + static_cast<std::uint32_t>(code.size()));
      code.insert(code.end(), unit);
    }
  };
  add({0x4E, 0x4E}, 40);              // TRAP #14
  add({0x61, 0xFE}, 4);               // BSR.S to itself
  add({0x41, 0xFA, 0x00, 0x02}, 4);   // LEA (2,PC),A0
  add({0x4E, 0x4E}, 3);
  add({0x4E, 0x75}, 1);
  SmallRun run(code, starts);
  const RunInstructionSource source = run.source();
  // What the source must agree with: the plain decode of the same bytes.
  const AnnotationImage image{.text_start = kHandoffText,
                              .text_end = kHandoffText + static_cast<std::uint32_t>(code.size()),
                              .bytes = code,
                              .cpu = run.options.cpu,
                              .fpu = run.options.fpu};
  std::vector<std::uint32_t> asked = starts;
  asked.insert(asked.end(), starts.rbegin(), starts.rend());
  for (const std::uint32_t a : asked) {
    const auto got = source.at(a);
    const auto want = decode_insn_at_address(image, a);
    ASSERT_TRUE(got && want) << std::hex << a;
    EXPECT_EQ(got->address, a);
    EXPECT_EQ(got->operands, want->operands) << std::hex << a;
    EXPECT_EQ(got->mnemonic, want->mnemonic) << std::hex << a;
    EXPECT_EQ(got->length, want->length) << std::hex << a;
    EXPECT_EQ(got->bytes, want->bytes) << std::hex << a;
  }
  EXPECT_FALSE(source.at(kHandoffText + 1));
  EXPECT_FALSE(source.at(kHandoffText - 2));
  EXPECT_FALSE(source.at(kHandoffText + static_cast<std::uint32_t>(code.size())));
}

// The window over which discovery keeps its visited addresses as bits lies
// inside the TEXT, also where the TEXT's addresses wrap past the top of the
// address space (the first to the last start would then be all 4 GiB).
TEST(FunctionHandoff, AddressWindowStaysInsideTheText) {
  struct Case {
    std::uint32_t text_start;
    std::size_t text_bytes;
    std::vector<std::uint32_t> starts;
    std::pair<std::uint32_t, std::uint64_t> window;
  };
  const Case cases[] = {
      {0x1000, 8, {}, {0, 0}},
      {0x1000, 8, {0x1000, 0x1002, 0x1006}, {0x1000, 7}},
      {0xFFFFFFF0u, 0x20, {0, 2, 0xFFFFFFF0u, 0xFFFFFFFEu}, {0xFFFFFFF0u, 15}},
      {0xFFFFFFF0u, 0x20, {0, 2}, {0, 0}},
  };
  for (const Case& c : cases) {
    SmallRun run(std::vector<std::uint8_t>(c.text_bytes, 0x4E), c.starts);
    run.text_start = c.text_start;
    EXPECT_EQ(run.source().address_window(), c.window) << std::hex << c.text_start;
  }
}

TEST(FunctionHandoff, JumpTablesKeepPcIndexedDispatchToInstructionStarts) {
  struct Case {
    ReferencePairList code_refs;
    std::map<std::uint32_t, std::vector<std::uint32_t>> want;
  };
  const Case cases[] = {
      {{{0x100A, 0x100E}, {0x100A, 0x1008}}, {{0x100A, {0x1008, 0x100E}}}},
      // The recorded target is inside the RTS: no table entry.
      {{{0x100A, 0x100F}}, {}},
      // A BSR is no dispatch through a table; site 0 is no instruction.
      {{{0x1000, 0x1006}, {0, 0x1006}}, {}},
  };
  for (const Case& c : cases) {
    SmallRun run;
    run.code_refs = c.code_refs;
    const RunInstructionSource code = run.source();
    EXPECT_EQ(gather_discovery_inputs(run.inputs(), code).jump_tables, c.want);
  }
}

TEST(FunctionHandoff, GfaA6CallsHintTheirTargetsOnlyForDispatchingVariants) {
  // $1000 JSR d(A6) / $1004 RTS / $1006 RTS. With an A6 base of $200 the
  // target is d + $200 + $1000 - 256 = d + $1100.
  const std::vector<std::uint8_t> base_code = {0x4E, 0xAE, 0x00, 0x00, 0x4E, 0x75, 0x4E, 0x75};
  struct Case {
    std::uint32_t variant;
    std::int16_t disp;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {2, -0xFA, 0x1006},         // even variant, target holds an instruction
      {2, -0xFB, std::nullopt},   // not an instruction start
      {1, -0xFA, std::nullopt},   // odd variants do not dispatch through A6
      {2, -0x7000, std::nullopt}, // below address 0 in signed arithmetic
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> code = base_code;
    code[2] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c.disp) >> 8);
    code[3] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c.disp) & 0xFF);
    SmallRun run(code, {0x1000, 0x1004, 0x1006});
    GfaRuntimeFinding gfa;
    gfa.variant = c.variant;
    gfa.a6_base = 0x200;
    run.gfa = gfa;
    run.walk_labels = {{0x1006, "gfa_rt"}};
    const RunInstructionSource source = run.source();
    const KnownTargets hints = gather_discovery_inputs(run.inputs(), source).call_hints;
    if (!c.want) {
      EXPECT_TRUE(hints.empty()) << c.disp;
      continue;
    }
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints.at(0x1000), (KnownTarget{"gfa_rt", *c.want}));
  }
}

TEST(FunctionHandoff, DiscoveredRoutinesTakeTheListingsLabels) {
  SmallRun run;
  run.walk_labels = {{0x1006, "helper"}};
  const FunctionHandoffProduct made = run.hand_off();
  const auto& functions = made.functions;
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].name, "entry");
  EXPECT_EQ(functions[1].name, "helper");
  EXPECT_EQ(functions[1].address, 0x1006u);
  const auto& summaries = made.function_summaries;
  ASSERT_EQ(summaries.size(), 2u);
  ASSERT_EQ(summaries[0].calls.size(), 1u);
  EXPECT_EQ(summaries[0].calls[0].symbol, std::optional<std::string>("helper"));
  EXPECT_EQ(summaries[1].instructions, (std::vector<std::uint32_t>{0x1006, 0x1008}));
  EXPECT_FALSE(made.contract_message.has_value());
}

TEST(FunctionHandoff, RoutineAndCallNamesTakeTheFirstLabelTheWalkWroteAtAnAddress) {
  SmallRun run;
  // Out of address order and with a second name at $1006, as a walk may
  // write them.
  run.walk_labels = {{0x1008, "later"}, {0x1006, "helper"}, {0x1006, "helper_2"}};
  FunctionDiscovery discovery;
  RoutineRecord routine;
  routine.address = 0x1006;
  routine.name = "sub_1006";
  routine.calls = {FunctionCall{0x1000, 0x1008, std::nullopt, false},
                   FunctionCall{0x1004, 0x100A, std::nullopt, false}};
  discovery.routines = {routine};
  name_discovered_routines(run.inputs(), discovery);
  EXPECT_EQ(discovery.routines[0].name, "helper");
  const auto& calls = discovery.routines[0].calls;
  EXPECT_EQ(calls[0].symbol, std::optional<std::string>("later"));
  EXPECT_FALSE(calls[1].symbol.has_value());
  EXPECT_EQ(discovery.symbol_names,
            (std::map<std::uint32_t, std::string>{{0x1006, "helper"}, {0x1008, "later"}}));
}

TEST(FunctionHandoff, LighterSourceFindsWhatTheFullMapFinds) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;
    std::vector<std::uint32_t> starts;
    std::map<std::uint32_t, std::vector<std::uint32_t>> dispatch;
  };
  const Case cases[] = {
      {"call, return and dispatch", kCode, kStarts, {{0x100A, {0x100E}}}},
      // $1000 LEA $100C,A0 / $1006 BRA.S $100A / $1008 NOP / $100A JSR (A0) /
      // $100C RTS: the JSR is a branch target, so its register is not traced.
      {"indirect call at a branch target",
       {0x41, 0xF9, 0x00, 0x00, 0x10, 0x0C, 0x60, 0x02, 0x4E, 0x71, 0x4E, 0x90, 0x4E, 0x75},
       {0x1000, 0x1006, 0x1008, 0x100A, 0x100C},
       {}},
      // The same reached by DBRA: without the branch target the JSR resolves.
      {"indirect call after a loop", {0x41, 0xF9, 0x00, 0x00, 0x10, 0x0C, 0x51, 0xC8, 0xFF, 0xFE, 0x4E, 0x90, 0x4E, 0x75},
       {0x1000, 0x1006, 0x100A, 0x100C},
       {}},
  };
  const std::vector<FunctionSeed> seeds = {{"entry", kHandoffText, FunctionEvidence::ProgramEntry}};
  for (const Case& c : cases) {
    SmallRun run(c.code, c.starts);
    const RunInstructionSource source = run.source();
    InstructionMap full;
    for (const std::uint32_t a : c.starts) full.emplace(a, *source.at(a));
    const FunctionDiscovery from_map = discover_functions(full, seeds, {}, c.dispatch);
    EXPECT_EQ(discover_functions(source, seeds, {}, c.dispatch).routines, from_map.routines) << c.what;
    EXPECT_EQ(collect_jump_targets(source), collect_jump_targets(full)) << c.what;
  }
  SmallRun run;
  const RunInstructionSource source = run.source();
  InstructionMap full;
  for (const std::uint32_t a : kStarts) full.emplace(a, *source.at(a));
  const auto before_nop = source.ending_at(0x1006);
  ASSERT_TRUE(before_nop.has_value());
  EXPECT_EQ(before_nop->address, 0x1004u);
  EXPECT_FALSE(source.ending_at(0x1005).has_value());
  EXPECT_FALSE(source.at(0x1002).has_value());  // inside the BSR
}

TEST(FunctionHandoff, ContractsAndCViewFollowCAnnotationAndGfa) {
  constexpr std::string_view kRefused = "C contracts require C annotations and a non-GFA input";
  constexpr std::string_view kUnavailable = "C contracts are not available in this build";
  struct Case {
    const char* what;
    bool gfa;
    bool stdlib;
    bool suppressed;
    bool contracts;
    std::optional<std::string_view> message;
    bool routines;
  };
  const Case cases[] = {
      {"GFA program with a contract", true, true, false, true, kRefused, true},
      {"no C annotation, with a contract", false, false, true, true, kRefused, false},
      {"no C annotation, no contract", false, false, true, false, std::nullopt, false},
      {"GFA program without contracts", true, true, false, false, std::nullopt, true},
      // The switch is off but no driver suppressed C annotation: discovery
      // runs, and contracts are still refused.
      {"switch off, flag clear", false, false, false, true, kRefused, true},
      // The contract checker is not built: a contract never passes silently.
      {"C program with a contract", false, true, false, true, kUnavailable, true},
      {"C program", false, true, false, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SmallRun run;
    run.options.annotate_stdlib = c.stdlib;
    set_stdlib_suppressed(run.switches, c.suppressed);
    if (c.gfa) run.gfa = GfaRuntimeFinding{};
    if (c.contracts) run.options.c_contracts.push_back(FunctionContract{});
    const FunctionHandoffProduct made = run.hand_off();
    EXPECT_EQ(made.contract_message, c.message) << c.what;
    EXPECT_EQ(!made.functions.empty(), c.routines) << c.what;
    EXPECT_EQ(made.function_summaries.size(), made.functions.size()) << c.what;
    EXPECT_TRUE(made.c_view.empty()) << c.what;
  }
}

TEST(FunctionHandoff, CAnnotationInForce) {
  DisOptions on;
  DisOptions off;
  off.annotate_stdlib = false;
  RunSwitches clear;
  RunSwitches set;
  set_stdlib_suppressed(set, true);
  EXPECT_TRUE(c_annotation_in_force(on, &set));
  EXPECT_TRUE(c_annotation_in_force(off, &clear));
  EXPECT_TRUE(c_annotation_in_force(off, nullptr));
  EXPECT_FALSE(c_annotation_in_force(off, &set));
}

}  // namespace
}  // namespace zuviz
